// Whole-book search benchmark (not a test). Under Wine:
//   build/win64/wine-run build/win64/bin/book_search_bench.exe [rounds]
// (build the target book_search_bench first)
// Books of 500 and 2,000 pages of about 4 KB each (ten paragraphs of four styled runs, Latin with
// some Chinese, a chapter every 20 pages), searched for a word that each page holds about five
// times. Measured, interleaved in the same run:
//   floor   a bare loop with the library: the book file opened as the reader opens it, every
//           page decoded with read_page, its text runs walked, the page released;
//   search  the reader's whole-book search (reader::SearchBookFile, what its worker runs) over
//           the same file: every page decoded, its segments joined, folded and searched, the
//           results with their lines and chapters made (at most the list limit);
//   worker  the same search on its worker while this thread runs a message loop and takes the
//           reports as the results list does: the time to the last report, and the longest
//           stretch the loop went without turning (how responsive the window stays).
// Prints the medians in milliseconds, the ratios search / floor (the bound is 1.5) and the
// growth from 500 to 2,000 pages per page (linear is 1.0).
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ui_thread.h"
#include "base/window.h"
#include "book_writer.h"
#include "reader/book_search.h"
#include "service/library_memory.h"
#include "service/streams.h"
#include "shell/files.h"
#include "shell/helpers.h"

