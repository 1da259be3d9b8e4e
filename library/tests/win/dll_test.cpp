// The DLL as the program uses it: loaded at run time, every export found by name, the host's
// allocator installed, a book decoded and a request answered through a fake transport.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "book_writer.h"
#include "payload_writer.h"
#include "tomelodll.h"

namespace {

// Names are looked up exactly as spelled here, since GetProcAddress is case-sensitive; an export
// added to or renamed in the DLL needs its entry changed too.
const char* const kExports[] = {
    "memory",          "bookdownloadstruct",  "freefragment",       "freesegment",
    "freepage",        "freebookchapter",     "freeallbookchapter", "freestyle",
    "freeallstyle",    "regist",              "logout",             "bookshelf",
    "bookdownload",    "bookmark",            "booknote",           "bookshelfstruct",
    "bookmarkstruct",  "booknotestruct",      "freebookshelfstruct", "freebookmarkstruct",
    "freebooknotestruct",
};

// Allocate raises this plain int and Release lowers it, with no locking. It is back at 0 only when
// each block taken through the hook was returned through Release, by the DLL or by the test
// itself.
int live_blocks = 0;
// Never returns null: new throws when it cannot supply the block. The bytes are left
// uninitialised.
void* Allocate(int32_t size) {
    ++live_blocks;
    return new uint8_t[size];
}
// Must stay the array form of delete to match Allocate. The count drops on each call, so releasing
// a block twice or passing null would upset the final balance.
void Release(void* block) {
    --live_blocks;
    delete[] static_cast<uint8_t*>(block);
}

// A read-only stream over bytes in memory, as the program builds over a file or a reply body.
struct Bytes {
    std::vector<uint8_t> data;
    size_t position = 0;
    bool closed = false;
};
// A 0 past the end looks the same as a stored zero byte, and the position then stays where it is.
int32_t ReadByte(void* handle) {
    auto* s = static_cast<Bytes*>(handle);
    return s->position < s->data.size() ? s->data[s->position++] : 0;
}
// The offset is a place in the destination buffer, not in the stream; reading starts at the
// current position. With 10 bytes of data, position 8 and count 5, it copies 2 bytes and returns
// 2, and the next call returns -1.
int32_t ReadAt(void* handle, void* buffer, int32_t offset, int32_t count) {
    auto* s = static_cast<Bytes*>(handle);
    size_t left = s->data.size() - s->position;
    size_t n = std::min<size_t>(left, size_t(count));
    if (n == 0) return -1;
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, s->data.data() + s->position, n);
    s->position += n;
    return int32_t(n);
}
int32_t Read(void* handle, void* buffer, int32_t count) { return ReadAt(handle, buffer, 0, count); }
int32_t Seek(void* handle, int32_t position) {
    static_cast<Bytes*>(handle)->position = size_t(position);
    return position;
}
int32_t Close(void* handle) {
    static_cast<Bytes*>(handle)->closed = true;
    return 0;
}
// The handle is the address of bytes, so that object must outlive the stream and all its copies,
// which share one position and closed flag. The initialisers follow the member order of
// StreamSource.
StreamSource StreamOver(Bytes& bytes, int32_t status = 0) {
    return StreamSource{&bytes, status, ReadByte, Read, ReadAt, Seek, Close};
}

class Dll : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp early, and the test body is then skipped, though TearDown still
    // runs.
    void SetUp() override {
        dll_ = LoadLibraryW(L"tomelodll.dll");
        ASSERT_NE(dll_, nullptr) << "LoadLibrary failed: " << GetLastError();
        // This export is a variable, not a function: the address found is that of the DLL's own
        // HostAllocator. Both hooks are set here, before a test calls an export that allocates.
        auto* hook = static_cast<HostAllocator*>(Find("memory"));
        ASSERT_NE(hook, nullptr);
        hook->allocate = Allocate;
        hook->release = Release;
        live_blocks = 0;
    }
    void TearDown() override {
        // The handle is null when loading failed in SetUp.
        if (dll_) FreeLibrary(dll_);
    }
    void* Find(const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll_, name)); }
    // F is taken on trust by the cast, so it must match the export's real signature; a mismatch
    // shows up only when the pointer is called.
    template <typename F>
    F Export(const char* name) {
        return reinterpret_cast<F>(Find(name));
    }

    HMODULE dll_ = nullptr;
};

TEST_F(Dll, ExportsEveryName) {
    // EXPECT rather than ASSERT, so one run reports each missing name.
    for (const char* name : kExports) EXPECT_NE(Find(name), nullptr) << name;
    // The two note/bookmark release names are one routine.
    EXPECT_EQ(Find("freebooknotestruct"), Find("freebookmarkstruct"));
}

