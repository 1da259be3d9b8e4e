// The book decoders through the table that bookdownloadstruct fills: container reads, the
// chapter tree, styles, pages, images, the free functions, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// Every test here is also a leak check, because TearDown expects no live host blocks. The table is
// filled with a null stream and null fields, so filling it needs no open book.
class BookTest : public ::testing::Test {
protected:
    BookTest() { bookdownloadstruct(nullptr, nullptr, &d_); }
    void TearDown() override { EXPECT_EQ(CountingAllocator::live_blocks(), 0); }

    CountingAllocator allocator_;
    BookDecoders d_{};
};

// Bytes that begin with the eight-byte PNG signature and go on with a counting pattern that wraps
// at 256. It is not a real picture; the seed makes the contents differ, so mixed-up blobs are
// noticed. With seed 10 the first byte after the signature is 18.
Bytes Png(uint8_t seed, size_t size) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (size_t i = b.size(); i < size; ++i) b.push_back(uint8_t(seed + i));
    return b;
}

// The book most tests start from. Its sections come in the order cover, chapters, styles, pages,
// images, and the helpers below address them by position 0 to 4. Changing its counts or sizes
// affects expectations throughout the file.
writer::Book SampleBook() {
    writer::Book book;
    book.first_word = 0xbeef;
    book.flags = 3;
    book.cover = Png(1, 300);
    book.chapters = {{1, 0, "第一章 开始"}, {2, 1, "Section 1.1"}, {3, 0, "第二章"}};
    book.styles = {{12, 0x336699, true, "ABCDEF+宋体"}, {20, 0x000000, false, "Arial"}};
    // Page 1 has a segment with two texts and one with an image, page 2 has a single text, and
    // page 3 is empty on purpose.
    book.pages = {
        {{{{Fragment::Text(0, "这是第一页。"), Fragment::Text(1, "Latin text")}},
          {{Fragment::Image(1, 640, 480)}}}},
        {{{{Fragment::Text(1, "Page two")}}}},
        {},
    };
    book.images = {Png(10, 100), Png(20, 2000)};
    return book;
}

// Makes a null title visible in a comparison instead of building a string from a null pointer.
std::string Text(const char* text) { return text ? text : "<null>"; }

// ---- Container ------------------------------------------------------------------------------

TEST_F(BookTest, ReadsEveryPartOfASampleBook) {
    writer::Book book = SampleBook();
    MemoryStream file(writer::WriteBook(book));
    StreamSource* s = file.source();

    uint16_t word = 0;
    d_.read_first_word(s, nullptr, &word);
    EXPECT_EQ(word, 0xbeef);

    uint8_t* bytes = nullptr;
    int32_t length = 0;
    d_.read_cover(s, nullptr, &bytes, &length);
    EXPECT_EQ(Bytes(bytes, bytes + length), book.cover);
    // The decoders hand out host blocks, so the test releases each one itself.
    memory.release(bytes);

    uint16_t pages = 0;
    d_.read_page_count(s, nullptr, &pages);
    EXPECT_EQ(pages, 3);

    for (uint16_t i = 0; i < 2; ++i) {
        d_.read_image(s, nullptr, i, &bytes, &length);
        EXPECT_EQ(Bytes(bytes, bytes + length), book.images[i]);
        memory.release(bytes);
    }
    // The decoders leave the stream open; closing it is the job of the request that opened it.
    EXPECT_EQ(file.close_calls(), 0);
}

TEST_F(BookTest, FlagsAndExtraSectionsDoNotChangeWhatIsRead) {
    writer::Book book = SampleBook();
    // Runs nine combinations of three flag values and three numbers of extra sections, and the
    // results must be the same for all of them.
    for (uint8_t flags : {0, 0x5a, 0xff}) {
        for (int extra : {0, 1, 7}) {
            SCOPED_TRACE(testing::Message() << int(flags) << " " << extra);
            std::vector<writer::Section> sections = writer::BookSections(book);
            // The extras are appended, so the five known sections keep their positions at the
            // front.
            for (int i = 0; i < extra; ++i) sections.push_back({9, Bytes(5, uint8_t(i))});
            MemoryStream file(writer::WriteContainer(book.first_word, flags, sections));
            uint16_t pages = 0;
            d_.read_page_count(file.source(), nullptr, &pages);
            EXPECT_EQ(pages, 3);
            uint8_t* bytes = nullptr;
            int32_t length = 0;
            d_.read_image(file.source(), nullptr, 1, &bytes, &length);
            EXPECT_EQ(Bytes(bytes, bytes + length), book.images[1]);
            memory.release(bytes);
        }
    }
}