namespace {

constexpr int kSegmentsPerPage = 10;
constexpr int kRunsPerSegment = 4;
constexpr wchar_t kQuery[] = L"River";

// A deterministic stream of words.
class Words {
public:
    std::string Next() {
        static const char* const kWords[] = {
            "the",      "mill",  "stood",  "by",     "a",       "quiet", "bend",    "of",
            "water",    "where", "boats",  "waited", "for",     "tide",  "evening", "light",
            "fell",     "on",    "stones", "and",    "willow",  "roots", "carried", "café",
            "Ångström", "crème", "old",    "bridge", "towards", "sea",   "narrow",  "path"};
        state_ = state_ * 1103515245u + 12345u;
        const unsigned pick = (state_ >> 16) % 128;
        if (pick >= 124) {
            return "河水流过磨坊";
        }
        if (pick == 123) {
            return (state_ >> 24) % 2 == 0 ? "river" : "River";  // about five a page
        }
        return kWords[pick % 32];
    }

private:
    unsigned state_ = 12345;
};

tomelo::writer::Book MakeBook(int pages) {
    using tomelo::writer::Fragment;
    tomelo::writer::Book book;
    book.styles = {{12, 0x202020, false, "Georgia"},
                   {12, 0x202020, true, "Georgia"},
                   {14, 0x0000FF, false, "宋体"},
                   {10, 0x555555, false, "Arial"}};
    Words words;
    book.pages.resize(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        if (p % 20 == 0) {
            book.chapters.push_back(
                {static_cast<uint16_t>(p + 1), 0, "Chapter " + std::to_string(p / 20 + 1)});
        }
        for (int s = 0; s < kSegmentsPerPage; ++s) {
            tomelo::writer::Segment segment;
            for (int r = 0; r < kRunsPerSegment; ++r) {
                std::string run;
                while (run.size() < 100) {
                    run += words.Next() + " ";
                }
                segment.fragments.push_back(Fragment::Text(static_cast<uint16_t>(r % 4), run));
            }
            book.pages[static_cast<size_t>(p)].segments.push_back(std::move(segment));
        }
    }
    return book;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t{};
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The floor: every page's text runs decoded by the library in a bare loop.
size_t DecodeAll(const std::wstring& path, int pages) {
    StreamSource stream{};
    if (!OpenFileStream(path, stream)) {
        return 0;
    }
    static const BookFields kFields{"", "", "", "", ""};
    BookDecoders decoders{};
    bookdownloadstruct(&stream, &kFields, &decoders);
    size_t bytes = 0;
    for (int p = 1; p <= pages; ++p) {
        BookPage page{};
        decoders.read_page(&stream, &kFields, static_cast<uint16_t>(p), &page);
        for (uint16_t s = 0; s < page.segment_count; ++s) {
            const BookSegment& segment = page.segments[s];
            for (uint16_t f = 0; f < segment.fragment_count; ++f) {
                if (segment.fragments[f].text != nullptr) {
                    bytes += std::strlen(segment.fragments[f].text);
                }
            }
        }
        freepage(&page);
    }
    stream.close(stream.handle);
    return bytes;
}

size_t SearchAll(const std::wstring& path, int pages, size_t listLimit = 10000) {
    reader::SearchRequest request;
    request.path = path;
    request.query = kQuery;
    request.pageCount = pages;
    request.listLimit = listLimit;
    size_t total = 0;
    reader::SearchBookFile(request, tomelo::StopToken(), reader::BookSearch::kReportInterval,
                           [&](reader::SearchReport&& report) { total = report.total; });
    return total;
}

struct WorkerRun {
    double milliseconds = 0;
    double longestStall = 0;  // the longest time the window thread's loop did not turn
    size_t rows = 0;
};

WorkerRun SearchOnWorker(HWND sink, const std::wstring& path, int pages) {
    WorkerRun run;
    bool finished = false;
    reader::BookSearch search;
    reader::SearchRequest request;
    request.path = path;
    request.query = kQuery;
    request.pageCount = pages;
    const double start = Now();
    std::vector<reader::BookMatch> rows;  // as the results list keeps them
    search.Start(sink, request, [&](reader::SearchReport&& report) {
        for (auto& m : report.matches) rows.push_back(std::move(m));
        finished = report.finished;
    });
    double last = Now();
    while (!finished) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        const double now = Now();
        run.longestStall = std::max(run.longestStall, now - last);
        last = now;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    run.milliseconds = Now() - start;
    run.rows = rows.size();
    return run;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(3, _wtoi(argv[1])) : 7;
    InstallLibraryAllocator();
    // The fold table is built at the first search (on the window thread, which folds the query).
    const double built = Now();
    reader::FoldForSearch(kQuery);
    std::printf("the fold table, built once: %.1f ms\n", Now() - built);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tomelo-search-bench-" +
                                std::to_wstring(::GetCurrentProcessId()) + L"\\";
    CreateFolderPath(folder);
    tomelo::Window sink;
    sink.Create(nullptr, L"search bench", WS_POPUP, 0, RECT{0, 0, 10, 10});

    const int sizes[] = {500, 2000};
    std::wstring paths[2];
    for (int i = 0; i < 2; ++i) {
        const tomelo::writer::Bytes bytes = tomelo::writer::WriteBook(MakeBook(sizes[i]));
        paths[i] = folder + std::to_wstring(sizes[i]) + L".tomelo";
        ReplaceFileContents(paths[i], bytes.data(), bytes.size());
        std::printf("book of %d pages: %zu bytes\n", sizes[i], bytes.size());
    }
    // The fold table and the file cache warm once.
    SearchAll(paths[0], sizes[0]);
    DecodeAll(paths[1], sizes[1]);

    double medians[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        std::vector<double> floor;
        std::vector<double> search;
        std::vector<double> counting;
        size_t text = 0;
        size_t matches = 0;
        for (int r = 0; r < rounds; ++r) {
            double t = Now();
            text = DecodeAll(paths[i], sizes[i]);
            floor.push_back(Now() - t);
            t = Now();
            matches = SearchAll(paths[i], sizes[i]);
            search.push_back(Now() - t);
            t = Now();
            SearchAll(paths[i], sizes[i], 0);
            counting.push_back(Now() - t);
        }
        medians[i][0] = Median(floor);
        medians[i][1] = Median(search);
        std::printf(
            "%4d pages (%zu bytes of text, %zu matches): floor %.1f ms, search %.1f ms, "
            "ratio %.2f; counted without the rows: %.1f ms, ratio %.2f\n",
            sizes[i], text, matches, medians[i][0], medians[i][1], medians[i][1] / medians[i][0],
            Median(counting), Median(counting) / medians[i][0]);
    }
    std::printf("growth per page from 500 to 2000 pages: floor %.2f, search %.2f\n",
                (medians[1][0] / 2000) / (medians[0][0] / 500),
                (medians[1][1] / 2000) / (medians[0][1] / 500));

    std::vector<double> times;
    std::vector<double> stalls;
    size_t rows = 0;
    for (int r = 0; r < rounds; ++r) {
        const WorkerRun run = SearchOnWorker(sink.Hwnd(), paths[1], sizes[1]);
        times.push_back(run.milliseconds);
        stalls.push_back(run.longestStall);
        rows = run.rows;
    }
    std::printf(
        "2000 pages on the worker: %.1f ms to the last report (%zu rows listed), the "
        "window thread's longest stall %.1f ms (median of the runs)\n",
        Median(times), rows, Median(stalls));

    for (const std::wstring& path : paths) {
        ::DeleteFileW(path.c_str());
    }
    ::RemoveDirectoryW(folder.c_str());
    return 0;
}
