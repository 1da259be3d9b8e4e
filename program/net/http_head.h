// The text side of HTTP for the client: splitting a URL, reading a response head a byte at a
// time, and the numbers and names taken from a head. Portable code (no platform calls), so
// that it is fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The parts of a URL as the client splits it (upper-cased scheme and host).
struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 80;
    std::string path;
};
// False when the port is not a number from 1 to 65535 or the host is empty.
bool SplitUrl(const char* url, UrlParts& parts);

// Optional white space, an optional sign and decimal digits, as scanf's %d reads them; false
// when there are no digits or the value does not fit 32 bits.
bool ParseDecimal(const char* text, int32_t& value);

// The status number of a head that starts with "HTTP/1.1"; 0 otherwise.
int ParseHttpStatus(std::string_view head);
// The number after the first "Content-Length:"; 0 when absent, negative or out of range.
int32_t HeadContentLength(const char* head);
// Whether the head names a length at all ("Content-Length", case as written), and the length
// the body is read to: the number of "Content-Length:%d" at the first occurrence, 0 when it
// does not parse or is negative.
bool HeadHasLength(const char* head);
int32_t AnnouncedLength(const char* head);
// The bytes after the first "filename=" up to the next white space, at most 1023.
std::string HeadFileNameBytes(const char* head);

// Collects a response head byte by byte: it ends at the first empty line (CR LF or a bare LF,
// CR not counted) and includes that last line feed.
class HeadReader {
public:
    static constexpr size_t kMaxHead = 64 * 1024;
    enum class Step { More, Done, TooLong };

    Step Add(char c);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    int sinceLineFeed_ = 0;
};

// The exact size of the multipart body of one file part.
int64_t MultipartBodyLength(size_t boundaryLength, size_t extensionLength, int64_t fileSize);
