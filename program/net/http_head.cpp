/*
 * Turns URL and response-head text into typed values for the client. SplitUrl works on an
 * upper-cased copy of the URL and cuts it from left to right into scheme, host, port and path,
 * while HeadReader collects a head until its first empty line. The head functions then search that
 * text from the start and pass what follows a name to ParseDecimal, which also reads the port.
 * Those taking a plain pointer need a NUL-terminated text and see nothing past an embedded NUL.
 */
#include "net/http_head.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t kMaxHost = 255;
constexpr size_t kMaxScheme = 19;
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxFileName = 1023;

// Lower-case letters are missing because SplitUrl tests its upper-cased copy. The colon is
// included so that a port stays with the host until it is split off.
bool IsHostChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool ParseDecimal(const char* text, int32_t& value) {
    while (IsSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    if (*text < '0' || *text > '9') {
        return false;
    }
    int64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + (*text - '0');
        // The bound is one above INT_MAX so that "-2147483648" still passes. Testing after each
        // digit also keeps a long run of digits from overflowing the 64-bit number.
        if (number > static_cast<int64_t>(INT_MAX) + 1) {
            return false;
        }
    }
    number = negative ? -number : number;
    if (number > INT_MAX || number < INT_MIN) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool SplitUrl(const char* url, UrlParts& parts) {
    parts = UrlParts{};
    const std::string original = url != nullptr ? url : "";
    std::string upper = original;
    std::transform(upper.begin(), upper.end(), upper.begin(), Upper);

    size_t at = 0;
    const size_t colon = upper.find(':');
    // The first colon ends the scheme wherever it stands: "host:8080/a" gives scheme "HOST" and
    // host "8080", so a URL with a port needs its scheme written out.
    if (colon != std::string::npos) {
        parts.scheme = upper.substr(0, std::min(colon, kMaxScheme));
        at = colon + 1;
    } else {
        parts.scheme = "HTTP";
    }
    if (upper.compare(at, 2, "//") == 0) {
        at += 2;
    }
    size_t end = at;
    while (end < upper.size() && IsHostChar(upper[end])) {
        ++end;
    }
    std::string hostPart = upper.substr(at, end - at);
    if (end < original.size()) {
        parts.path.assign(original, end, kMaxPath);
    } else {
        parts.path.assign(1, '/');
    }
    const size_t portColon = hostPart.find(':');
    if (portColon != std::string::npos) {
        int32_t port = 0;
        const std::string portText = hostPart.substr(portColon + 1);
        if (!ParseDecimal(portText.c_str(), port) || port < 1 || port > 65535) {
            return false;
        }
        parts.port = port;
        hostPart.resize(portColon);
    }
    parts.host = hostPart.substr(0, kMaxHost);
    return !parts.host.empty();
}

int ParseHttpStatus(std::string_view head) {
    static constexpr std::string_view kStart = "HTTP/1.1";
    if (head.substr(0, kStart.size()) != kStart) {
        return 0;
    }
    // The pattern's space matches any run of white space, as a scanf pattern does.
    const std::string rest(head.substr(kStart.size(), 32));
    int32_t status = 0;
    return ParseDecimal(rest.c_str(), status) ? status : 0;
}

int32_t HeadContentLength(const char* head) {
    if (head == nullptr) {
        return 0;
    }
    // The colon is part of the search here, unlike in AnnouncedLength: if "Content-Length" first
    // occurs without a colon, this finds a later "Content-Length: 5" and that one returns 0.
    const char* at = std::strstr(head, "Content-Length:");
    int32_t length = 0;
    if (at == nullptr || !ParseDecimal(at + std::strlen("Content-Length:"), length) || length < 0) {
        return 0;
    }
    return length;
}

bool HeadHasLength(const char* head) {
    return head != nullptr && std::strstr(head, "Content-Length") != nullptr;
}

int32_t AnnouncedLength(const char* head) {
    const char* at = head != nullptr ? std::strstr(head, "Content-Length") : nullptr;
    if (at == nullptr) {
        return 0;
    }
    at += std::strlen("Content-Length");
    int32_t length = 0;
    if (*at != ':' || !ParseDecimal(at + 1, length) || length < 0) {
        return 0;
    }
    return length;
}

std::string HeadFileNameBytes(const char* head) {
    const char* at = head != nullptr ? std::strstr(head, "filename=") : nullptr;
    if (at == nullptr) {
        return std::string();
    }
    at += std::strlen("filename=");
    size_t length = 0;
    // Only white space ends the name, so quotes around it are kept.
    while (length < kMaxFileName && at[length] != '\0' && !IsSpace(at[length])) {
        ++length;
    }
    return std::string(at, length);
}

// For "A: b\r\n\r\n" the count is 4 at the first line feed and 0 at the second, which gives Done.
// At the limit the new byte is not stored.
HeadReader::Step HeadReader::Add(char c) {
    if (text_.size() == kMaxHead) {
        return Step::TooLong;
    }
    if (text_.capacity() == 0) {
        text_.reserve(10);
    }
    text_.push_back(c);
    if (c == '\n') {
        if (sinceLineFeed_ == 0) {
            return Step::Done;
        }
        sinceLineFeed_ = 0;
    } else if (c != '\r') {
        ++sinceLineFeed_;
    }
    return Step::More;
}

int64_t MultipartBodyLength(size_t boundaryLength, size_t extensionLength, int64_t fileSize) {
    const int64_t b = static_cast<int64_t>(boundaryLength);
    const int64_t e = static_cast<int64_t>(extensionLength);
    // The constants count the fixed text that INet::Exchange puts around the file, so both must
    // change together. A boundary of 10, an extension of 4 and a file of 100 give 14 + 40 + 65 +
    // 100 + 16 = 235.
    return (2 + b + 2) + 40 + (56 + e + 5) + fileSize + (4 + b + 2);
}
