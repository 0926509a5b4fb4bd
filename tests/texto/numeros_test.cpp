/*
 * Feeds one table of texts to three ways of reading an integer: sign allowed, sign refused, and
 * decimal part dropped.
 */
#include "texto/numeros.hpp"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace koltra {
namespace {

// Digits beyond the range give this limit instead of no value. The negative row expects -MAX,
// which is one above the type's minimum.
constexpr long long MAX = std::numeric_limits<long long>::max();

struct Caso {
    const char* texto;
    std::optional<long long> con_signo;
    std::optional<long long> sin_signo;
    std::optional<long long> truncado;
};

TEST(LeerEntero, UnLectorParaCadaTexto) {
    // An empty optional means that reader refuses the text. "-3" and "+7" are refused only without
    // signs; "57.5" gives 57 only when truncating, and ".5" gives 0 there.
    const std::optional<long long> no;
    const Caso casos[] = {
        {"3", 3, 3, 3},
        {" 5 ", 5, 5, 5},
        {"\t47\n", 47, 47, 47},
        {"-3", -3, no, -3},
        {"+7", 7, no, 7},
        {"0", 0, 0, 0},
        {"0042", 42, 42, 42},
        {"99999999999999999999999", MAX, MAX, MAX},
        {"-99999999999999999999999", -MAX, no, -MAX},
        {"57.5", no, no, 57},
        {".5", no, no, 0},
        {"5.", no, no, 5},
        {"", no, no, no},
        {" ", no, no, no},
        {".", no, no, no},
        {"abc", no, no, no},
        {"3s", no, no, no},
        {"+-3", no, no, no},
        {"--3", no, no, no},
        {"+", no, no, no},
        {"0x10", no, no, no},
        {"1 2", no, no, no},
        {"1.2.3", no, no, no},
        {"５", no, no, no},  // full-width digit: not a decimal digit here
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(leer_entero(c.texto), c.con_signo) << '"' << c.texto << '"';
        EXPECT_EQ(leer_entero(c.texto, false), c.sin_signo) << '"' << c.texto << '"';
        EXPECT_EQ(leer_entero_truncado(c.texto), c.truncado) << '"' << c.texto << '"';
    }
}

}  // namespace
}  // namespace koltra
