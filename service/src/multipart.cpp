/*
 * Splits a multipart/form-data body into its parts. MultipartBoundary takes the boundary out of
 * the content type, and ParseMultipart then walks the body from one delimiter to the next, reading
 * the header lines of each part and copying its content. Parameter serves both, for the boundary
 * and for the names in Content-Disposition. A layout error gives no result at all, not the parts
 * read so far.
 */
#include "multipart.h"

#include <algorithm>

namespace tomelo::service {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The value of `key="..."` (or key=value) inside a header value.
std::string Parameter(std::string_view header, std::string_view key) {
    // Lower-casing works byte by byte, so a position found here is also valid in header, from
    // which the value is taken with its case kept.
    std::string lower = Lower(header);
    size_t at = 0;
    std::string needle = std::string(key) + "=";
    while ((at = lower.find(needle, at)) != std::string::npos) {
        // The character before the match must start a parameter; otherwise a search for "name="
        // would stop inside "filename=".
        if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ';') break;
        at += needle.size();
    }
    if (at == std::string::npos) return {};
    std::string_view rest = header.substr(at + needle.size());
    if (!rest.empty() && rest[0] == '"') {
        size_t end = rest.find('"', 1);
        return std::string(
            rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1));
    }
    size_t end = rest.find(';');
    std::string value(rest.substr(0, end));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
    // Only the start is compared, because parameters follow the type.
    if (Lower(content_type).rfind("multipart/form-data", 0) != 0) return std::nullopt;
    std::string boundary = Parameter(content_type, "boundary");
    if (boundary.empty() || boundary.size() > 200) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> ParseMultipart(std::string_view body,
                                                    std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // The line break before a delimiter belongs to the delimiter, so it is not left at the end of
    // the content.
    const std::string separator = "\r\n" + delimiter;
    if (body.substr(0, delimiter.size()) != delimiter) return std::nullopt;
    size_t pos = delimiter.size();
    std::vector<FormPart> parts;
    for (;;) {
        // At each turn pos stands just behind a delimiter: "--" ends the body and a line break
        // starts another part. Whatever follows the closing "--" is not looked at.
        if (body.substr(pos, 2) == "--") return parts;  // closing boundary
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        size_t head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos) return std::nullopt;
        FormPart part;
        bool disposition = false;
        std::string_view head = body.substr(pos, head_end - pos);
        size_t line_start = 0;
        // The last line has no break inside head; line_end + 2 then passes the end and stops the
        // loop.
        while (line_start <= head.size()) {
            size_t line_end = head.find("\r\n", line_start);
            if (line_end == std::string_view::npos) line_end = head.size();
            std::string_view line = head.substr(line_start, line_end - line_start);
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string name = Lower(line.substr(0, colon));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
            if (name == "content-disposition") {
                if (Lower(value).rfind("form-data", 0) != 0) return std::nullopt;
                part.name = Parameter(value, "name");
                part.filename = Parameter(value, "filename");
                disposition = true;
            } else if (name == "content-type") {
                part.content_type = std::string(value);
            }
            line_start = line_end + 2;
        }
        if (!disposition || part.name.empty()) return std::nullopt;
        size_t content_start = head_end + 4;
        size_t content_end = body.find(separator, content_start);
        // Without a following delimiter the content is cut off, so the body is refused.
        if (content_end == std::string_view::npos) return std::nullopt;
        part.content = std::string(body.substr(content_start, content_end - content_start));
        parts.push_back(std::move(part));
        pos = content_end + separator.size();
    }
}

}  // namespace tomelo::service
