/*
 * Checks the shape of the formatted local time, not its value, because the clock moves between
 * calls; an empty format gives empty text.
 */
#include "platform/hora.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace koltra {
namespace {

TEST(HoraLocal, LogLineClockAndOtherFormats) {
    EXPECT_TRUE(std::regex_match(hora_local(), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")))
        << hora_local();
    EXPECT_TRUE(std::regex_match(hora_local("%Y-%m-%d"), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_EQ(hora_local(""), "");
}

}  // namespace
}  // namespace koltra
