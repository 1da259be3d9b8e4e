// The book decoders against plain zlib inflation (uncompress) of the same bytes, on a
// synthetic book of 5,000 pages of about 4 KB of text, 200 images and 2,000 chapters in three
// levels; and the chapter tree for growing numbers of top-level chapters (it must be linear).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "book_writer.h"
#include "tomelodll.h"

namespace {

using tomelo::writer::Book;
using tomelo::writer::Bytes;
using tomelo::writer::Fragment;

// Page numbers travel as uint16_t and start at 1, so this count must stay at or below 65,535.
constexpr int kPages = 5000;
// One page in 25 carries a picture, and 5,000 / 25 = 200, so each image is named by exactly one
// page.
constexpr int kImages = 200;

void* Allocate(int32_t size) { return std::malloc(size_t(size)); }

struct MemoryFile {
    const Bytes* bytes;
    size_t position = 0;
};

// Past the end it yields 0, because the interface gives read_byte no way to signal the end.
int32_t ReadByte(void* h) {
    auto* f = static_cast<MemoryFile*>(h);
    return f->position < f->bytes->size() ? (*f->bytes)[f->position++] : 0;
}
int32_t Read(void* h, void* buffer, int32_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    // Checked before the subtraction below: a position past the end, which Seek permits, would
    // otherwise wrap around to a huge remainder.
    if (count <= 0 || f->position >= f->bytes->size()) return -1;
    size_t n = std::min(size_t(count), f->bytes->size() - f->position);
    std::memcpy(buffer, f->bytes->data() + f->position, n);
    f->position += n;
    return int32_t(n);
}
// The offset moves only the destination; the bytes still come from the current stream position.
int32_t ReadAt(void* h, void* buffer, int32_t offset, int32_t count) {
    return Read(h, static_cast<uint8_t*>(buffer) + offset, count);
}
int32_t Seek(void* h, int32_t position) {
    static_cast<MemoryFile*>(h)->position = size_t(position);
    return position;
}
int32_t Close(void*) { return 0; }

// The source points at the file member of the same object, so a copied Stream would still read
// through the original. The bytes are borrowed and must outlive it.
struct Stream {
    explicit Stream(const Bytes& bytes) : file{&bytes} {}
    MemoryFile file;
    StreamSource source{&file, 0, ReadByte, Read, ReadAt, Seek, Close};
};

std::string PageText(int page, int paragraph) {
    // Mixed Chinese and Latin prose, varied enough not to compress to nothing.
    static const char* words[] = {"阅读",    "书架",  "章节", "the ", "shelf ", "页面", "文字",
                                  "reader ", "book ", "图片", "样式", "note ",  "标签", "目录"};
    std::string text;
    // The text is the same on every run. Paragraphs 0 to 7 add at most 119, less than the page
    // step of 131, so no two segments start from the same seed.
    unsigned seed = unsigned(page * 131 + paragraph * 17 + 1);
    // Stops at the first word that reaches 500 bytes; eight such segments give the page its
    // roughly 4 KB.
    while (text.size() < 500) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper bits because the low bits of such a generator repeat after short cycles.
        // The 14 must match the number of words in the table.
        text += words[(seed >> 16) % 14];
    }
    return text;
}

