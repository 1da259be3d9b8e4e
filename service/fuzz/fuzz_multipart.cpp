// The multipart reader over arbitrary bodies. The input's first line is the content type, the
// rest the body; every part found lies inside the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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
    // Read piece by piece, split anywhere, the body gives the same parts.
    size_t split = body.empty() ? 0 : size_t(uint8_t(body[0])) * 7 % (body.size() + 1);
    std::vector<std::string> contents;
    MultipartReader reader(*boundary, [&contents](FormPart&, size_t index, std::string_view c) {
        if (contents.size() <= index) contents.resize(index + 1);
        contents[index].append(c);
        return true;
    });
    bool fed = reader.Feed(body.substr(0, split)) && reader.Feed(body.substr(split));
    auto pieces = fed ? reader.Finish() : std::nullopt;
    if (bool(pieces) != bool(parts)) abort();
    if (parts) {
        if (pieces->size() != parts->size()) abort();
        for (size_t i = 0; i < parts->size(); ++i) {
            std::string content = i < contents.size() ? contents[i] : std::string();
            if (content != (*parts)[i].content || (*pieces)[i].name != (*parts)[i].name) abort();
        }
    }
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
