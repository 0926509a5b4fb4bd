/*
 * Compares md5_hex with well-known digests, written in lowercase hexadecimal, for empty input,
 * plain text and data holding a NUL, where the explicit length matters.
 */
#include "platform/md5.hpp"

#include <gtest/gtest.h>

#include <string>

namespace koltra {
namespace {

TEST(Md5, VectoresConocidos) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
    // Binary data with NULs counts whole.
    EXPECT_EQ(md5_hex(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

}  // namespace
}  // namespace koltra