TEST_F(BookTest, IndexEntriesAreReadWhereTheContainerPutsThem) {
    writer::Book book = SampleBook();
    std::vector<writer::IndexEntry> layout;
    // WriteBook also reports where it put each section, which lets the test predict exact seek
    // positions.
    MemoryStream file(writer::WriteBook(book, &layout));
    const int32_t pages_at = int32_t(layout[3].offset);
    const int32_t images_at = int32_t(layout[4].offset);

    BookPage page{};
    // The first and the last page cover both ends of the page index.
    for (uint16_t n : {1, 3}) {
        file.clear_counters();
        d_.read_page(file.source(), nullptr, n, &page);
        EXPECT_EQ(page.page_number, n);
        // Index at offset 3, the page count, the page's entry, its blob.
        ASSERT_EQ(file.seeks().size(), 4u);
        // The first three bytes are the 16-bit word and the flags, so the section index is read
        // from offset 3.
        EXPECT_EQ(file.seeks()[0], 3);
        EXPECT_EQ(file.seeks()[1], pages_at);
        // The page section starts with a 16-bit count followed by 8-byte entries, and pages count
        // from 1. Page 1's entry is at pages_at + 2 and page 3's at pages_at + 18.
        EXPECT_EQ(file.seeks()[2], pages_at + 2 + 8 * (n - 1));
        freepage(&page);
    }

    uint8_t* bytes = nullptr;
    int32_t length = 0;
    file.clear_counters();
    d_.read_image(file.source(), nullptr, 0, &bytes, &length);
    EXPECT_EQ(Bytes(bytes, bytes + length), book.images[0]);
    memory.release(bytes);
    ASSERT_FALSE(file.seeks().empty());
    // The last seek goes to the image data, and the one before it to the entry. Images count from
    // 0, so image 0's entry directly follows the 16-bit count.
    EXPECT_EQ(file.seeks()[file.seeks().size() - 2], images_at + 2);
}

TEST_F(BookTest, ZeroLengthCoverIsANullBufferOfLengthZero) {
    writer::Book book = SampleBook();
    book.cover.clear();
    MemoryStream file(writer::WriteBook(book));
    // Starts from a non-null pointer and a length of -1, so the test passes only if the decoder
    // really writes both outputs.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&book);
    int32_t length = -1;
    d_.read_cover(file.source(), nullptr, &bytes, &length);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
}

// Calls for two streams are interleaved in changing order. Anything the table remembered about the
// last book would show up as a value from the wrong one.
TEST_F(BookTest, OneTableServesTwoOpenBooks) {
    writer::Book a = SampleBook();
    writer::Book b = SampleBook();
    b.first_word = 7;
    // Adds six empty pages to the sample's three, so the page counts of the two books differ.
    b.pages.resize(9);
    b.chapters = {{5, 0, "Other"}};
    MemoryStream fa(writer::WriteBook(a)), fb(writer::WriteBook(b));
    // The second round starts when both books have already been read, so state left over from the
    // first round would be caught too.
    for (int round = 0; round < 2; ++round) {
        uint16_t wa = 0, wb = 0, pa = 0, pb = 0;
        d_.read_first_word(fa.source(), nullptr, &wa);
        d_.read_first_word(fb.source(), nullptr, &wb);
        d_.read_page_count(fb.source(), nullptr, &pb);
        d_.read_page_count(fa.source(), nullptr, &pa);
        EXPECT_EQ(wa, 0xbeef);
        EXPECT_EQ(wb, 7);
        EXPECT_EQ(pa, 3);
        EXPECT_EQ(pb, 9);
        BookChapter* ca = nullptr;
        BookChapter* cb = nullptr;
        uint32_t na = 0, nb = 0;
        d_.read_chapters(fa.source(), nullptr, &ca, &na);
        d_.read_chapters(fb.source(), nullptr, &cb, &nb);
        // The sample stores three chapter records, but the middle one is nested, so two remain at
        // the top.
        EXPECT_EQ(na, 2u);
        ASSERT_EQ(nb, 1u);
        EXPECT_STREQ(cb[0].title, "Other");
        // This frees titles and nested arrays but not the top-level array, which is released
        // separately afterwards.
        freeallbookchapter(ca, na);
        freeallbookchapter(cb, nb);
        memory.release(ca);
        memory.release(cb);
    }
}

// ---- Chapter tree ---------------------------------------------------------------------------

// The tree as text: "title(child,child)" for each top-level chapter, comma-separated.
std::string Shape(const BookChapter* chapters, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        if (i) out += ",";
        out += Text(chapters[i].title);
        if (chapters[i].child_count) {
            // Besides building the text, the helper checks that a chapter's child pointer is null
            // exactly when its child count is 0.
            EXPECT_NE(chapters[i].children, nullptr);
            out += "(" + Shape(chapters[i].children, chapters[i].child_count) + ")";
        } else {
            EXPECT_EQ(chapters[i].children, nullptr);
        }
    }
    return out;
}

