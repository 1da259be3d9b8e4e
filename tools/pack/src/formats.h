// Readers of the packer's input formats; each gives a clear message on bad input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document.h"

namespace tomelo::xml {
struct Node;
}

namespace tomelo::pack {

// EPUB 2 or 3: spine order, contents from the navigation document or the NCX, headings, bold,
// italic and colours, pictures, and the cover picture.
std::optional<Document> ReadEpub(const std::string& path, std::string* error);
// Markdown: "#" headings (the contents), paragraphs, **bold**, *italic*, `code`, fenced code,
// list items and ![pictures](relative/path).
std::optional<Document> ReadMarkdown(const std::string& path, std::string* error);
// Plain UTF-8 text: paragraphs separated by blank lines.
std::optional<Document> ReadText(const std::string& path, std::string* error);

// The bytes of a picture a document refers to by `src`; nothing when there is none.
using PictureReader = std::function<std::optional<std::string>(const std::string& src)>;
// HTML (a whole page or a fragment, as document converters write it): headings (the contents),
// paragraphs, bold, italic, code, colours and pictures; a picture the reader lacks is left out.
// Built only natively (it parses with libxml2's HTML parser); its walk is ReadHtmlTree's.
std::optional<Document> ReadHtml(const std::string& html, const PictureReader& pictures,
                                 std::string* error);
// ReadHtml after parsing: the page's top-level nodes from its first element on; a "body" among
// them or inside them is read, otherwise all of them.
std::optional<Document> ReadHtmlTree(const std::vector<xml::Node>& nodes,
                                     const PictureReader& pictures, std::string* error);

// Picks the reader by the file's extension: .epub, .md or .markdown, anything else as text.
std::optional<Document> ReadDocument(const std::string& path, std::string* error);

}  // namespace tomelo::pack
