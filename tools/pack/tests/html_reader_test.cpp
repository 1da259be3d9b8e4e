// Converted office documents: HTML through libxml2's parser, walked as an EPUB chapter is.
#include <gtest/gtest.h>

#include "formats.h"

namespace tomelo::pack {
namespace {

// Each block as text: "#N " before a heading of level N, "[picture N]" for a picture.
std::vector<std::string> Blocks(const Document& doc) {
    std::vector<std::string> out;
    for (const Block& b : doc.blocks) {
        std::string text = b.heading ? "#" + std::to_string(b.heading) + " " : "";
        if (b.image >= 0) text += "[picture " + std::to_string(b.image) + "]";
        for (const Run& r : b.runs) text += (r.bold ? "*" : "") + r.text + (r.bold ? "*" : "");
        out.push_back(text);
    }
    return out;
}

TEST(HtmlReaderTest, PagesAndFragmentsAreWalkedAsChaptersAre) {
    const auto nested = [](int depth) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += "<div>";
        return html + "deep";
    };
    struct Case {
        std::string html;
        std::vector<std::string> blocks;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style></head><body><h1>Head</h1>"
         "<p>a <!-- c -->b&nbsp;c <b>bold</b></p></body></html>",
         {"#1 Head", "a b\u00A0c *bold*"}},
        // A fragment: every top-level node from the first element on.
        {"<p>one</p>text<div>two</div>", {"one", "text", "two"}},
        // A picture the document lacks is left out; one it has is a block of its own.
        {"<p>x<img src=\"absent.png\">y<img src=\"here.png\">z</p>", {"xy", "[picture 0]", "z"}},
        // As deep as the parser keeps elements nested (beyond, it drops them).
        {nested(257), {"deep"}},
        {nested(300), {}},
    };
    const PictureReader pictures = [](const std::string& src) -> std::optional<std::string> {
        if (src == "here.png") return std::string("\x89PNG", 4);
        return std::nullopt;
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<Document> doc = ReadHtml(c.html, pictures, &error);
        ASSERT_TRUE(doc) << c.html.substr(0, 80) << ": " << error;
        EXPECT_EQ(Blocks(*doc), c.blocks) << c.html.substr(0, 80);
    }
}

}  // namespace
}  // namespace tomelo::pack