TEST_F(BookTest, ChapterTreeFromLevels) {
    struct Case {
        const char* name;
        std::vector<uint8_t> levels;
        const char* shape;
    };
    // Letters name the records in file order. In the first case a is at level 0, b and c at level
    // 1 go under it, d is at level 0 again, e goes under d and f under e. In "jump by two", b at
    // level 2 finds no level 1 and hangs on a, and so does c.
    const Case cases[] = {
        {"nested", {0, 1, 1, 0, 1, 2}, "a(b,c),d(e(f))"},
        {"flat", {0, 0, 0}, "a,b,c"},
        {"deep then back to top", {0, 1, 2, 3, 0}, "a(b(c(d))),e"},
        // Levels that jump attach to the nearest existing ancestor.
        {"jump by two", {0, 2, 1}, "a(b,c)"},
        {"first entry below the top", {2, 0, 1}, "a,b(c)"},
        {"jump inside a subtree", {0, 1, 3, 2, 1}, "a(b(c,d),e)"},
        {"highest level", {0, 255, 254}, "a(b,c)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer::Book book;
        for (size_t i = 0; i < c.levels.size(); ++i)
            book.chapters.push_back({uint16_t(i + 1), c.levels[i], std::string(1, char('a' + i))});
        MemoryStream file(writer::WriteBook(book));
        BookChapter* chapters = nullptr;
        uint32_t count = 0;
        d_.read_chapters(file.source(), nullptr, &chapters, &count);
        EXPECT_EQ(Shape(chapters, count), c.shape);
        freeallbookchapter(chapters, count);
        memory.release(chapters);
    }
}

TEST_F(BookTest, ChapterRecordsKeepPageLevelAndOwnBlocks) {
    writer::Book book;
    book.chapters = {{1, 0, "同名"}, {4, 1, "小节"}, {9, 0, "同名"}};
    MemoryStream file(writer::WriteBook(book));
    BookChapter* chapters = nullptr;
    uint32_t count = 0;
    d_.read_chapters(file.source(), nullptr, &chapters, &count);
    ASSERT_EQ(count, 2u);
    // The block has exactly the size of two records, so the array holds no spare room and no
    // flattened children.
    EXPECT_EQ(CountingAllocator::block_size(chapters), int64_t(2 * sizeof(BookChapter)));
    EXPECT_STREQ(chapters[0].title, "同名");
    EXPECT_STREQ(chapters[1].title, "同名");
    // Equal titles still get separate blocks; sharing one would make freeing the tree release it
    // twice.
    EXPECT_NE(chapters[0].title, chapters[1].title);
    // The sizeof of the literal includes the NUL, so the title block must be exactly text plus
    // terminator.
    EXPECT_EQ(CountingAllocator::block_size(chapters[0].title), int64_t(sizeof("同名")));
    EXPECT_EQ(chapters[0].page, 1);
    EXPECT_EQ(chapters[1].page, 9);
    ASSERT_EQ(chapters[0].child_count, 1u);
    EXPECT_EQ(CountingAllocator::block_size(chapters[0].children), int64_t(sizeof(BookChapter)));
    EXPECT_EQ(chapters[0].children[0].page, 4);
    EXPECT_EQ(chapters[0].children[0].level, 1);
    EXPECT_STREQ(chapters[0].children[0].title, "小节");

    // Releasing the nested parts leaves the top-level array with null pointers.
    freeallbookchapter(chapters, count);
    // What is left is the top-level array, since the titles and the child array have been
    // released.
    EXPECT_EQ(CountingAllocator::live_blocks(), 1);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(chapters[i].title, nullptr);
        EXPECT_EQ(chapters[i].children, nullptr);
    }
    // A count of 0 must leave the array alone, even though it is not null.
    freeallbookchapter(chapters, 0);
    EXPECT_EQ(CountingAllocator::live_blocks(), 1);
    memory.release(chapters);
}

TEST_F(BookTest, NoChaptersIsANullArray) {
    writer::Book book;
    MemoryStream file(writer::WriteBook(book));
    // A stale pointer and a count of 5 prove that an empty chapter list overwrites both outputs.
    BookChapter* chapters = reinterpret_cast<BookChapter*>(&book);
    uint32_t count = 5;
    d_.read_chapters(file.source(), nullptr, &chapters, &count);
    EXPECT_EQ(chapters, nullptr);
    EXPECT_EQ(count, 0u);
}

