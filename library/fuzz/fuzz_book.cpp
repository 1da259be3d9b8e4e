// The book decoders over an arbitrary file: every slot, the first pages, the images they name
// and their XHTML form; everything is released again (leaks show up under LeakSanitizer).
//
// Each input is decoded twice: as a book file, and split into three payloads (chapter list,
// style table, page record) that are compressed and packed into a valid container, so that
// mutations reach the payload parsers past the zlib checksums.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "book_writer.h"
#include "tomelodll.h"

namespace {

// A damaged file can claim up to 65,535 pages; the cap bounds the work spent on one input.
constexpr uint16_t kMaxPages = 8;

// A negative size means a length calculation went wrong, so it stops the run. Zero is allowed and
// gets one byte, since malloc(0) may return null.
void* Allocate(int32_t size) {
    if (size < 0) __builtin_trap();
    return std::malloc(size == 0 ? 1 : size_t(size));
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int32_t ReadByte(void* handle) {
    auto* in = static_cast<Input*>(handle);
    return in->position < in->size ? in->data[in->position++] : 0;
}

int32_t Read(void* handle, void* buffer, int32_t count) {
    auto* in = static_cast<Input*>(handle);
    // The position may lie past the end after a Seek, so this test must come before the
    // subtraction, which would wrap around.
    if (count <= 0 || in->position >= in->size) return -1;
    size_t n = in->size - in->position;
    if (n > size_t(count)) n = size_t(count);
    std::memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return int32_t(n);
}

int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    return Read(handle, static_cast<uint8_t*>(buffer) + offset, count);
}

int32_t Seek(void* handle, int32_t position) {
    if (position < 0) __builtin_trap();  // the decoders never seek before the start
    static_cast<Input*>(handle)->position = size_t(position);
    return position;
}

int32_t Close(void*) { return 0; }

// Serves both as the library's picture callback and as a direct check of returned buffers. An
// empty result, null with length 0, is never dereferenced.
int32_t SaveImage(const uint8_t* bytes, int32_t count, uint16_t) {
    // Touch every byte so that a wrong length shows up under AddressSanitizer.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = uint8_t(sum + bytes[i]);
    return 0;
}

// strlen runs up to the terminator, so a text without one is read past its block and reported.
void Touch(const char* text) {
    if (text) (void)std::strlen(text);
}

size_t WalkChapters(const BookChapter* chapters, uint32_t count) {
    size_t nodes = count;
    for (uint32_t i = 0; i < count; ++i) {
        Touch(chapters[i].title);
        // A node has a children array exactly when its child count is not zero. The recursion
        // relies on it: a leaf passes null and 0, and the loop ends at once.
        if ((chapters[i].child_count == 0) != (chapters[i].children == nullptr)) __builtin_trap();
        nodes += WalkChapters(chapters[i].children, chapters[i].child_count);
    }
    return nodes;
}

// Runs all decoders over one stream without rewinding it, so each call starts wherever the
// previous one left the position.
void DecodeBook(const uint8_t* data, size_t size) {
    Input input{data, size, 0};
    StreamSource stream{&input, 0, ReadByte, Read, ReadAt, Seek, Close};
    BookDecoders d{};
    bookdownloadstruct(&stream, nullptr, &d);

    uint16_t word = 0;
    d.read_first_word(&stream, nullptr, &word);

    uint8_t* bytes = nullptr;
    int32_t length = 0;
    d.read_cover(&stream, nullptr, &bytes, &length);
    SaveImage(bytes, length, 0);
    memory.release(bytes);

    BookChapter* chapters = nullptr;
    uint32_t chapter_count = 0;
    d.read_chapters(&stream, nullptr, &chapters, &chapter_count);
    WalkChapters(chapters, chapter_count);
    // Frees what the nodes own; the top-level array is released separately afterwards, because the
    // nodes are still needed here.
    freeallbookchapter(chapters, chapter_count);
    memory.release(chapters);

    BookStyle* styles = nullptr;
    uint16_t style_count = 0;
    d.read_styles(&stream, nullptr, &styles, &style_count);
    for (uint16_t i = 0; i < style_count; ++i) Touch(styles[i].font_name);
    freeallstyle(styles, style_count);
    memory.release(styles);

    uint16_t pages = 0;
    d.read_page_count(&stream, nullptr, &pages);
    // With 3 pages the loop asks for 1 to 4, and page 4 must come back empty. With 20 pages it
    // asks for 1 to 9, all within the claimed count.
    uint16_t last = pages < kMaxPages ? pages : kMaxPages;
    // One page past the end as well.
    for (uint32_t n = 1; n <= uint32_t(last) + 1; ++n) {
        BookPage page{};
        d.read_page(&stream, nullptr, uint16_t(n), &page);
        for (uint16_t g = 0; g < page.segment_count; ++g) {
            const BookSegment& segment = page.segments[g];
            for (uint16_t f = 0; f < segment.fragment_count; ++f) {
                const BookFragment& fragment = segment.fragments[f];
                if (fragment.type != 0) {
                    Touch(fragment.text);
                } else {
                    // The index comes straight from the page record and may name no image at all;
                    // the result is then null with length 0.
                    d.read_image(&stream, nullptr, fragment.index, &bytes, &length);
                    SaveImage(bytes, length, fragment.index);
                    memory.release(bytes);
                }
            }
        }
        // Must follow the loops above, which hold references into the page's segments and
        // fragments.
        freepage(&page);

        char* text = nullptr;
        int32_t text_length = 0;
        d.read_page_xhtml(&stream, nullptr, uint16_t(n), "img/", SaveImage, &text, &text_length);
        SaveImage(reinterpret_cast<const uint8_t*>(text), text_length, 0);
        memory.release(text);
    }

    // Reaches images that no page names. The packed container has two, so number 2 is out of range
    // there.
    for (uint16_t i = 0; i < 3; ++i) {
        d.read_image(&stream, nullptr, i, &bytes, &length);
        SaveImage(bytes, length, i);
        memory.release(bytes);
    }
}

namespace writer = tomelo::writer;

// Needs at least two bytes: they set the cuts and are not part of any payload.
writer::Bytes PackPayloads(const uint8_t* data, size_t size) {
    const uint8_t* rest = data + 2;
    size_t n = size - 2;
    // Each cut takes a share of what is left, in 255ths. For size 102 with both bytes 51, n is
    // 100, cut1 is 100 * 51 / 255 = 20 and cut2 is 20 + 80 * 51 / 255 = 36, so the parts are 20,
    // 16 and 64 bytes. A byte is at most 255, so no cut passes n.
    size_t cut1 = n * data[0] / 255;
    size_t cut2 = cut1 + (n - cut1) * data[1] / 255;
    writer::Bytes chapters(rest, rest + cut1), styles(rest + cut1, rest + cut2),
        page(rest + cut2, rest + n);
    // Used for both pages of the container, so page 3 is the one past the end in DecodeBook.
    writer::Bytes compressed_page = writer::Compress(page);
    std::vector<writer::Section> sections = {
        {writer::kCoverKind, {}},
        {writer::kChaptersKind, writer::Compress(chapters)},
        {writer::kStylesKind, writer::Compress(styles)},
        {writer::kPagesKind, writer::PageSection({compressed_page, compressed_page})},
        {writer::kImagesKind, writer::ImageSection({{1, 2, 3}, {4}})},
    };
    return writer::WriteContainer(0, 0, sections);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memory.allocate = Allocate;
    memory.release = std::free;
    DecodeBook(data, size);
    // Shorter inputs lack the two cut bytes and are decoded only as a book file.
    if (size >= 2) {
        writer::Bytes packed = PackPayloads(data, size);
        DecodeBook(packed.data(), packed.size());
    }
    return 0;
}
