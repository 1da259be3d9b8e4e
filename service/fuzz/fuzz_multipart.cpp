// The multipart reader over arbitrary bodies. The input's first line is the content type, the
// rest the body; every part found lies inside the body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "multipart.h"

using namespace tomelo::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t line = input.find('\n');
    std::string_view type = input.substr(0, line);
    std::string_view body =
        line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    auto boundary = MultipartBoundary(type);
    if (!boundary) return 0;
    if (boundary->empty() || boundary->size() > 200) abort();
    auto parts = ParseMultipart(body, *boundary);
    if (parts) {
        size_t total = 0;
        for (const auto& part : *parts) {
            if (part.name.empty()) abort();
            total += part.content.size();
        }
        if (total > body.size()) abort();
    }
    return 0;
}