// Combines the widest and the deepest case: 10000 top-level chapters, with a chain of levels 1 to
// 255 under the last one. Building and freeing must both cope with it.
TEST_F(BookTest, TenThousandSiblingsAndTheDeepestPath) {
    writer::Book book;
    for (int i = 0; i < 10000; ++i) book.chapters.push_back({1, 0, std::to_string(i)});
    for (int level = 1; level < 256; ++level)
        book.chapters.push_back({2, uint8_t(level), "d" + std::to_string(level)});
    MemoryStream file(writer::WriteBook(book));
    BookChapter* chapters = nullptr;
    uint32_t count = 0;
    d_.read_chapters(file.source(), nullptr, &chapters, &count);
    ASSERT_EQ(count, 10000u);
    EXPECT_STREQ(chapters[9999].title, "9999");
    const BookChapter* node = &chapters[9999];
    int depth = 0;
    // Follows the single-child chain down from the last sibling. One step per level gives 255, the
    // most an 8-bit level allows.
    while (node->child_count) {
        ASSERT_EQ(node->child_count, 1u);
        node = &node->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 255);
    EXPECT_STREQ(node->title, "d255");
    freeallbookchapter(chapters, count);
    memory.release(chapters);
}

// ---- Styles ---------------------------------------------------------------------------------

