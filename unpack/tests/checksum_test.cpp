/*
 * Compares the CRC-32, BLAKE2s, BLAKE2sp and SHA-256 code with fixed digests. The CRC-32 and
 * BLAKE2sp tests also feed the same bytes whole and in pieces, because a result must not depend on
 * how the data was cut up. Hex turns the raw 32-byte BLAKE2 digests into lower-case text to match
 * the expected strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blake2sp.h"
#include "crc32.h"
#include "test_support.h"

namespace unpack {
namespace {

std::string Hex(const std::array<uint8_t, 32>& d) {
    std::string out;
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof(b), "%02x", v);
        out += b;
    }
    return out;
}

TEST(Checksums, Crc32KnownValuesAndPieces) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    std::string text(1000, 'x');
    // The product is cut to its low 8 bits, so the pattern covers all byte values and repeats
    // after 256 bytes.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 31);
    uint32_t whole = Crc32(0, text.data(), text.size());
    // The checksum of the first 13 bytes is the starting value for the other 987, which is how a
    // running CRC is carried on.
    uint32_t pieces = Crc32(Crc32(0, text.data(), 13), text.data() + 13, text.size() - 13);
    EXPECT_EQ(whole, pieces);
}

TEST(Checksums, Blake2sAndBlake2spVectors) {
    Blake2s s;
    s.Update(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(Hex(s.Final()), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");

    // Reference digests from an independent BLAKE2 implementation (leaves of fanout 8, depth 2,
    // node offsets 0-7, the last leaf and the root marked as last nodes), input byte i = 7i.
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    // BLAKE2sp deals 64-byte blocks to 8 leaves, so 511, 512 and 513 lie around one full round of
    // 8 * 64 bytes.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
        {1, "a6b9eecc25227ad788c99d3f236debc8da408849e9a5178978727a81457f7239"},
        {64, "9ba0c37f1ab9fdd4b656b42702049eec67f76c1ef76c3722b7b1e2a019674230"},
        {511, "9fd65ff5dc12ad5c1a7c78324962642ef712bff6fe4ea12e03a9dabb3807a6a8"},
        {512, "90f6dd8ebe5eb20cbdd81ceddc069fd64c4bfc2e1a29eaf45034c0ca325da579"},
        {513, "65e380035328477cef671b0578ae23423a40a839ab75572845f12636a4b5b636"},
        {1000, "7d22a5d406083be8f5680305ffc9b40d2787a50c1c32227d93eaf397a92214a6"},
    };
    for (const auto& c : cases) {
        Blake2sp whole;
        whole.Update(data.data(), c.length);
        EXPECT_EQ(Hex(whole.Final()), c.digest) << c.length;
        // Fed in uneven pieces, the digest is the same.
        Blake2sp pieces;
        for (size_t at = 0; at < c.length;) {
            // Piece sizes run 1, 2, 4, 8, 16, 32, 64, then 31, so block borders are met at many
            // offsets. The 1 + keeps the loop moving.
            size_t n = std::min<size_t>(c.length - at, 1 + at % 97);
            pieces.Update(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(Hex(pieces.Final()), c.digest) << c.length;
    }
}

TEST(Checksums, Sha256OfTheTestHelper) {
    EXPECT_EQ(testing::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(testing::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace unpack
