/*
 * Builds the HTML page on which a browser shows one page of a book. ReaderHtml joins the fixed
 * style sheet, the sheet of the book and the page markup with a pager above and below and the
 * contents list. PageStyleSheet, XhtmlBody and WithProgramColours are separate helpers for style
 * and page text that work on their arguments alone. No state is kept between calls.
 */
#include "reader_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "server.h"

namespace tomelo::service {
namespace {

// Placed before the book's own rules in the same style element, so a later book rule of equal
// weight wins.
constexpr const char* kReaderCss = R"css(
:root{color-scheme:dark}
*{box-sizing:border-box}
body{margin:0;background:#2b2b2b;color:#eee;line-height:1.5;
 font-family:system-ui,"Noto Sans","WenQuanYi Micro Hei",sans-serif}
a{color:#9cf}
.bar{display:flex;flex-wrap:wrap;align-items:baseline;gap:.2em 1em;padding:.7em 1.2em;
 background:#202020;border-bottom:1px solid #444}
.bar .home{text-decoration:none}
.bar h1{font-size:1.2em;margin:0;font-weight:600}
.bar .author{color:#bbb}
.layout{display:flex;gap:1.5em;max-width:80em;margin:0 auto;padding:1em 1.2em}
.contents{flex:0 0 17em;order:-1;font-size:.95em}
.contents h2{font-size:1em;margin:.3em 0;color:#ccc}
.contents ul{list-style:none;margin:0;padding:0}
.contents ul ul{padding-left:1em}
.contents li{margin:.25em 0}
.contents a{text-decoration:none}
.contents a:hover{text-decoration:underline}
.contents .current{color:#fff;font-weight:600}
main{flex:1;min-width:0}
.pager{display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:.5em;
 max-width:44em;margin:.6em auto}
.pager .step{padding:.45em 1em;border-radius:6px;background:#3b3b3b;text-decoration:none;
 white-space:nowrap}
.pager .off{color:#777}
.pager form{display:flex;align-items:center;gap:.4em;margin:0}
.pager input{width:4.5em;padding:.3em;background:#1e1e1e;color:#eee;border:1px solid #555;
 border-radius:4px;font:inherit}
.pager button{padding:.3em .7em;background:#3b3b3b;color:#eee;border:1px solid #555;
 border-radius:4px;font:inherit}
.paper{background:#fff;color:#000;max-width:44em;margin:0 auto;padding:2.2em 2.6em;
 border-radius:4px;box-shadow:0 2px 12px #0009;font-size:1.15rem;line-height:1.75;
 overflow-wrap:break-word}
.paper p{margin:0 0 .7em}
.paper img{display:block;max-width:100%;height:auto;margin:.7em auto}
@media (max-width:760px){
 .layout{flex-direction:column;padding:.6em}
 .contents{order:2;flex:none}
 .paper{padding:1.2em 1.1em;font-size:1.05rem;line-height:1.7}
 .bar{padding:.6em .8em}
 .pager{flex-wrap:nowrap;gap:.3em}
 .pager .step{padding:.4em .6em}
 .pager .wide{display:none}
}
)css";

// The "&" is already written as "&amp;" because the result goes straight into href attributes. Do
// not escape it again.
std::string ReaderAddress(int64_t book, int page) {
    return "/reader/online.html?bookid=" + std::to_string(book) +
           "&amp;page=" + std::to_string(page);
}

// A font family name as a CSS string: without the subset tag, quotes and backslashes.
std::string CssFamily(const std::string& name) {
    // "ABCDEF+Arial" gives "Arial"; a name without "+" is kept from its start.
    std::string family =
        name.substr(name.rfind('+') == std::string::npos ? 0 : name.rfind('+') + 1);
    std::string out;
    for (char c : family)
        if (c != '"' && c != '\\' && c != '<' && c != '>' && uint8_t(c) >= 0x20) out += c;
    return out;
}

// At the first and last page the step becomes a plain span, so no link leads outside 1..pages. The
// form sends bookid and page by GET, the same query that ReaderAddress writes.
std::string Pager(const ReaderView& v) {
    std::string html = "<nav class=\"pager\">";
    if (v.page > 1)
        html += "<a class=\"step\" rel=\"prev\" href=\"" + ReaderAddress(v.book_id, v.page - 1) +
                "\">&larr; Previous</a>";
    else
        html += "<span class=\"step off\">&larr; Previous</span>";
    html +=
        "<form method=\"get\" action=\"/reader/online.html\"><input type=\"hidden\" "
        "name=\"bookid\" value=\"" +
        std::to_string(v.book_id) +
        "\"><label><span "
        "class=\"wide\">Page </span><input "
        "name=\"page\" type=\"number\" min=\"1\" max=\"" +
        std::to_string(v.pages) + "\" value=\"" + std::to_string(v.page) + "\"></label> of " +
        std::to_string(v.pages) + " <button>Go</button></form>";
    if (v.page < v.pages)
        html += "<a class=\"step\" rel=\"next\" href=\"" + ReaderAddress(v.book_id, v.page + 1) +
                "\">Next &rarr;</a>";
    else
        html += "<span class=\"step off\">Next &rarr;</span>";
    return html + "</nav>";
}

}  // namespace

std::string WebColour(uint32_t windows_colour) {
    // Room for "#", six digits and the final zero. The lowest byte is red, so 0x0000FF gives
    // "#ff0000"; each mask keeps its part to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", windows_colour & 0xFF,
                  windows_colour >> 8 & 0xFF, windows_colour >> 16 & 0xFF);
    return text;
}

std::string WithProgramColours(std::string xhtml) {
    // Only the style sheet: the page text is written as character references and cannot hold
    // the pattern.
    size_t end = xhtml.find("</style>");
    if (end == std::string::npos) return xhtml;
    // Exchanges the first and third pair of digits, so "112233" becomes "332211". Applying the
    // function twice restores the text, so it must run once per document.
    const std::string key = "color:#";
    for (size_t at = xhtml.find(key); at != std::string::npos && at + key.size() + 6 <= end;
         at = xhtml.find(key, at + key.size())) {
        // The loop condition has made sure that six characters fit before the end of the sheet.
        // Swapping does not change the length, so end stays valid throughout.
        size_t hex = at + key.size();
        if (!std::all_of(xhtml.begin() + long(hex), xhtml.begin() + long(hex + 6),
                         [](unsigned char c) { return std::isxdigit(c); }))
            continue;
        std::swap(xhtml[hex], xhtml[hex + 4]);
        std::swap(xhtml[hex + 1], xhtml[hex + 5]);
    }
    return xhtml;
}

// Writes one rule per style, with the position in the list as class name: the first is ".t0". Page
// markup must number its classes by the same list, or text takes the look of another style.
std::string PageStyleSheet(const std::vector<StyleEntry>& styles) {
    std::string css;
    for (size_t i = 0; i < styles.size(); ++i) {
        const StyleEntry& s = styles[i];
        std::string family = CssFamily(s.font_name);
        std::string lower = family;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Monospace is tested first, so "DejaVu Sans Mono" becomes monospace although it also
        // contains "sans". The Chinese name is compared with family, not with the lower-cased
        // copy.
        const char* fallback =
            lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos
                ? "monospace"
            : lower.find("arial") != std::string::npos || lower.find("sans") != std::string::npos ||
                    family == "黑体"
                ? "sans-serif"
                : "serif";
        // The program sizes text as size x zoom twips; 12 is its body size.
        double em = s.size ? std::clamp(s.size / 12.0, 0.5, 4.0) : 1.0;
        char size[32];
        // The format is "%.3g" followed by the unit "em". Size 18 gives "1.5em", size 60 is held
        // at "4em", and size 0 counts as 1em.
        std::snprintf(size, sizeof size, "%.3gem", em);
        css += ".paper .t" + std::to_string(i) +
               "{font-family:" + (family.empty() ? "" : "\"" + family + "\",") + fallback +
               ";font-size:" + size + ";color:" + WebColour(s.colour) +
               (s.italic ? ";font-style:italic" : "") + "}\n";
    }
    return css;
}

// Takes what lies between the first opening and the last closing body tag. The opening tag must
// have no attributes; an empty body gives an empty text, not nothing.
std::optional<std::string> XhtmlBody(const std::string& xhtml) {
    size_t open = xhtml.find("<body>");
    size_t close = xhtml.rfind("</body>");
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    return xhtml.substr(open + 6, close - open - 6);
}

// Title, author and chapter titles are escaped here. style_sheet and page_markup go in unchanged,
// so the caller must supply finished CSS and HTML.
std::string ReaderHtml(const ReaderView& v) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
        HtmlEscape(v.title) + " — " + std::to_string(v.page) + "/" + std::to_string(v.pages) +
        "</title><style>" + kReaderCss + v.style_sheet + "</style></head>\n<body>\n" +
        "<header class=\"bar\"><a class=\"home\" href=\"/\">&#8962; Library</a><h1>" +
        HtmlEscape(v.title) + "</h1>" +
        (v.author.empty() ? "" : "<span class=\"author\">" + HtmlEscape(v.author) + "</span>") +
        "</header>\n<div class=\"layout\">\n<main>" + Pager(v) + "\n<article class=\"paper\">" +
        v.page_markup + "</article>\n" + Pager(v) + "</main>\n";

    // The entry the page belongs to: the last one that starts on or before it.
    int current = -1;
    for (size_t i = 0; i < v.contents.size(); ++i)
        if (v.contents[i].page <= v.page) current = int(i);
    html += "<nav class=\"contents\"><h2>Contents</h2><ul>";
    // Counts the open inner lists. Depths 0, 1, 0 open one list before the second entry and close
    // it before the third.
    int depth = 0;
    for (size_t i = 0; i < v.contents.size(); ++i) {
        const ChapterEntry& c = v.contents[i];
        for (; depth < c.depth; ++depth) html += "<ul>";
        for (; depth > c.depth; --depth) html += "</ul>";
        html += "<li><a" + std::string(int(i) == current ? " class=\"current\"" : "") + " href=\"" +
                ReaderAddress(v.book_id, c.page) + "\">" + HtmlEscape(c.title) + "</a></li>";
    }
    // Closes the lists left open when the last entry is a nested one.
    for (; depth > 0; --depth) html += "</ul>";
    if (v.contents.empty()) html += "<li>(this book has no contents list)</li>";
    html += "</ul></nav>\n</div>\n</body></html>\n";
    return html;
}

}  // namespace tomelo::service