TEST_F(BookTest, StylesInFileOrder) {
    writer::Book book = SampleBook();
    // A third style with an empty font name, which must come back as an empty text and not as
    // null.
    book.styles.push_back({7, 0xffffff, false, ""});
    MemoryStream file(writer::WriteBook(book));
    BookStyle* styles = nullptr;
    uint16_t count = 0;
    d_.read_styles(file.source(), nullptr, &styles, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(styles[0].size, 12);
    EXPECT_EQ(styles[0].colour, 0x336699u);
    EXPECT_EQ(styles[0].italic, 1);
    // The prefix before the plus sign is kept as stored; the decoder does not trim font names.
    EXPECT_STREQ(styles[0].font_name, "ABCDEF+宋体");
    EXPECT_EQ(styles[1].colour, 0u);
    EXPECT_EQ(styles[1].italic, 0);
    EXPECT_STREQ(styles[1].font_name, "Arial");
    EXPECT_EQ(styles[2].colour, 0xffffffu);
    EXPECT_STREQ(styles[2].font_name, "");
    freeallstyle(styles, count);
    // Freeing clears the name pointers, while the array of styles stays allocated until it is
    // released below.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(styles[i].font_name, nullptr);
    EXPECT_EQ(CountingAllocator::live_blocks(), 1);
    // With a count of 0 the call must do nothing; the array itself is still live at this point.
    freeallstyle(styles, 0);
    memory.release(styles);
}

// ---- Pages ----------------------------------------------------------------------------------

TEST_F(BookTest, PageSegmentsAndFragments) {
    MemoryStream file(writer::WriteBook(SampleBook()));
    BookPage page{};
    d_.read_page(file.source(), nullptr, 1, &page);
    EXPECT_EQ(page.page_number, 1);
    ASSERT_EQ(page.segment_count, 2);
    const BookSegment& first = page.segments[0];
    ASSERT_EQ(first.fragment_count, 2);
    // A non-zero type marks a text fragment and 0 an image, as the second segment shows.
    EXPECT_NE(first.fragments[0].type, 0);
    EXPECT_EQ(first.fragments[0].index, 0);
    EXPECT_STREQ(first.fragments[0].text, "这是第一页。");
    EXPECT_EQ(first.fragments[1].index, 1);
    EXPECT_STREQ(first.fragments[1].text, "Latin text");
    const BookSegment& second = page.segments[1];
    ASSERT_EQ(second.fragment_count, 1);
    EXPECT_EQ(second.fragments[0].type, 0);
    EXPECT_EQ(second.fragments[0].index, 1);
    EXPECT_EQ(second.fragments[0].width, 640u);
    EXPECT_EQ(second.fragments[0].height, 480u);

    // Frees one segment early, so that freepage must then handle a page in which a segment has
    // already lost its fragments.
    freesegment(&page.segments[0]);
    EXPECT_EQ(page.segments[0].fragments, nullptr);
    freepage(&page);
    EXPECT_EQ(page.segments, nullptr);

    // The same storage serves the next page; an empty page has no segments.
    d_.read_page(file.source(), nullptr, 3, &page);
    EXPECT_EQ(page.page_number, 3);
    EXPECT_EQ(page.segment_count, 0);
    EXPECT_EQ(page.segments, nullptr);
    freepage(&page);
}

TEST_F(BookTest, FreeFragmentReleasesTextOnly) {
    MemoryStream file(writer::WriteBook(SampleBook()));
    BookPage page{};
    d_.read_page(file.source(), nullptr, 1, &page);
    // Taken as a baseline because the number of blocks a page needs is not the point here, just
    // how it changes.
    int64_t before = CountingAllocator::live_blocks();
    freefragment(&page.segments[1].fragments[0]);  // image: nothing to release
    EXPECT_EQ(CountingAllocator::live_blocks(), before);
    // Exactly one block goes, the text; the fragment stays in its segment's array until freepage.
    freefragment(&page.segments[0].fragments[0]);
    EXPECT_EQ(page.segments[0].fragments[0].text, nullptr);
    EXPECT_EQ(CountingAllocator::live_blocks(), before - 1);
    // Must skip the text that has already been freed and release the rest, or TearDown would
    // report a leak.
    freepage(&page);
}

// ---- Damaged files --------------------------------------------------------------------------

enum Part { kCover, kChapters, kStyles, kPage1, kPage2, kImage0, kImage1, kPageCount };

// One damaged file and the parts expected to come back empty. Parts not listed must still read as
// non-empty, so an entry states both what breaks and what survives.
struct DamageCase {
    const char* name;
    std::function<Bytes()> file;
    std::vector<Part> empty;  // results that must come back empty
};

// Offsets of the sample book's sections.
std::vector<writer::IndexEntry> SampleLayout() {
    std::vector<writer::IndexEntry> layout;
    writer::WriteBook(SampleBook(), &layout);
    return layout;
}

Bytes Sample() { return writer::WriteBook(SampleBook()); }

// The sample with the index entry at `position` replaced.
Bytes WithEntry(int position, uint32_t offset, uint32_t size) {
    // The section index starts at byte 4 with 9 bytes per entry: one byte, then the offset and the
    // size, 32 bits each. For position 3 the entry begins at byte 31, its offset at 32 and its
    // size at 36.
    Bytes b = Sample();
    writer::PatchU32(b, 4 + 9 * position + 1, offset);
    writer::PatchU32(b, 4 + 9 * position + 5, size);
    return b;
}

// The sample with one of its sections replaced by other bytes.
Bytes WithSection(int position, Bytes bytes) {
    // The container is written afresh around the new bytes, so just the section's contents are
    // damaged and not the index. First word and flags become 0, which these cases do not look at.
    std::vector<writer::Section> sections = writer::BookSections(SampleBook());
    sections[position].bytes = std::move(bytes);
    return writer::WriteContainer(0, 0, sections);
}

// The sample with page 1's blob replaced.
Bytes WithPage1Blob(Bytes blob) {
    // Builds the page section again from compressed pages, with the given bytes taking the place
    // of the first blob. Pages 2 and 3 stay readable.
    writer::Book book = SampleBook();
    std::vector<Bytes> blobs;
    for (const auto& p : book.pages) blobs.push_back(writer::Compress(writer::EncodePage(p)));
    blobs[0] = std::move(blob);
    return WithSection(3, writer::PageSection(blobs));
}

Bytes Cut(Bytes b, size_t keep) {
    // Callers pass a length below the current size; a larger one would pad with zeros instead of
    // cutting.
    b.resize(keep);
    return b;
}

std::vector<DamageCase> DamageCases() {
    const auto layout = SampleLayout();
    // Cuts and patches aim at these offsets. With three pages the page index takes 2 + 24 bytes,
    // so a cut right after it keeps the page count but loses every blob. With two images the image
    // index takes 18 bytes, so a cut at 20 leaves two bytes of the first image.
    const uint32_t pages_at = layout[3].offset, images_at = layout[4].offset;
    const std::vector<Part> all = {kCover, kChapters, kStyles, kPage1,
                                   kPage2, kImage0,   kImage1, kPageCount};
    // The uncompressed record of page 1, which some cases cut before compressing. Such a blob
    // inflates correctly and fails only when the record is decoded.
    Bytes page1 = writer::EncodePage(SampleBook().pages[0]);
    std::vector<DamageCase> cases = {
        {"empty file", [] { return Bytes{}; }, all},
        {"four sections",
         [] {
             auto s = writer::BookSections(SampleBook());
             // Drops the image section. A container with fewer than five sections is refused as a
             // whole, so even the cover must come back empty.
             s.pop_back();
             return writer::WriteContainer(0, 0, s);
         },
         all},
        {"index cut short", [] { return Cut(Sample(), 4 + 9 * 3); }, all},
        {"file cut inside the images",
         [=] { return Cut(Sample(), images_at + 20); },
         {kImage0, kImage1}},
        {"file cut after the page index",
         [=] { return Cut(Sample(), pages_at + 2 + 24); },
         {kPage1, kPage2, kImage0, kImage1}},
        {"cover past the end", [] { return WithEntry(0, 1u << 30, 10); }, {kCover}},
        {"cover offset above 2 GB", [] { return WithEntry(0, 0x80000010u, 10); }, {kCover}},
        {"cover size past the end",
         [=] { return WithEntry(0, layout[0].offset, 1u << 30); },
         {kCover}},
        {"cover size above 2 GB",
         [=] { return WithEntry(0, layout[0].offset, 1u << 31); },
         {kCover}},
        {"cover size 4 GB - 1",
         [=] { return WithEntry(0, layout[0].offset, 0xffffffffu); },
         {kCover}},
        {"chapters not zlib", [] { return WithSection(1, Bytes(40, 'x')); }, {kChapters}},
        {"chapters zlib cut short",
         [] {
             auto z = writer::Compress(writer::EncodeChapters(SampleBook().chapters));
             // A zlib stream ends in a four-byte checksum, so removing five bytes also takes away
             // the last byte of compressed data.
             return WithSection(1, Cut(z, z.size() - 5));
         },
         {kChapters}},
        {"chapter count beyond the payload",
         [] {
             auto p = writer::EncodeChapters(SampleBook().chapters);
             // The chapter count is the first 32 bits of the payload. The value is far beyond what
             // the bytes could hold and must not lead to a huge allocation.
             writer::PatchU32(p, 0, 0xffffffffu);
             return WithSection(1, writer::Compress(p));
         },
         {kChapters}},
        {"chapter list ends inside a title",
         [] {
             auto p = writer::EncodeChapters({{1, 0, "a"}, {2, 0, "bcdefghijklmnop"}});
             // The first chapter is complete and just the second is cut, yet the result must be
             // empty: a partial list is not acceptable.
             return WithSection(1, writer::Compress(Cut(p, p.size() - 1)));
         },
         {kChapters}},
        {"zero-length chapter section", [] { return WithSection(1, {}); }, {kChapters}},
        {"styles with a bad checksum",
         [] {
             auto z = writer::Compress(writer::EncodeStyles(SampleBook().styles));
             // Changes the last byte of the zlib checksum. The data still inflates completely, so
             // this fails only if the checksum is verified.
             z.back() ^= 0x55;
             return WithSection(2, z);
         },
         {kStyles}},
        {"style count beyond the payload",
         [] {
             auto p = writer::EncodeStyles(SampleBook().styles);
             // Sets both bytes of the 16-bit style count, which makes it 65535.
             p[0] = p[1] = 0xff;
             return WithSection(2, writer::Compress(p));
         },
         {kStyles}},
        {"style table ends inside a font name",
         [] {
             auto p = writer::EncodeStyles(SampleBook().styles);
             return WithSection(2, writer::Compress(Cut(p, p.size() - 2)));
         },
         {kStyles}},
        {"style table of two bytes",
         [] {
             // A count of one style with no record behind it.
             return WithSection(2, writer::Compress({1, 0}));
         },
         {kStyles}},
        {"page section past the end",
         [] { return WithEntry(3, 1u << 30, 0); },
         {kPage1, kPage2, kPageCount}},
        {"page blob offset past the end",
         [=] {
             Bytes b = Sample();
             // The patched field is the offset in page 1's entry, right after the page count. Page
             // 2 has its own entry and must still read.
             writer::PatchU32(b, pages_at + 2, 0x7ffffff0u);
             return b;
         },
         {kPage1}},
        {"page blob size past the end",
         [=] {
             Bytes b = Sample();
             // Skips the count, page 1's 8-byte entry and page 2's offset to reach page 2's size.
             writer::PatchU32(b, pages_at + 2 + 8 + 4, 0x40000000u);
             return b;
         },
         {kPage2}},
        {"page blob not zlib", [] { return WithPage1Blob(Bytes(30, 0x42)); }, {kPage1}},
        {"page blob empty", [] { return WithPage1Blob({}); }, {kPage1}},
        {"page record cut inside a text",
         [=] { return WithPage1Blob(writer::Compress(Cut(page1, 12))); },
         {kPage1}},
        {"page record cut inside an image fragment",
         [=] { return WithPage1Blob(writer::Compress(Cut(page1, page1.size() - 3))); },
         {kPage1}},
        {"segment and fragment counts beyond the payload",
         [] {
             // Both the segment count and the first fragment count read as 65535, with just four
             // bytes after them.
             return WithPage1Blob(writer::Compress({0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}));
         },
         {kPage1}},
        {"fragment count beyond the payload",
         [] {
             // One segment that claims 65535 fragments, followed by the bytes of a single short
             // text fragment. Having decoded one good fragment must not make the page count as
             // readable.
             return WithPage1Blob(writer::Compress({1, 0, 0xff, 0xff, 1, 0, 0, 'a', 0}));
         },
         {kPage1}},
        {"image blob past the end",
         [=] {
             Bytes b = Sample();
             // This is the size field in image 1's entry, so image 0 must be unaffected.
             writer::PatchU32(b, images_at + 2 + 8 + 4, 0x7fffffffu);
             return b;
         },
         {kImage1}},
        {"image section past the end",
         [] { return WithEntry(4, 0x7ffffff0u, 0); },
         {kImage0, kImage1}},
    };
    return cases;
}

// Reads one part and tells whether it came back empty in the exact form the decoders promise: null
// pointer and zero count or length. Whatever was read is freed before returning, so the caller can
// check for leaks right after.
bool IsEmpty(const BookDecoders& d, StreamSource* s, Part part) {
    uint8_t* bytes = nullptr;
    // A start value that is not 0, like the counts of 1 below, so an output the decoder leaves
    // unwritten does not pass for empty.
    int32_t length = -1;
    switch (part) {
        case kCover:
            d.read_cover(s, nullptr, &bytes, &length);
            break;
        case kImage0:
        case kImage1:
            d.read_image(s, nullptr, part == kImage0 ? 0 : 1, &bytes, &length);
            break;
        case kChapters: {
            BookChapter* chapters = nullptr;
            uint32_t count = 1;
            d.read_chapters(s, nullptr, &chapters, &count);
            bool empty = chapters == nullptr && count == 0;
            freeallbookchapter(chapters, count);
            if (chapters) memory.release(chapters);
            return empty;
        }
        case kStyles: {
            BookStyle* styles = nullptr;
            uint16_t count = 1;
            d.read_styles(s, nullptr, &styles, &count);
            bool empty = styles == nullptr && count == 0;
            freeallstyle(styles, count);
            if (styles) memory.release(styles);
            return empty;
        }
        case kPage1:
        case kPage2: {
            BookPage page{};
            uint16_t n = part == kPage1 ? 1 : 2;
            d.read_page(s, nullptr, n, &page);
            // An unreadable page must still carry the number that was asked for.
            bool empty =
                page.segment_count == 0 && page.segments == nullptr && page.page_number == n;
            freepage(&page);
            return empty;
        }
        case kPageCount: {
            uint16_t count = 1;
            d.read_page_count(s, nullptr, &count);
            return count == 0;
        }
    }
    // Reached by the cover and image cases, which share the byte buffer; the other cases return on
    // their own.
    bool empty = bytes == nullptr && length == 0;
    if (bytes) memory.release(bytes);
    return empty;
}

TEST_F(BookTest, DamagedFilesGiveEmptyResultsAndTheRestStillReads) {
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.name);
        MemoryStream file(c.file());
        for (Part part :
             {kCover, kChapters, kStyles, kPage1, kPage2, kImage0, kImage1, kPageCount}) {
            // Checks both directions: listed parts must be empty and all others must not, so
            // damage in one section may not spread to another.
            bool expected = std::find(c.empty.begin(), c.empty.end(), part) != c.empty.end();
            bool empty = IsEmpty(d_, file.source(), part);
            if (expected)
                EXPECT_TRUE(empty) << "part " << part;
            else
                EXPECT_FALSE(empty) << "part " << part;
        }
        // The XHTML form survives as well.
        char* text = nullptr;
        int32_t length = 0;
        // Just survival and memory are checked here. The text may or may not be produced,
        // depending on the damage, and its content is not compared.
        d_.read_page_xhtml(file.source(), nullptr, 1, "i", nullptr, &text, &length);
        if (text) memory.release(text);
        // Checked after each file and not just in TearDown, so a leak is reported under the name
        // of the case that caused it.
        EXPECT_EQ(CountingAllocator::live_blocks(), 0);
    }
}