TEST_F(Dll, DecodesABookWithChineseText) {
    namespace w = tomelo::writer;
    w::Book book;
    book.first_word = 0x4254;
    book.cover = {0x89, 'P', 'N', 'G'};
    // The list is flat and the levels 0, 1, 0 carry the nesting: the decoder has to return two
    // top-level chapters, the first with one child.
    book.chapters = {{1, 0, "第一章 开始"}, {1, 1, "Section 1.1"}, {2, 0, "第二章"}};
    book.styles = {{12, 0x336699, true, "ABCDEF+宋体"}};
    book.images = {{1, 2, 3}};
    book.pages.resize(2);
    book.pages[0].segments = {{{w::Fragment::Text(0, "中文 A"), w::Fragment::Image(0, 4, 5)}}};
    book.pages[1].segments = {{{w::Fragment::Text(0, "second")}}};
    Bytes file{w::WriteBook(book)};
    StreamSource stream = StreamOver(file);

    auto fill = Export<int32_t (*)(StreamSource*, const void*, BookDecoders*)>("bookdownloadstruct");
    auto free_chapters = Export<void (*)(BookChapter*, uint32_t)>("freeallbookchapter");
    auto free_styles = Export<void (*)(BookStyle*, uint32_t)>("freeallstyle");
    auto free_page = Export<void (*)(BookPage*)>("freepage");
    BookDecoders decoders{};
    // Fills the table of function pointers through which all later reads go, so nothing below
    // makes sense unless this succeeds.
    ASSERT_EQ(fill(&stream, nullptr, &decoders), 0);

    uint16_t word = 0, pages = 0;
    decoders.read_first_word(&stream, nullptr, &word);
    decoders.read_page_count(&stream, nullptr, &pages);
    EXPECT_EQ(word, 0x4254);
    EXPECT_EQ(pages, 2);

    BookChapter* chapters = nullptr;
    uint32_t count = 0;
    decoders.read_chapters(&stream, nullptr, &chapters, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(chapters[0].title, "第一章 开始");
    ASSERT_EQ(chapters[0].child_count, 1u);
    EXPECT_STREQ(chapters[0].children[0].title, "Section 1.1");
    EXPECT_EQ(chapters[1].page, 2);
    // Two steps: the export releases what the chapters hold, then the test returns the array
    // itself. Skipping either would leave live_blocks above 0.
    free_chapters(chapters, count);
    Release(chapters);

    BookStyle* styles = nullptr;
    uint16_t style_count = 0;
    decoders.read_styles(&stream, nullptr, &styles, &style_count);
    ASSERT_EQ(style_count, 1);
    EXPECT_EQ(styles[0].colour, 0x336699u);
    free_styles(styles, style_count);
    Release(styles);

    BookPage page{};
    // Pages are numbered from 1, so this is book.pages[0].
    decoders.read_page(&stream, nullptr, 1, &page);
    ASSERT_EQ(page.segment_count, 1);
    ASSERT_EQ(page.segments[0].fragment_count, 2);
    EXPECT_STREQ(page.segments[0].fragments[0].text, "中文 A");
    EXPECT_EQ(page.segments[0].fragments[1].width, 4u);
    // The BookPage itself is on the stack, so no Release follows, unlike with the chapter and
    // style arrays.
    free_page(&page);

    char* xhtml = nullptr;
    int32_t length = 0;
    decoders.read_page_xhtml(&stream, nullptr, 1, "img/", nullptr, &xhtml, &length);
    // Built from the reported length, so the check does not depend on a terminating NUL.
    std::string text(xhtml, size_t(length));
    Release(xhtml);
    // Text comes out as decimal character references, one per code point: U+4E2D is 20013, U+6587
    // is 25991, the space is 32 and A is 65.
    EXPECT_NE(text.find("&#20013;&#25991;&#32;&#65;"), std::string::npos) << text;
    // The font was stored as "ABCDEF+宋体"; the subset tag up to the plus sign must be gone from the
    // style.
    EXPECT_NE(text.find("font-family:宋体;font-size:12;color:#336699;font-style:italic;"),
              std::string::npos);
    EXPECT_NE(text.find("<img src=\"img/0.png\"/>"), std::string::npos);

    EXPECT_EQ(live_blocks, 0);
}

// The shelf request through a transport that answers like the service.
Bytes shelf_reply;
std::string sent_query;
// The query is copied by its length because the check happens after the call. The reply reads from
// a global, since the stream is still used once this function has returned.
int32_t ShelfTransport(const char* query, int32_t length, StreamSource* reply) {
    sent_query.assign(query, size_t(length));
    *reply = StreamOver(shelf_reply, 403);
    return 0;
}
std::vector<std::string> titles;
// Titles are copied into strings because the shelf's blocks have been released by the time the
// test compares them, as the final live_blocks check demands.
void ShelfSucceeded(void* result) {
    auto* shelf = static_cast<ShelfResult*>(result);
    for (uint32_t i = 0; i < shelf->list->count; ++i) titles.push_back(shelf->list->entries[i].title);
}
void Unexpected(void*) { ADD_FAILURE() << "wrong result callback"; }

TEST_F(Dll, RunsAShelfRequestThroughTheTransport) {
    namespace w = tomelo::writer;
    shelf_reply = Bytes{w::ShelfPayload(1, {{7, 120, 1, "红楼梦", "曹雪芹", "小说"},
                                            {9, 30, 2, "Notes", "", ""}})};
    titles.clear();
    ServiceTransport transport{};
    transport.bookshelf = ShelfTransport;
    // Only the first callback may run; either of the others fails the test through Unexpected.
    ServiceResults results{ShelfSucceeded, Unexpected, Unexpected};
    ShelfFields fields{"00-1A", "42", "111"};
    ServiceRequest request{&transport, &results, &fields};

    auto bookshelf_export = Export<int32_t (*)(const ServiceRequest*)>("bookshelf");
    EXPECT_EQ(bookshelf_export(&request), 0);
    // Each value is sent as the hex of its characters: "00-1A" is 30 30 2d 31 41, and "42" is 34
    // 32.
    EXPECT_EQ(sent_query, "deviceid=30302d3141&userid=3432&version=313131");
    EXPECT_EQ(titles, (std::vector<std::string>{"红楼梦", "Notes"}));
    // The transport does not close the stream it hands out; the library has to do so when it is
    // done with the reply.
    EXPECT_TRUE(shelf_reply.closed);
    EXPECT_EQ(live_blocks, 0);
}

}  // namespace
