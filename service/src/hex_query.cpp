/*
 * Turns client bodies and raw bytes into hex text and back. ParseHexQuery splits a body at "&",
 * checks each key against the allowed list and passes the value to DecodeHex, which reads digits
 * through HexDigitValue. The first broken rule refuses the whole input. HexText and
 * MachineListHexText go the other way and share no state with the parser.
 */
#include "hex_query.h"

#include <algorithm>
#include <vector>

namespace tomelo::service {
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> DecodeHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigitValue(text[i]);
        int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4a" gives 4 * 16 + 10 = 74, the byte "J".
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::optional<std::map<std::string, std::string>> ParseHexQuery(
    std::string_view body, std::initializer_list<std::string_view> keys, size_t max_value_bytes) {
    std::map<std::string, std::string> values;
    size_t start = 0;
    // "<=" lets an empty body or a trailing "&" yield one empty pair, which is refused for having
    // no "=".
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view key = pair.substr(0, equals);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) return std::nullopt;
        if (values.count(std::string(key))) return std::nullopt;
        std::string_view hex = pair.substr(equals + 1);
        // Checked on the digits, so an oversized value is refused before it is decoded.
        if (hex.size() > 2 * max_value_bytes) return std::nullopt;
        auto value = DecodeHex(hex);
        if (!value || value->find('\0') != std::string::npos) return std::nullopt;
        values.emplace(std::string(key), std::move(*value));
        start = end + 1;
    }
    // Stored keys are distinct and all listed, so equal counts mean none is absent.
    if (values.size() != keys.size()) return std::nullopt;
    return values;
}

std::string HexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::string MachineListHexText(std::string_view bytes) {
    // 0x2d becomes "2N", and "N" is 13 letters after "A".
    static constexpr char kDigits[] = "0123456789KLMNOP";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

}  // namespace tomelo::service