// Large blobs are read in growing steps: a stored size far past the end of the file costs no
// more memory than the bytes that are there.
TEST_F(BookTest, LargeBlobsAndSizesPastTheEnd) {
    writer::Book book = SampleBook();
    // Large enough that the blob needs several growing steps, and its contents must still arrive
    // complete.
    book.images[1] = Png(3, 300000);
    std::vector<writer::IndexEntry> layout;
    Bytes bytes = writer::WriteBook(book, &layout);
    {
        MemoryStream file(bytes);
        EXPECT_FALSE(IsEmpty(d_, file.source(), kImage1));
        uint8_t* image = nullptr;
        int32_t length = 0;
        d_.read_image(file.source(), nullptr, 1, &image, &length);
        EXPECT_EQ(Bytes(image, image + length), book.images[1]);
        memory.release(image);
    }
    // Patches image 1's stored size to almost 2 GB. It still fits a signed 32-bit length, so a
    // sign check alone would not reject it.
    writer::PatchU32(bytes, layout[4].offset + 2 + 8 + 4, 0x7fff0000u);
    MemoryStream file(bytes);
    EXPECT_TRUE(IsEmpty(d_, file.source(), kImage1));
    // The file is a little over 300000 bytes, so no single request may reach twice that, although
    // the entry claims about 2 GB.
    EXPECT_LT(CountingAllocator::largest_request(), int64_t(2 * bytes.size()));
}