// Zero builds the three-level chapter list; a positive value builds that many level-0 chapters
// instead. Pages and images are the same in both cases.
Book SyntheticBook(int top_level_chapters_only) {
    Book book;
    book.cover = Bytes(20000, 7);
    book.styles = {{12, 0x000000, false, "ABCDEF+宋体"},
                   {16, 0x336699, false, "Microsoft YaHei"},
                   {12, 0x990000, true, "Arial"}};
    for (int p = 0; p < kPages; ++p) {
        tomelo::writer::Page page;
        for (int g = 0; g < 8; ++g) {
            tomelo::writer::Segment segment;
            // g % 3 stays within the three styles above; a shorter style table needs a smaller
            // divisor.
            segment.fragments.push_back(Fragment::Text(uint16_t(g % 3), PageText(p, g)));
            if (g == 4 && p % 25 == 0)
                segment.fragments.push_back(Fragment::Image(uint16_t(p / 25 % kImages), 300, 200));
            page.segments.push_back(segment);
        }
        book.pages.push_back(std::move(page));
    }
    for (int i = 0; i < kImages; ++i) {
        Bytes image(30000);
        // Adding i makes the images differ from one another: the count is below 256, so no two
        // start with the same byte.
        for (size_t b = 0; b < image.size(); ++b) image[b] = uint8_t(b * 31 + i);
        book.images.push_back(std::move(image));
    }
    if (top_level_chapters_only) {
        // The start page wraps at kPages: chapter 5,000 points to page 1 again, so 50,000 chapters
        // still name existing pages.
        for (int i = 0; i < top_level_chapters_only; ++i)
            book.chapters.push_back({uint16_t(i % kPages + 1), 0, "第" + std::to_string(i) + "章"});
    } else {
        for (int i = 0; i < 2000; ++i) {
            // Of every 100 entries 1 is level 0, 9 are level 1 and 90 are level 2. Entries 101 to
            // 109 follow level-0 entry 100 directly, so the list also jumps from level 0 to 2. The
            // last start page is 1999 * 2 + 1 = 3,999, within the book.
            uint8_t level = i % 100 == 0 ? 0 : i % 10 == 0 ? 1 : 2;
            book.chapters.push_back({uint16_t(i * 2 + 1), level, "章节 " + std::to_string(i)});
        }
    }
    return book;
}

// Holds the finished book file for the decoders, and beside it the separately compressed payloads
// and raw images, so that the reference benchmarks need no container parsing.
struct Fixture {
    Bytes file;
    std::vector<tomelo::writer::IndexEntry> layout;
    std::vector<Bytes> page_blobs;
    std::vector<size_t> page_sizes;
    Bytes chapter_blob;
    size_t chapter_size = 0;
    std::vector<Bytes> images;
    BookDecoders d{};

    explicit Fixture(int top_level_chapters_only = 0) {
        // The allocator must be in place before the first library call. Only this constructor sets
        // it, so a benchmark has to fetch its fixture before it decodes anything.
        memory.allocate = Allocate;
        memory.release = std::free;
        bookdownloadstruct(nullptr, nullptr, &d);
        Book book = SyntheticBook(top_level_chapters_only);
        file = tomelo::writer::WriteBook(book, &layout);
        for (const auto& page : book.pages) {
            Bytes raw = tomelo::writer::EncodePage(page);
            page_sizes.push_back(raw.size());
            page_blobs.push_back(tomelo::writer::Compress(raw));
        }
        Bytes chapters = tomelo::writer::EncodeChapters(book.chapters);
        chapter_size = chapters.size();
        chapter_blob = tomelo::writer::Compress(chapters);
        images = book.images;
    }
};

// Built once, on first use, and shared. Benchmarks call it ahead of their timing loop, so building
// the book is not measured.
const Fixture& Main() {
    static Fixture f;
    return f;
}

void BM_ReadPage(benchmark::State& state) {
    const Fixture& f = Main();
    Stream s(f.file);
    int n = 0;
    for (auto _ : state) {
        BookPage page{};
        f.d.read_page(&s.source, nullptr, uint16_t(n % kPages + 1), &page);
        benchmark::DoNotOptimize(page.segments);
        // Runs inside the timed loop, so the cost of releasing the page counts as part of reading
        // it.
        freepage(&page);
        ++n;
    }
}
BENCHMARK(BM_ReadPage);

void BM_InflatePageBlob(benchmark::State& state) {
    const Fixture& f = Main();
    Bytes out(64 << 10);
    int n = 0;
    for (auto _ : state) {
        const Bytes& blob = f.page_blobs[size_t(n % kPages)];
        // uncompress takes the buffer capacity here and overwrites it with the inflated size, so
        // it has to be reset for each call.
        uLongf length = uLongf(out.size());
        uncompress(out.data(), &length, blob.data(), uLong(blob.size()));
        benchmark::DoNotOptimize(out.data());
        ++n;
    }
}
BENCHMARK(BM_InflatePageBlob);

// Fills the callback argument only: the pages chosen by BM_ReadPageXhtml have no image fragment to
// pass to it.
int32_t SaveImage(const uint8_t* bytes, int32_t, uint16_t) {
    benchmark::DoNotOptimize(bytes);
    return 0;
}

