#include "render/escpos.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace koltra {
namespace {

TEST(Escpos, SepTieneAnchoMasSalto) {
    EXPECT_EQ(SEP(32), std::string(32, '-') + "\n");
    EXPECT_EQ(DOTS(3), "...\n");
}

TEST(Escpos, EncCp850) {
    EXPECT_EQ(enc("PEDIDO N° 7"), std::string("PEDIDO N\xF8 7"));
    EXPECT_EQ(enc("\xF0\x9F\x8D\x94"), "?");
}

TEST(Escpos, MmACaracteres) {
    EXPECT_EQ(mm_a_caracteres(58), 32);
    EXPECT_EQ(mm_a_caracteres("0"), 32);
    EXPECT_EQ(mm_a_caracteres(""), 46);
    EXPECT_EQ(mm_a_caracteres(112), 56);
}

}  // namespace
}  // namespace koltra
