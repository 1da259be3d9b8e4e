/*
 * Checks that the shelf, bookmark and note decoders turn zlib-compressed records into
 * heap-allocated lists, and that the matching free routines give the blocks back. Sample items
 * pass through the payload writer into a MemoryStream; the Decode helpers run the library on it,
 * copy the list into structs that own their strings, free it and return the copy. Each test sets
 * up a CountingAllocator before it decodes, since the leak checks see only blocks requested
 * through its hooks. Later tests feed damaged bytes and streams with an odd read_at.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload_writer.h"
#include "records.h"
#include "test_host.h"
#include "tomelodll.h"

namespace {

using tomelo::test::CountingAllocator;
using tomelo::test::MemoryStream;
namespace w = tomelo::writer;

const MarkFields kFields = {"00-1A-2B-3C-4D-5E", "42", "111", "7"};

// Copies of a decoded list, taken before it is freed.
struct ShelfCopy {
    uint16_t head = 0;
    uint32_t count = 0;
    // Keeps a null entry array apart from an allocated one with no entries; count is 0 in both
    // cases, so items alone could not tell them apart.
    bool has_entries = false;
    std::vector<w::ShelfItem> items;
};

// max_read caps the bytes one read may return, and 0 means no cap. The list is freed before
// returning, so a caller can check for leaks straight afterwards.
ShelfCopy DecodeShelf(std::vector<uint8_t> bytes, int32_t max_read = 0) {
    MemoryStream stream(std::move(bytes), max_read);
    ShelfList list;
    EXPECT_EQ(bookshelfstruct(stream.source(), &kFields, &list), 0);
    // The record decoders only read; closing the stream is left to their caller.
    EXPECT_EQ(stream.close_calls(), 0);
    ShelfCopy copy{list.head, list.count, list.entries != nullptr, {}};
    for (uint32_t i = 0; list.entries && i < list.count; ++i) {
        const ShelfEntry& e = list.entries[i];
        // Building a ShelfItem copies the three texts into strings, which is what lets them
        // outlive the free below.
        copy.items.push_back({e.bookid, e.pages, e.kind, e.title, e.author, e.category});
    }
    freebookshelfstruct(&list);
    return copy;
}

struct MarkCopy {
    uint16_t head = 0;
    uint32_t count = 0;
    bool has_entries = false;
    std::vector<w::MarkItem> items;
};

MarkCopy DecodeMarks(std::vector<uint8_t> bytes, bool notes, int32_t max_read = 0) {
    MemoryStream stream(std::move(bytes), max_read);
    MarkList list;
    // Both decoders fill the same MarkList type, so one helper serves both and the flag picks the
    // pair of decode and free functions.
    EXPECT_EQ((notes ? booknotestruct : bookmarkstruct)(stream.source(), &kFields, &list), 0);
    EXPECT_EQ(stream.close_calls(), 0);
    MarkCopy copy{list.head, list.count, list.entries != nullptr, {}};
    for (uint32_t i = 0; list.entries && i < list.count; ++i) {
        copy.items.push_back({list.entries[i].page, list.entries[i].text});
    }
    (notes ? freebooknotestruct : freebookmarkstruct)(&list);
    return copy;
}

void ExpectSameShelf(const std::vector<w::ShelfItem>& a, const std::vector<w::ShelfItem>& b) {
    // Stops here on a size mismatch, because the loop indexes b by the length of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].bookid, b[i].bookid);
        EXPECT_EQ(a[i].pages, b[i].pages);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].title, b[i].title);
        EXPECT_EQ(a[i].author, b[i].author);
        EXPECT_EQ(a[i].category, b[i].category);
    }
}

TEST(ShelfRecords, DecodesEveryEntryWithItsTextsAndFreesThemAll) {
    CountingAllocator allocator;
    const std::vector<w::ShelfItem> items = {
        {1001, 320, 1, "三体", "刘慈欣", "科幻"},
        {0xFFFFFFFF, 0xFFFF, 8, "A Title", "An Author", "Fiction"},
        {7, 0, 2, "", "", ""},
    };
    // Read whole and in short reads of 7 bytes: the read loop must gather every piece.
    for (int32_t max_read : {0, 7}) {
        // 0xBEEF has two different bytes, so a head read in the wrong byte order would not compare
        // equal.
        ShelfCopy copy = DecodeShelf(w::ShelfPayload(0xBEEF, items), max_read);
        EXPECT_EQ(copy.head, 0xBEEF);
        EXPECT_EQ(copy.count, 3u);
        ExpectSameShelf(copy.items, items);
    }
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

TEST(ShelfRecords, EmptyTextsAreOneByteBlocksAndFreeingClearsEveryPointer) {
    CountingAllocator allocator;
    const std::vector<uint8_t> records = w::ShelfRecords(1, {{5, 6, 4, "", "", ""}});
    // Pins the layout: 6 bytes for head and count, 7 fixed bytes for the entry, and one NUL for
    // each of the three empty texts, 16 in all.
    ASSERT_EQ(records.size(), 6u + 7 + 3);
    MemoryStream stream(w::ZlibStream(records));
    ShelfList list;
    bookshelfstruct(stream.source(), &kFields, &list);
    ASSERT_EQ(list.count, 1u);
    ShelfEntry& e = list.entries[0];
    for (char* text : {e.title, e.author, e.category}) {
        // block_size knows only the start addresses of blocks, so this also proves that each text
        // has a block of its own; a pointer into a shared buffer would give -1.
        EXPECT_EQ(CountingAllocator::block_size(text), 1);
        EXPECT_EQ(text[0], '\0');
    }
    freebookshelfstruct(&list);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(list.count, 1u);  // count and head stay as they were
    EXPECT_EQ(list.head, 1);
    // count is still 1 here, so the free routine has to go by the null entries pointer and not by
    // the count.
    freebookshelfstruct(&list);  // a second free releases nothing
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

// A valid count of zero differs from damaged input: the entry array is still allocated and must be
// freed, whereas a damaged payload leaves entries null.
TEST(ShelfRecords, CountZeroGivesAnEmptyArrayThatFreeReleases) {
    CountingAllocator allocator;
    MemoryStream stream(w::ShelfPayload(9, {}));
    ShelfList list;
    bookshelfstruct(stream.source(), &kFields, &list);
    EXPECT_EQ(list.head, 9);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(CountingAllocator::live_blocks(), 1);  // only the (empty) entry array
    freebookshelfstruct(&list);
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

TEST(MarkRecords, BookmarksAndNotesDecodeTheSameLayout) {
    CountingAllocator allocator;
    const std::vector<w::MarkItem> items = {{1, "第一章 开始"}, {65535, ""}, {12, "note"}};
    for (bool notes : {false, true}) {
        // Reads of at most 5 bytes make the payload arrive in pieces for both decoders.
        MarkCopy copy = DecodeMarks(w::MarkPayload(0x0102, items), notes, 5);
        EXPECT_EQ(copy.head, 0x0102);
        ASSERT_EQ(copy.count, 3u);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(copy.items[i].page, items[i].page);
            EXPECT_EQ(copy.items[i].text, items[i].text);
        }
    }
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

TEST(MarkRecords, FullSixteenBitCount) {
    CountingAllocator allocator;
    // 65535 is the largest count a 16-bit field can hold. The last item has index 65534, hence the
    // page and text expected below.
    std::vector<w::MarkItem> items(65535);
    for (size_t i = 0; i < items.size(); ++i) items[i] = {uint16_t(i), std::to_string(i)};
    MarkCopy copy = DecodeMarks(w::MarkPayload(0, items), false);
    ASSERT_EQ(copy.count, 65535u);
    EXPECT_EQ(copy.items.back().page, 65534);
    EXPECT_EQ(copy.items.back().text, "65534");
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

TEST(MarkRecords, OneRoutineUnderTwoNamesFreesTwiceSafely) {
    EXPECT_EQ(reinterpret_cast<void*>(&freebooknotestruct),
              reinterpret_cast<void*>(&freebookmarkstruct));
    CountingAllocator allocator;
    MemoryStream stream(w::MarkPayload(0, {{3, "x"}}));
    MarkList list;
    booknotestruct(stream.source(), &kFields, &list);
    freebooknotestruct(&list);
    EXPECT_EQ(list.entries, nullptr);
    freebookmarkstruct(&list);
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

// Damaged payloads, as from a cut download or a truncated cache file. Whatever the bytes, the
// result is an empty list (count 0, no entries) and nothing leaks.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
    // drop must not exceed the size, or the unsigned subtraction wraps to a huge length.
    bytes.resize(bytes.size() - drop);
    return bytes;
}

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    // Overwrites in place and keeps the length, so at plus the size of with must stay within
    // bytes.
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
}

TEST(DamagedPayloads, YieldEmptyLists) {
    CountingAllocator allocator;
    const std::vector<w::ShelfItem> shelf = {{1, 2, 1, "t", "a", "c"}, {3, 4, 2, "u", "b", "d"}};
    const std::vector<uint8_t> shelf_raw = w::ShelfRecords(5, shelf);
    const std::vector<w::MarkItem> marks = {{1, "one"}, {2, "two"}};
    const std::vector<uint8_t> marks_raw = w::MarkRecords(5, marks);

    // Cutting 3 bytes from the shelf records leaves the last entry's texts as u, NUL, b: the
    // author loses its terminator and the category is gone. Patching offset 2, just after the
    // two-byte head, changes the low byte of the count from 2 to 3 while only two entries follow.
    const struct {
        const char* name;
        std::vector<uint8_t> shelf;
        std::vector<uint8_t> marks;
    } cases[] = {
        {"empty stream", {}, {}},
        {"not zlib", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"zlib stream cut short", Cut(w::ZlibStream(shelf_raw), 6),
         Cut(w::ZlibStream(marks_raw), 6)},
        {"inflates to nothing", w::ZlibStream({}), w::ZlibStream({})},
        {"head only", w::ZlibStream({1, 0}), w::ZlibStream({1, 0})},
        {"ends inside the last entry", w::ZlibStream(Cut(shelf_raw, 3)),
         w::ZlibStream(Cut(marks_raw, 2))},
        {"last text without its NUL", w::ZlibStream(Cut(shelf_raw, 1)),
         w::ZlibStream(Cut(marks_raw, 1))},
        {"count larger than the entries", w::ZlibStream(Patched(shelf_raw, 2, {3})),
         w::ZlibStream(Patched(marks_raw, 2, {3}))},
        {"count of four billion in a few bytes",
         w::ZlibStream({0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         w::ZlibStream({0, 0, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfCopy s = DecodeShelf(c.shelf);
        EXPECT_EQ(s.count, 0u);
        EXPECT_FALSE(s.has_entries);
        for (bool notes : {false, true}) {
            MarkCopy m = DecodeMarks(c.marks, notes);
            EXPECT_EQ(m.count, 0u);
            EXPECT_FALSE(m.has_entries);
        }
        EXPECT_EQ(CountingAllocator::live_blocks(), 0);
        // An entry array sized from the claimed count alone, such as 4294967295 for the shelf,
        // would break this bound; the count has to be checked against the bytes present before
        // allocating.
        EXPECT_LT(CountingAllocator::largest_request(), 4096);
    }
}

TEST(DamagedPayloads, TrailingBytesAfterTheEntriesAreIgnored) {
    CountingAllocator allocator;
    std::vector<uint8_t> raw = w::MarkRecords(0, {{4, "kept"}});
    raw.insert(raw.end(), {9, 9, 9});
    MarkCopy copy = DecodeMarks(w::ZlibStream(raw), false);
    ASSERT_EQ(copy.count, 1u);
    EXPECT_EQ(copy.items[0].text, "kept");
}

// Streams whose read_at misbehaves: one that returns 0 for ever and one that never ends.
struct OddStream {
    bool endless = false;
    int calls = 0;
    static int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
        auto* self = static_cast<OddStream*>(handle);
        ++self->calls;
        if (!self->endless) return 0;
        std::memset(static_cast<uint8_t*>(buffer) + offset, 0x78, size_t(count));
        return count;
    }
    // Only the handle and read_at are filled in, so the code under test must read through read_at
    // alone. The handle is this object, which must outlive the source.
    StreamSource source() { return {this, 0, nullptr, nullptr, ReadAt, nullptr, nullptr}; }
};

TEST(PayloadReading, StopsOnAZeroRead) {
    CountingAllocator allocator;
    OddStream odd{false};
    StreamSource source = odd.source();
    MarkList list;
    bookmarkstruct(&source, &kFields, &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.entries, nullptr);
    // A single call shows that a zero result ends the reading at once instead of being retried.
    EXPECT_EQ(odd.calls, 1);
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

TEST(PayloadReading, GivesUpOnAStreamThatNeverEnds) {
    CountingAllocator allocator;
    OddStream odd{true};
    StreamSource source = odd.source();
    // Starts with a non-null pointer and a length of 1, so the null and 0 expected below can only
    // come from ReadPayload itself.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&odd);
    size_t length = 1;
    const size_t limit = size_t(1) << 20;
    EXPECT_FALSE(tomelo::ReadPayload(&source, limit, &bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    // Growth stops exactly at the limit: the buffer reaches 1048576 bytes and is never asked to go
    // beyond it.
    EXPECT_EQ(CountingAllocator::largest_request(), int64_t(limit));
    EXPECT_LT(odd.calls, 20);  // the buffer doubles: a handful of reads, not one per 128 bytes
    EXPECT_EQ(CountingAllocator::live_blocks(), 0);
}

}  // namespace
