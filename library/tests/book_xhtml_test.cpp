// read_page_xhtml: the document byte for byte, style rules, character references, pictures.
#include <gtest/gtest.h>

#include <string>

#include "book_writer.h"
#include "test_host.h"
#include "tomelodll.h"

namespace tomelo {
namespace {

using test::CountingAllocator;
using test::MemoryStream;
using writer::Bytes;
using writer::Fragment;

// Fixed opening of the expected documents. The tests place the generated style rules between it
// and kStyleEnd, so a changed byte in the fixed markup shows up as a mismatch.
const std::string kHead =
    "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<style type=\"text/css\">\n";
const std::string kStyleEnd = "</style>\n</head>\n<body>\n";
const std::string kTail = "</body>\n</html>";

struct SavedImage {
    Bytes bytes;
    uint16_t index;
};
// The image callback is a plain function with no context argument, so its results have to go
// through a global. The fixture's constructor empties it so that no test sees another's images.
std::vector<SavedImage> g_saved;

int32_t SaveImage(const uint8_t* bytes, int32_t count, uint16_t index) {
    // Copies the bytes, because the checks run only after read_page_xhtml has returned.
    g_saved.push_back({Bytes(bytes, bytes + count), index});
    return 0;
}

class XhtmlTest : public ::testing::Test {
protected:
    XhtmlTest() {
        bookdownloadstruct(nullptr, nullptr, &d_);
        g_saved.clear();
    }
    // Runs while allocator_ still exists. A document that is not released before this point fails
    // the test.
    void TearDown() override { EXPECT_EQ(CountingAllocator::live_blocks(), 0); }

    // Renders one page and returns the document as a string. The length reported by the decoder
    // sets the size of the copy, so a wrong length shows up in the comparison. The buffer belongs
    // to the caller and goes back through memory.release.
    std::string Xhtml(const writer::Book& book, uint16_t page, const char* prefix = "img/") {
        MemoryStream file(writer::WriteBook(book));
        char* text = nullptr;
        int32_t length = -1;
        d_.read_page_xhtml(file.source(), nullptr, page, prefix, SaveImage, &text, &length);
        EXPECT_NE(text, nullptr);
        std::string out(text ? text : "", text ? size_t(length) : 0);
        if (text) memory.release(text);
        return out;
    }

    // The body of a one-paragraph page with one text fragment in style 0.
    std::string TextBody(const std::string& text) {
        writer::Book book;
        book.styles = {{10, 0, false, "F"}};
        book.pages = {{{{{Fragment::Text(0, text)}}}}};
        std::string doc = Xhtml(book, 1);
        std::string open = "<span class=\"t0\">", close = "</span>";
        size_t from = doc.find(open), to = doc.rfind(close);
        // An absent span must not look like an empty one, because some character cases expect an
        // empty body.
        if (from == std::string::npos || to == std::string::npos) return "<missing>";
        return doc.substr(from + open.size(), to - from - open.size());
    }

    CountingAllocator allocator_;
    BookDecoders d_{};
};

TEST_F(XhtmlTest, WholeDocumentByteForByte) {
    writer::Book book;
    book.styles = {{12, 0x336699, true, "ABCDEF+SimSun"}, {9, 0x0a0b0c, false, "Arial"}};
    book.images = {Bytes{1}, Bytes{2, 2}};
    book.pages = {{{
        {{Fragment::Text(1, "Hi"), Fragment::Text(0, "中")}},
        {{Fragment::Image(1, 30, 40), Fragment::Text(1, "!")}},
    }}};
    // Text fragments add their rule in reading order and repeats are kept: styles 1, 0, 1 give
    // .t1, .t0, .t1. The image adds no rule, and its 30 by 40 size does not appear in the markup.
    // ASCII letters are written as numeric references too, so "Hi" becomes 72 and 105.
    std::string expected =
        kHead +
        ".t1{font-family:Arial;font-size:9;color:#0a0b0c;}\n"
        ".t0{font-family:SimSun;font-size:12;color:#336699;font-style:italic;}\n"
        ".t1{font-family:Arial;font-size:9;color:#0a0b0c;}\n" +
        kStyleEnd +
        "<p><span class=\"t1\">&#72;&#105;</span><span class=\"t0\">&#20013;</span></p>\n"
        "<p><img src=\"img/1.png\"/><span class=\"t1\">&#33;</span></p>\n" +
        kTail;
    EXPECT_EQ(Xhtml(book, 1), expected);
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].index, 1);
    EXPECT_EQ(g_saved[0].bytes, (Bytes{2, 2}));
}

