// The online reader's pages: one page of a book inside the reader layout (contents, page
// navigation, the page on white paper), with the colours the program shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book_file.h"

namespace tomelo::service {

// A style colour as the web writes it. Book styles hold Windows colour values (red in the
// lowest byte), which the program's page view uses as they are; the library's XHTML form writes
// the value with its highest byte first, which swaps red and blue.
std::string WebColour(uint32_t windows_colour);

// The XHTML of `read_page_xhtml` with every "color:#" of its style sheet turned into the colour
// the program shows.
std::string WithProgramColours(std::string xhtml);

// The style rules of the page classes (".t0" ...) for the reader page: font family with a
// fallback, size relative to the paper's type, the program's colour, italic.
std::string PageStyleSheet(const std::vector<StyleEntry>& styles);

// The markup between <body> and </body> of the library's XHTML; nothing when it has no body.
std::optional<std::string> XhtmlBody(const std::string& xhtml);

struct ReaderView {
    int64_t book_id = 0;
    std::string title, author;  // UTF-8
    int page = 1, pages = 1;
    std::vector<ChapterEntry> contents;
    std::string style_sheet;  // PageStyleSheet
    std::string page_markup;  // XhtmlBody
};

// The whole HTML document of the reader page.
std::string ReaderHtml(const ReaderView& view);

}  // namespace tomelo::service
