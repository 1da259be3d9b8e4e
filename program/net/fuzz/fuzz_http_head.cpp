// Feeds arbitrary bytes to the client's head reader and to every decoder of head and URL texts.
// The first line is also taken as a URL; the rest is the reply as it would arrive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = bytes.find('\n');
    const std::string url = bytes.substr(0, lineEnd).c_str();  // up to a NUL, as a C text
    UrlParts parts;
    if (SplitUrl(url.c_str(), parts)) {
        if (parts.host.empty() || parts.host.size() > 255 || parts.path.size() > 1023 ||
            parts.port < 1 || parts.port > 65535) {
            __builtin_trap();
        }
    }

    HeadReader reader;
    size_t used = 0;
    for (; used < size; ++used) {
        if (reader.Add(bytes[used]) != HeadReader::Step::More) {
            ++used;
            break;
        }
    }
    const std::string head = reader.Text();  // NUL-terminated by the string
    if (head.size() > HeadReader::kMaxHead) {
        __builtin_trap();
    }
    ParseHttpStatus(head);
    HeadContentLength(head.c_str());
    if (HeadHasLength(head.c_str()) && AnnouncedLength(head.c_str()) < 0) {
        __builtin_trap();
    }
    if (HeadFileNameBytes(head.c_str()).size() > 1023) {
        __builtin_trap();
    }
    return 0;
}
