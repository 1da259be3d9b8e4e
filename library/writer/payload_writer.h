// Writers of what the online book service sends: the shelf, bookmark and note payloads and the
// reply bodies of the requests, plus the reading of the hex query the client sends. Used by the
// tests, the fuzz seeds and the substitute service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tomelo::writer {

// One book of the online shelf.
struct ShelfItem {
    uint32_t bookid = 0;
    uint16_t pages = 0;
    uint8_t kind = 1;  // filter key: 1, 2, 4 or 8
    std::string title; // UTF-8, no NUL inside
    std::string author;
    std::string category;
};

// One bookmark or note of a book.
struct MarkItem {
    uint16_t page = 0;
    std::string text;  // UTF-8, no NUL inside
};

// The inflated layouts: head, count, then the entries with NUL-terminated texts. The bookmark
// and note count is 16 bits wide: at most the first 65535 items are written.
std::vector<uint8_t> ShelfRecords(uint16_t head, const std::vector<ShelfItem>& items);
std::vector<uint8_t> MarkRecords(uint16_t head, const std::vector<MarkItem>& items);

// A zlib stream (RFC 1950) of the bytes, as the payloads and cache files carry them.
std::vector<uint8_t> ZlibStream(const std::vector<uint8_t>& bytes, int level = 6);

// Compressed payloads, as they follow the status digits of 403, 405 and 407 replies and as the
// client keeps them in its cache files.
std::vector<uint8_t> ShelfPayload(uint16_t head, const std::vector<ShelfItem>& items);
std::vector<uint8_t> MarkPayload(uint16_t head, const std::vector<MarkItem>& items);

// The three status digits of a reply, "000" to "999" (the code is taken modulo 1000).
std::string StatusDigits(int status);

// A stream reply body: the status digits followed by the payload (a book file or a
// compressed record payload), or the digits alone.
std::vector<uint8_t> StreamReplyBody(int status, const std::vector<uint8_t>& payload = {});

// Lower-case hex text of the bytes, two characters per byte.
std::string HexText(std::string_view bytes);

// Bytes of hex text (either case); nothing when the text has an odd length or a non-hex
// character.
std::optional<std::string> HexBytes(std::string_view hex);

// A sign-in reply body: the status digits and, when there are fields, one space and the hex
// text of each field, separated by single spaces (an empty field leaves two spaces).
std::string RegistReplyBody(int status, const std::vector<std::string>& fields = {});

// A sign-out reply body: the status digits and an optional text that the client ignores.
std::string LogoutReplyBody(int status, std::string_view text = {});

// The pairs of a client query "key=hex&key=hex...", values decoded, in order. Nothing when a
// pair has no "=" or a value is not hex text.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
std::optional<QueryPairs> ParseQuery(std::string_view query);

}  // namespace tomelo::writer
