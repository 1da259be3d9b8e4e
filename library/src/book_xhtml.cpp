// read_page_xhtml: one page as a self-contained XHTML document, with a style sheet rule per
// text fragment and an img element per picture, whose bytes go to the host's save_image.
#include <climits>

#include "book.h"
#include "book_internal.h"

namespace tomelo {

namespace {

constexpr size_t kWorkingBuffer = 102400;

constexpr char kHead[] =
    "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<style type=\"text/css\">\n";
constexpr char kStyleEnd[] = "</style>\n</head>\n<body>\n";
constexpr char kTail[] = "</body>\n</html>";
// The result has room for the body, the style sheet and 256 bytes for the fixed parts.
constexpr size_t kFixedRoom = 256;
static_assert(sizeof(kHead) - 1 + sizeof(kStyleEnd) - 1 + sizeof(kTail) - 1 <= kFixedRoom);

// A growing text in host memory. Stops growing (and marks itself failed) rather than pass
// the host allocator's 32-bit limit.
class TextBuffer {
public:
    explicit TextBuffer(size_t capacity) : block_(capacity) {}

    bool failed() const { return failed_; }
    size_t size() const { return size_; }
    const char* data() const { return reinterpret_cast<const char*>(block_.data()); }
    char* release() { return reinterpret_cast<char*>(block_.release()); }

    // Room for `extra` more bytes; false once the text would be too long.
    bool reserve(size_t extra) {
        if (failed_) return false;
        if (block_.size() - size_ >= extra) return true;
        size_t needed = size_ + extra;
        if (needed > kMaxHostBlock - kFixedRoom) {
            failed_ = true;
            return false;
        }
        size_t capacity = block_.size() * 2;
        if (capacity < needed) capacity = needed;
        if (capacity > kMaxHostBlock - kFixedRoom) capacity = kMaxHostBlock - kFixedRoom;
        block_.grow(capacity, size_);
        return true;
    }
    void append(const char* text, size_t length) {
        if (!reserve(length)) return;
        std::memcpy(block_.data() + size_, text, length);
        size_ += length;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(const TextBuffer& other) { append(other.data(), other.size()); }
    void append_decimal(uint32_t value) {
        char digits[10];
        size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        if (!reserve(n)) return;
        while (n) block_.data()[size_++] = uint8_t(digits[--n]);
    }

private:
    HostBlock block_;
    size_t size_ = 0;
    bool failed_ = false;
};

// "font-family:<name after its last '+'>;font-size:<size>;color:#rrggbb;[font-style:italic;]"
void AppendStyleRule(TextBuffer& out, const BookStyle& style) {
    static const char kHex[] = "0123456789abcdef";
    const char* name = style.font_name ? style.font_name : "";
    if (const char* plus = std::strrchr(name, '+')) name = plus + 1;
    out.append("font-family:");
    out.append(name);
    out.append(";font-size:");
    out.append_decimal(style.size);
    out.append(";color:#");
    char colour[6];
    for (int i = 0; i < 6; ++i) colour[i] = kHex[(style.colour >> (20 - 4 * i)) & 0xf];
    out.append(colour, 6);
    out.append(";");
    if (style.italic) out.append("font-style:italic;");
}

// Every character as "&#<code point>;". Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx
// start characters of one to four bytes (the continuation bytes' top bits are not examined);
// any other byte is written as U+FFFD. A character cut short by the NUL is dropped.
void AppendCharacterReferences(TextBuffer& out, const char* text) {
    auto* p = reinterpret_cast<const uint8_t*>(text);
    while (uint32_t lead = *p) {
        uint32_t code;
        size_t length;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xe0) == 0xc0) {
            code = lead & 0x1f;
            length = 2;
        } else if ((lead & 0xf0) == 0xe0) {
            code = lead & 0x0f;
            length = 3;
        } else if ((lead & 0xf8) == 0xf0) {
            code = lead & 0x07;
            length = 4;
        } else {
            code = 0xfffd;
            length = 1;
        }
        bool complete = true;
        for (size_t i = 1; i < length; ++i) {
            if (p[i] == 0) {
                complete = false;
                break;
            }
            code = code << 6 | (p[i] & 0x3f);
        }
        if (!complete) break;
        p += length;
        out.append("&#", 2);
        out.append_decimal(code);
        out.append(";", 1);
    }
}

}  // namespace

void ReadPageXhtml(StreamSource* stream, const void* fields, uint16_t page_number,
                   const char* image_prefix, SaveImageCallback save_image, char** text,
                   int32_t* length) {
    *text = nullptr;
    *length = 0;
    if (!image_prefix) image_prefix = "";

    BookPage page{};
    ReadPage(stream, fields, page_number, &page);
    BookStyle* styles = nullptr;
    uint16_t style_count = 0;
    ReadStyles(stream, fields, &styles, &style_count);

    // Each style's rule, written once and copied for every text fragment that uses it.
    TextBuffer rules(1024);
    HostBlock rule_ends_block(sizeof(size_t) * (size_t(style_count) + 1));
    auto* rule_ends = reinterpret_cast<size_t*>(rule_ends_block.data());
    rule_ends[0] = 0;
    for (uint16_t s = 0; s < style_count; ++s) {
        AppendStyleRule(rules, styles[s]);
        rule_ends[s + 1] = rules.size();
    }

    TextBuffer sheet(kWorkingBuffer);
    TextBuffer body(kWorkingBuffer);
    for (uint16_t g = 0; g < page.segment_count; ++g) {
        const BookSegment& segment = page.segments[g];
        body.append("<p>");
        for (uint16_t f = 0; f < segment.fragment_count; ++f) {
            const BookFragment& fragment = segment.fragments[f];
            if (fragment.type != 0) {
                uint16_t s = fragment.index;
                sheet.append(".t");
                sheet.append_decimal(s);
                sheet.append("{");
                // A style number past the table gets an empty rule.
                if (s < style_count)
                    sheet.append(rules.data() + rule_ends[s], rule_ends[s + 1] - rule_ends[s]);
                sheet.append("}\n");
                body.append("<span class=\"t");
                body.append_decimal(s);
                body.append("\">");
                AppendCharacterReferences(body, fragment.text ? fragment.text : "");
                body.append("</span>");
            } else {
                uint16_t i = fragment.index;
                uint8_t* image = nullptr;
                int32_t image_length = 0;
                ReadImage(stream, fields, i, &image, &image_length);
                if (save_image && image) save_image(image, image_length, i);
                HostFree(image);
                body.append("<img src=\"");
                body.append(image_prefix);
                body.append_decimal(i);
                body.append(".png\"/>");
            }
        }
        body.append("</p>\n");
    }
    freeallstyle(styles, style_count);
    HostFree(styles);
    freepage(&page);

    if (sheet.failed() || body.failed() || rules.failed()) return;
    size_t total = sheet.size() + body.size() + kFixedRoom;
    if (total > kMaxHostBlock) return;
    TextBuffer document(total);
    document.append(kHead, sizeof(kHead) - 1);
    document.append(sheet);
    document.append(kStyleEnd, sizeof(kStyleEnd) - 1);
    document.append(body);
    document.append(kTail, sizeof(kTail) - 1);
    *length = int32_t(document.size());
    *text = document.release();
}

}  // namespace tomelo
