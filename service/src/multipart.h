// Reading of multipart/form-data bodies as the program writes them (its closing boundary has no
// line break after it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tomelo::service {

struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

// The boundary parameter of a multipart/form-data content type; nothing for another type.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

// The parts of the body; nothing when the body does not follow the layout.
std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body,
                                                    std::string_view boundary);

}  // namespace tomelo::service
