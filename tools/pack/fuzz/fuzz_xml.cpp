// The XML reader on arbitrary bytes, and the chapter walk over whatever tree it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats.h"
#include "xml_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tomelo;
    xml::ParseError error;
    std::optional<xml::Node> root =
        xml::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!root) return 0;
    (void)root->Text();
    (void)root->FindAttribute("href");
    std::vector<xml::Node> nodes;
    nodes.push_back(std::move(*root));
    std::string walk_error;
    (void)pack::ReadHtmlTree(
        nodes, [](const std::string&) { return std::optional<std::string>("GIF89a"); },
        &walk_error);
    return 0;
}
