/*
 * Builds the byte payloads and reply bodies of the book service, and reads back the hex-valued
 * query of a client. Records are laid out as little-endian numbers and NUL-terminated texts, then
 * deflated into one zlib stream; a stream reply puts three status digits in front of such a
 * payload. Text replies and queries carry their values as hex, so a space or an ampersand inside a
 * value cannot be mistaken for a separator. Bad input to the parsers gives an empty optional
 * rather than an exception.
 */
#include "payload_writer.h"

#include <zlib.h>

#include <algorithm>

namespace tomelo::writer {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// The -1 for any other character lies outside 0 to 15, so HexBytes can test both digits for a
// sign.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> ShelfRecords(uint16_t head, const std::vector<ShelfItem>& items) {
    std::vector<uint8_t> out;
    Put16(out, head);
    // The shelf count is 32 bits wide, while MarkRecords writes only 16.
    Put32(out, uint32_t(items.size()));
    for (const ShelfItem& item : items) {
        Put32(out, item.bookid);
        Put16(out, item.pages);
        out.push_back(item.kind);
        PutText(out, item.title);
        PutText(out, item.author);
        PutText(out, item.category);
    }
    return out;
}

std::vector<uint8_t> MarkRecords(uint16_t head, const std::vector<MarkItem>& items) {
    // Count and loop use the same clamped value, so they agree. Without the clamp, 70000 items
    // would be announced as 4464.
    size_t count = std::min<size_t>(items.size(), 0xFFFF);
    std::vector<uint8_t> out;
    Put16(out, head);
    Put16(out, uint16_t(count));
    for (size_t i = 0; i < count; ++i) {
        Put16(out, items[i].page);
        PutText(out, items[i].text);
    }
    return out;
}

std::vector<uint8_t> ZlibStream(const std::vector<uint8_t>& bytes, int level) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), level) != Z_OK) {
        // An empty result means failure: a real zlib stream has a header and trailer even for
        // empty input.
        return {};
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> ShelfPayload(uint16_t head, const std::vector<ShelfItem>& items) {
    return ZlibStream(ShelfRecords(head, items));
}

std::vector<uint8_t> MarkPayload(uint16_t head, const std::vector<MarkItem>& items) {
    return ZlibStream(MarkRecords(head, items));
}

std::string StatusDigits(int status) {
    // The sign is dropped and only the last three digits kept: -7 gives "007" and 1403 gives
    // "403".
    unsigned code = unsigned(status < 0 ? -status : status) % 1000;
    return {char('0' + code / 100), char('0' + code / 10 % 10), char('0' + code % 10)};
}

std::vector<uint8_t> StreamReplyBody(int status, const std::vector<uint8_t>& payload) {
    std::string digits = StatusDigits(status);
    std::vector<uint8_t> out(digits.begin(), digits.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string HexText(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a byte such as 0xE4 in a signed char would be negative and c >> 4
    // would index before the table.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0f]);
    }
    return out;
}

std::optional<std::string> HexBytes(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The shift binds tighter than the or, so "4f" gives 4 * 16 + 15 = 79.
        out.push_back(char(high << 4 | low));
    }
    return out;
}

std::string RegistReplyBody(int status, const std::vector<std::string>& fields) {
    std::string out = StatusDigits(status);
    for (size_t i = 0; i < fields.size(); ++i) {
        // The space precedes each field, so the fields "A", "" and "B" after 200 give "200 41
        // 42".
        out.push_back(' ');
        out += HexText(fields[i]);
    }
    return out;
}

std::string LogoutReplyBody(int status, std::string_view text) {
    std::string out = StatusDigits(status);
    out += text;
    return out;
}

std::optional<QueryPairs> ParseQuery(std::string_view query) {
    QueryPairs pairs;
    // An empty query is valid and yields an empty list, not nullopt; the loop would reject it for
    // want of an equals sign.
    if (query.empty()) return pairs;
    size_t start = 0;
    for (;;) {
        size_t end = query.find('&', start);
        std::string_view pair =
            query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Splits at the first equals sign; a second one falls into the value and fails as hex. So
        // "a=41&b=" gives a as "A" and b as empty, while a trailing ampersand leaves an empty last
        // pair and rejects the whole query.
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::optional<std::string> value = HexBytes(pair.substr(equals + 1));
        if (!value) return std::nullopt;
        pairs.emplace_back(std::string(pair.substr(0, equals)), std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

}  // namespace tomelo::writer