TEST_F(XhtmlTest, PageWithoutSegmentsAndPagesOutOfRange) {
    writer::Book book;
    book.styles = {{12, 0, false, "A"}};
    book.pages = {{}};
    const std::string empty = kHead + kStyleEnd + kTail;
    // Page numbers start at 1. In this one-page book, 0 and 2 lie outside the range and still give
    // a complete document with an empty body, the same as a page without segments.
    EXPECT_EQ(Xhtml(book, 1), empty);
    EXPECT_EQ(Xhtml(book, 0), empty);
    EXPECT_EQ(Xhtml(book, 2), empty);
}

TEST_F(XhtmlTest, StyleRules) {
    struct Case {
        writer::Style style;
        const char* rule;
    };
    // The family is whatever follows the last plus sign: "TAG+Two+Family Name" gives "Family
    // Name", and "Trailing+" gives an empty name. Colours are padded to six hex digits, so
    // 0x000001 becomes #000001. The sizes 0 and 255 are printed unchanged.
    const Case cases[] = {
        {{12, 0x336699, true, "XYZABC+Family"},
         "font-family:Family;font-size:12;color:#336699;font-style:italic;"},
        {{0, 0xffffff, false, "TAG+Two+Family Name"},
         "font-family:Family Name;font-size:0;color:#ffffff;"},
        {{255, 0x000001, false, "Plain"}, "font-family:Plain;font-size:255;color:#000001;"},
        {{8, 0xabcdef, true, "宋体"},
         "font-family:宋体;font-size:8;color:#abcdef;font-style:italic;"},
        {{8, 0, false, "Trailing+"}, "font-family:;font-size:8;color:#000000;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        writer::Book book;
        book.styles = {c.style};
        book.pages = {{{{{Fragment::Text(0, "x")}}}}};
        std::string doc = Xhtml(book, 1);
        // Searching from kHead through kStyleEnd also proves that the sheet holds this one rule
        // and nothing else.
        EXPECT_NE(doc.find(kHead + ".t0{" + c.rule + "}\n" + kStyleEnd), std::string::npos) << doc;
    }
}

TEST_F(XhtmlTest, StyleNumberPastTheTableGetsAnEmptyRule) {
    writer::Book book;
    book.styles = {{12, 0, false, "A"}};
    book.pages = {{{{{Fragment::Text(7, "x")}}}}};
    std::string doc = Xhtml(book, 1);
    // The class name comes from the fragment's own style number, so 7 is kept although the table
    // has one entry; only the rule body is empty.
    EXPECT_NE(doc.find(kHead + ".t7{}\n" + kStyleEnd + "<p><span class=\"t7\">&#120;</span>"),
              std::string::npos);
}

TEST_F(XhtmlTest, CharacterReferences) {
    struct Case {
        const char* name;
        std::string text;
        const char* body;
    };
    // A stray or impossible byte gives one U+FFFD (65533) each, while a character cut off by the
    // end of the text gives nothing: "ab" plus a lone c3 yields only 97 and 98. The octal escapes
    // matter, since "\x80b" would take the b as another hex digit.
    const Case cases[] = {
        {"one, two and three bytes", "A\xc3\xa9\xe4\xb8\xad", "&#65;&#233;&#20013;"},
        {"markup characters", "<&>\"", "&#60;&#38;&#62;&#34;"},
        {"four bytes", "\xf0\x9f\x98\x80", "&#128512;"},
        {"stray continuation", "a\200b", "&#97;&#65533;&#98;"},
        {"lead byte of no character", "\370\377c", "&#65533;&#65533;&#99;"},
        {"two-byte character cut by the end", "ab\xc3", "&#97;&#98;"},
        {"three-byte character cut by the end", "\xe4\xb8", ""},
        {"four-byte character cut by the end", "z\xf0\x9f\x98", "&#122;"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextBody(c.text), c.body);
    }
}

TEST_F(XhtmlTest, ImageFragmentSavesTheImageUnderItsNumber) {
    writer::Book book;
    // Image i holds 10 + i bytes of value i, so both length and content tell which one was saved:
    // number 3 is 13 bytes of 3.
    for (uint8_t i = 0; i < 5; ++i) book.images.push_back(Bytes(10 + i, i));
    book.pages = {{{{{Fragment::Image(3, 1, 1)}}}}};
    std::string doc = Xhtml(book, 1, "img/");
    EXPECT_NE(doc.find(kStyleEnd + "<p><img src=\"img/3.png\"/></p>\n" + kTail), std::string::npos);
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0].index, 3);
    EXPECT_EQ(g_saved[0].bytes, Bytes(13, 3));

    // A missing image is not handed to the host, but the page still names it.
    g_saved.clear();
    book.pages = {{{{{Fragment::Image(9, 1, 1)}}}}};
    doc = Xhtml(book, 1, "");
    EXPECT_NE(doc.find("<p><img src=\"9.png\"/></p>"), std::string::npos);
    EXPECT_TRUE(g_saved.empty());
}

