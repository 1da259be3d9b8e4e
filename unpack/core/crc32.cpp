/*
 * Computes CRC-32 eight bytes at a time with tables built at compile time, then finishes the
 * remaining zero to seven bytes singly. Both paths advance the same register, so cutting the data
 * differently does not change the result.
 */
#include "crc32.h"

#include <array>

namespace unpack {
namespace {

// Slicing-by-8 tables: table[0] is the classic byte table, table[k] advances k more zero bytes.
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    constexpr Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Runs the byte through eight single-bit steps: 128 shifts down to 1 in seven of them,
            // and the eighth yields 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
};

constexpr Tables kTables;

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
    const auto& t = kTables.t;
    auto p = static_cast<const uint8_t*>(data);
    // Undoes the inversion of the previous result, which is what lets calls be chained; zero
    // length returns crc unchanged.
    crc = ~crc;
    while (length >= 8) {
        uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24);
        uint32_t hi =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        // The first byte has seven more behind it and so uses t[7]; the last has none and uses
        // t[0].
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

}  // namespace unpack
