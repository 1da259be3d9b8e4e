/*
 * Converts bytes to padded Base64 and back in groups of 24 bits, three bytes to four characters of
 * six bits each. The decoder takes only whole groups and gives nothing for any other length, for a
 * foreign character or for misplaced padding; empty input gives empty output both ways.
 */
#include "base64.h"

#include <cstdint>

namespace tomelo::service {

std::string EncodeBase64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        // Missing bytes count as zero bits and their characters become padding: the single byte
        // "A" (0x41) gives n = 0x410000 and the text "QQ==".
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding may stand only in the last two places of the last group, and nothing else
            // may follow it, so "QQ=A" is refused.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                v[j] = 0;
                ++pad;
            } else if (pad || (v[j] = value(c)) < 0) {
                return std::nullopt;
            }
        }
        uint32_t n =
            uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(n >> 16 & 255);
        if (pad < 2) out += char(n >> 8 & 255);
        if (pad < 1) out += char(n & 255);
    }
    return out;
}

}  // namespace tomelo::service