TEST_F(XhtmlTest, WorkingBuffersGrowPastTheirFirstSize) {
    // About 300 KB of references in the body and 200 KB of rules in the style sheet.
    writer::Book book;
    book.styles = {{12, 0x123456, false, std::string(500, 'f')}};
    writer::Segment segment;
    // All these fragments share style 0, yet each adds its own rule. With the single fragment of
    // the second segment that makes 401 rules of 546 bytes, which is what makes the style sheet
    // large.
    for (int i = 0; i < 400; ++i) segment.fragments.push_back(Fragment::Text(0, "中文"));
    book.pages = {{{segment, {{Fragment::Text(0, std::string(30000, 'a'))}}}}};
    std::string doc = Xhtml(book, 1);
    std::string rule =
        ".t0{font-family:" + std::string(500, 'f') + ";font-size:12;color:#123456;}\n";
    std::string sheet;
    for (int i = 0; i < 401; ++i) sheet += rule;
    std::string first = "<p>";
    for (int i = 0; i < 400; ++i) first += "<span class=\"t0\">&#20013;&#25991;</span>";
    first += "</p>\n";
    std::string second = "<p><span class=\"t0\">";
    for (int i = 0; i < 30000; ++i) second += "&#97;";
    second += "</span></p>\n";
    // Comparing the whole document catches bytes lost or doubled where a buffer was enlarged.
    EXPECT_EQ(doc, kHead + sheet + kStyleEnd + first + second + kTail);
}

TEST_F(XhtmlTest, NullPrefixAndNullCallback) {
    writer::Book book;
    book.images = {Bytes{1}};
    book.pages = {{{{{Fragment::Image(0, 1, 1)}}}}};
    MemoryStream file(writer::WriteBook(book));
    char* text = nullptr;
    int32_t length = 0;
    // Calls the decoder directly because Xhtml always passes SaveImage. Image 0 exists, so the
    // missing callback is really reached; the null prefix leaves the bare file name.
    d_.read_page_xhtml(file.source(), nullptr, 1, nullptr, nullptr, &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text, size_t(length)).find("<img src=\"0.png\"/>"), std::string::npos);
    memory.release(text);
}

}  // namespace
}  // namespace tomelo