// A read that delivers fewer bytes than asked is the data ending there.
TEST_F(BookTest, ShortReadsEndTheData) {
    // With a smaller limit the read of the section index would itself come up short, and every
    // part would be empty.
    const int32_t max_read = 45;  // exactly the five index entries
    writer::Book book = SampleBook();
    MemoryStream file(writer::WriteBook(book), max_read);
    // A blob can be read if it fits one read of 45 bytes. The 300-byte cover and the 100-byte
    // image do not, so both must be empty.
    auto fits = [&](size_t stored) { return stored <= size_t(max_read); };
    EXPECT_EQ(IsEmpty(d_, file.source(), kCover), !fits(book.cover.size()));
    EXPECT_EQ(IsEmpty(d_, file.source(), kImage0), !fits(book.images[0].size()));
    for (Part part : {kPage1, kPage2}) {
        const auto& p = book.pages[part == kPage1 ? 0 : 1];
        // The compressed size decides for pages, so it is computed here; a fixed expectation would
        // depend on how well zlib packs them.
        EXPECT_EQ(IsEmpty(d_, file.source(), part),
                  !fits(writer::Compress(writer::EncodePage(p)).size()));
    }
    EXPECT_FALSE(IsEmpty(d_, file.source(), kPageCount));
}

TEST_F(BookTest, PageAndImageNumbersOutOfRange) {
    MemoryStream file(writer::WriteBook(SampleBook()));
    // Pages count from 1 and the sample has three, so 0 and 4 lie just outside the range. The
    // requested number is still stored in the page.
    for (uint16_t n : {0, 4, 5, 0xffff}) {
        SCOPED_TRACE(n);
        BookPage page{};
        d_.read_page(file.source(), nullptr, n, &page);
        EXPECT_EQ(page.page_number, n);
        EXPECT_EQ(page.segment_count, 0);
        EXPECT_EQ(page.segments, nullptr);
    }
    // Images count from 0 and the sample has two, so 2 is the first index out of range.
    for (uint16_t i : {2, 3, 1000, 0xffff}) {
        SCOPED_TRACE(i);
        uint8_t* bytes = nullptr;
        int32_t length = -1;
        d_.read_image(file.source(), nullptr, i, &bytes, &length);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(length, 0);
    }
    // Entries past the indexes that look like real ones: a page index followed by a second
    // entry pointing at page 1's blob, an image whose first bytes read as an entry.
    {
        std::vector<writer::Section> sections = writer::BookSections(SampleBook());
        Bytes blob = writer::Compress(writer::EncodePage(SampleBook().pages[0]));
        Bytes pages;
        // The count says one page although two entries follow. Page 2 must be refused because of
        // the count, even though its entry is usable.
        writer::PutU16(pages, 1);
        for (int i = 0; i < 2; ++i) {
            // Offsets are relative to the section: the 2-byte count and two 8-byte entries put the
            // blob at 18. Both entries point to it.
            writer::PutU32(pages, 18);
            writer::PutU32(pages, uint32_t(blob.size()));
        }
        pages.insert(pages.end(), blob.begin(), blob.end());
        sections[3].bytes = pages;
        Bytes image;
        // With one image the index takes 10 bytes, so this image starts where a second entry would
        // be. Its own bytes read as offset 10 and size 8, which describes the image itself, so a
        // reader that ignored the count would return it as image 1.
        writer::PutU32(image, 10);
        writer::PutU32(image, 8);
        sections[4].bytes = writer::ImageSection({image});
        MemoryStream ghost(writer::WriteContainer(0, 0, sections));
        BookPage page{};
        d_.read_page(ghost.source(), nullptr, 1, &page);
        EXPECT_EQ(page.segment_count, 2);
        freepage(&page);
        d_.read_page(ghost.source(), nullptr, 2, &page);
        EXPECT_EQ(page.segment_count, 0);
        freepage(&page);
        uint8_t* bytes = nullptr;
        int32_t length = -1;
        d_.read_image(ghost.source(), nullptr, 0, &bytes, &length);
        EXPECT_EQ(length, 8);
        memory.release(bytes);
        // The pointer still holds the released block and the length is 8, so null and 0 show that
        // both were overwritten.
        d_.read_image(ghost.source(), nullptr, 1, &bytes, &length);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(length, 0);
    }
    // A book without images.
    writer::Book book = SampleBook();
    // With no images even index 0 is out of range and must give the same empty result.
    book.images.clear();
    MemoryStream bare(writer::WriteBook(book));
    uint8_t* bytes = nullptr;
    int32_t length = -1;
    d_.read_image(bare.source(), nullptr, 0, &bytes, &length);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace tomelo