void BM_ReadPageXhtml(benchmark::State& state) {
    const Fixture& f = Main();
    Stream s(f.file);
    int n = 0;
    for (auto _ : state) {
        char* text = nullptr;
        int32_t length = 0;
        // Pages without pictures, so that the time is the page's own.
        int page = n % kPages;
        // Page indices divisible by 25 hold the pictures. The last one, 4975, moves to 4976, so
        // the step never leaves the book.
        if (page % 25 == 0) ++page;
        f.d.read_page_xhtml(&s.source, nullptr, uint16_t(page + 1), "img/", SaveImage, &text,
                            &length);
        benchmark::DoNotOptimize(text);
        memory.release(text);
        ++n;
    }
}
BENCHMARK(BM_ReadPageXhtml);

void BM_ReadChapters(benchmark::State& state) {
    const Fixture& f = Main();
    Stream s(f.file);
    for (auto _ : state) {
        BookChapter* chapters = nullptr;
        uint32_t count = 0;
        f.d.read_chapters(&s.source, nullptr, &chapters, &count);
        benchmark::DoNotOptimize(chapters);
        // Releases titles and children but not the array itself. The array goes last, since the
        // nested pointers are read from it.
        freeallbookchapter(chapters, count);
        memory.release(chapters);
    }
}
BENCHMARK(BM_ReadChapters);

// The output buffer has exactly the size of the encoded list and is allocated outside the loop, so
// only inflation is timed.
void InflateChapters(benchmark::State& state, const Fixture& f) {
    Bytes out(f.chapter_size);
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        uncompress(out.data(), &length, f.chapter_blob.data(), uLong(f.chapter_blob.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_InflateChapterBlob(benchmark::State& state) { InflateChapters(state, Main()); }
BENCHMARK(BM_InflateChapterBlob);

void BM_ReadImage(benchmark::State& state) {
    const Fixture& f = Main();
    Stream s(f.file);
    int n = 0;
    for (auto _ : state) {
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        // Image numbers start at 0, unlike page numbers.
        f.d.read_image(&s.source, nullptr, uint16_t(n % kImages), &bytes, &length);
        benchmark::DoNotOptimize(bytes);
        memory.release(bytes);
        ++n;
    }
}
BENCHMARK(BM_ReadImage);

// Images are stored raw: the reference is one copy of the bytes into a fresh block.
void BM_CopyImage(benchmark::State& state) {
    const Fixture& f = Main();
    int n = 0;
    for (auto _ : state) {
        const Bytes& image = f.images[size_t(n % kImages)];
        void* copy = std::malloc(image.size());
        std::memcpy(copy, image.data(), image.size());
        // Keeps the compiler from dropping the allocation and the copy, whose result is otherwise
        // unused.
        benchmark::DoNotOptimize(copy);
        std::free(copy);
        ++n;
    }
}
BENCHMARK(BM_CopyImage);

// Top-level chapters only: the time per chapter must stay flat as the count grows.
const Fixture& TopLevel(int count) {
    // The framework may enter a benchmark several times for one argument, and two benchmarks share
    // each count, so fixtures are kept until the process ends. A new key starts as null, which
    // triggers the build.
    static std::map<int, Fixture*> fixtures;
    auto& f = fixtures[count];
    if (!f) f = new Fixture(count);
    return *f;
}

void BM_ReadTopLevelChapters(benchmark::State& state) {
    const Fixture& f = TopLevel(int(state.range(0)));
    Stream s(f.file);
    for (auto _ : state) {
        BookChapter* chapters = nullptr;
        uint32_t count = 0;
        f.d.read_chapters(&s.source, nullptr, &chapters, &count);
        benchmark::DoNotOptimize(chapters);
        freeallbookchapter(chapters, count);
        memory.release(chapters);
    }
    // Reports chapters per second, which makes the three counts comparable: linear decoding shows
    // as a steady rate.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTopLevelChapters)->Arg(1000)->Arg(10000)->Arg(50000);

void BM_InflateTopLevelChapters(benchmark::State& state) {
    InflateChapters(state, TopLevel(int(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InflateTopLevelChapters)->Arg(1000)->Arg(10000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
