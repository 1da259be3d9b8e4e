#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "md5.h"

namespace {

std::string HexOf(const std::string& text) {
    char hex[33];
    tomelo::Md5Hex(text.data(), text.size(), hex);
    return hex;
}

TEST(Md5, PublishedTestSuite) {
    // The test suite of RFC 1321, appendix A.5.
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, PaddingBoundariesAndPiecewiseUpdates) {
    // Lengths around the 56-byte padding boundary and the 64-byte block, fed in one piece and
    // byte by byte, give the same digest; a million 'a' is the well-known long vector.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string text(length, 'x');
        uint8_t whole[16], pieces[16];
        tomelo::Md5 one;
        one.Update(text.data(), text.size());
        one.Final(whole);
        tomelo::Md5 many;
        for (char c : text) many.Update(&c, 1);
        many.Final(pieces);
        EXPECT_EQ(0, memcmp(whole, pieces, 16)) << length;
    }
    EXPECT_EQ(HexOf(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
