#include "reader/book_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/ui_thread.h"
#include "reader/book_file.h"
#include "shell/text.h"

namespace reader {

namespace {

constexpr wchar_t kObjectCharacter = 0xFFFC;  // a picture, as the rich edit reads it
constexpr wchar_t kEllipsis = 0x2026;
constexpr wchar_t kDropped = 0;  // in the fold table: the character is left out

bool IsCombiningAccent(wchar_t c) {
    return c >= 0x0300 && c <= 0x036F;
}

bool IsSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool IsLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Letters with a stroke or bar have no decomposition, yet a reader types them without it.
constexpr std::pair<wchar_t, wchar_t> kStrokeLetters[] = {
    {0x00D8, L'o'}, {0x00F8, L'o'}, {0x0110, L'd'}, {0x0111, L'd'}, {0x0126, L'h'},
    {0x0127, L'h'}, {0x0141, L'l'}, {0x0142, L'l'}, {0x0166, L't'}, {0x0167, L't'},
};

// The fold of every UTF-16 unit: the platform's invariant lower case, then, in the blocks of the
// alphabets with accents (Latin, Greek, Cyrillic and their extensions), the letter of the
// canonical decomposition when all that follows it are combining accents.
using FoldTable = std::array<wchar_t, 0x10000>;

std::unique_ptr<FoldTable> BuildFoldTable() {
    auto table = std::make_unique<FoldTable>();
    std::vector<wchar_t> units;
    units.reserve(0x10000);
    for (unsigned c = 0; c < 0x10000; ++c) {
        (*table)[c] = static_cast<wchar_t>(c);
        if (c != 0 && !IsSurrogate(static_cast<wchar_t>(c))) {
            units.push_back(static_cast<wchar_t>(c));
        }
    }
    std::vector<wchar_t> lowered(units.size());
    const int mapped = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units.data(),
                                       static_cast<int>(units.size()), lowered.data(),
                                       static_cast<int>(lowered.size()), nullptr, nullptr, 0);
    if (mapped == static_cast<int>(units.size())) {
        for (size_t i = 0; i < units.size(); ++i) {
            (*table)[units[i]] = lowered[i];
        }
    } else {
        for (wchar_t c = L'A'; c <= L'Z'; ++c) {
            (*table)[c] = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    const FoldTable lower = *table;
    const std::pair<unsigned, unsigned> accented[] = {
        {0x00C0, 0x0530},  // Latin-1 letters to Cyrillic Supplement
        {0x1E00, 0x2000},  // Latin Extended Additional, Greek Extended
        {0x2C60, 0x2C80},  // Latin Extended-C
        {0xA720, 0xA800},  // Latin Extended-D
    };
    for (const auto& [first, end] : accented) {
        for (unsigned c = first; c < end; ++c) {
            const wchar_t unit = static_cast<wchar_t>(c);
            wchar_t parts[8] = {};
            const int count = ::NormalizeString(NormalizationD, &unit, 1, parts, 8);
            if (count < 2 || !std::all_of(parts + 1, parts + count, IsCombiningAccent)) {
                continue;
            }
            (*table)[c] = lower[static_cast<uint16_t>(parts[0])];
        }
    }
    for (const auto& [letter, plain] : kStrokeLetters) {
        (*table)[static_cast<uint16_t>(letter)] = plain;
    }
    for (unsigned c = 0x0300; c <= 0x036F; ++c) {
        (*table)[c] = kDropped;
    }
    (*table)[0] = 0xFFFF;  // a NUL stays a character (never one a query holds)
    return table;
}

const FoldTable& Folds() {
    static const std::unique_ptr<FoldTable> table = BuildFoldTable();
    return *table;
}

bool IsBlankForSnippet(wchar_t c) {
    return c < 0x20 || c == L' ' || c == kObjectCharacter || c == 0x00A0 || c == 0x2028 ||
           c == 0x2029 || c == 0x3000;
}

// Appends UTF-8 text converted to UTF-16 (malformed bytes as U+FFFD, as the page view shows
// them).
void AppendUtf8(std::wstring& out, const char* text) {
    if (text == nullptr || *text == 0) {
        return;
    }
    const size_t bytes = std::strlen(text);
    const size_t old = out.size();
    out.resize(old + bytes);  // never more UTF-16 units than UTF-8 bytes
    const int written = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(bytes),
                                              out.data() + old, static_cast<int>(bytes));
    out.resize(old + static_cast<size_t>(std::max(0, written)));
}

}  // namespace

// ---- comparing ----

void FoldInto(std::wstring_view text, FoldedText& folded) {
    const FoldTable& folds = Folds();
    folded.text.resize(text.size());
    folded.origin.clear();
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t f = folds[static_cast<uint16_t>(text[i])];
        if (f == kDropped) {
            if (folded.origin.empty()) {
                folded.origin.resize(out);
                for (size_t k = 0; k < out; ++k) {
                    folded.origin[k] = static_cast<uint32_t>(k);
                }
            }
            continue;
        }
        if (!folded.origin.empty() || out != i) {
            folded.origin.push_back(static_cast<uint32_t>(i));
        }
        folded.text[out++] = f;
    }
    folded.text.resize(out);
    if (!folded.origin.empty() || out != text.size()) {
        folded.origin.push_back(static_cast<uint32_t>(text.size()));
    }
}

FoldedText FoldForSearch(std::wstring_view text) {
    FoldedText folded;
    FoldInto(text, folded);
    return folded;
}

namespace {

// The matches of a folded query in a folded text, as stretches of the source.
template <typename Sink>
void ForEachMatch(const FoldedText& folded, std::wstring_view query, Sink&& sink) {
    if (query.empty()) {
        return;
    }
    const std::wstring_view text(folded.text);
    for (size_t at = text.find(query); at != std::wstring_view::npos;
         at = text.find(query, at + query.size())) {
        const size_t start = folded.SourceIndex(at);
        const size_t end = folded.SourceIndex(at + query.size());
        sink(TextSpan{start, end - start});
    }
}

}  // namespace

std::vector<TextSpan> FindFolded(std::wstring_view text, std::wstring_view foldedQuery) {
    std::vector<TextSpan> found;
    const FoldedText folded = FoldForSearch(text);
    ForEachMatch(folded, foldedQuery, [&](TextSpan span) { found.push_back(span); });
    return found;
}

// ---- chapters ----

ChapterIndex::ChapterIndex(const BookChapter* chapters, uint32_t count) {
    Add(chapters, count, 0);
}

void ChapterIndex::Add(const BookChapter* chapters, uint32_t count, int depth) {
    // The decoder bounds the tree; the depth bound keeps a damaged one from the stack.
    if (chapters == nullptr || depth > 64) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const BookChapter& chapter = chapters[i];
        entries_.push_back(
            Entry{chapter.page, Utf8ToWide(chapter.title != nullptr ? chapter.title : "")});
        Add(chapter.children, chapter.child_count, depth + 1);
    }
}

const std::wstring& ChapterIndex::TitleOf(int page) const {
    static const std::wstring none;
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.page <= page && (best == nullptr || entry.page >= best->page)) {
            best = &entry;
        }
    }
    return best != nullptr ? best->title : none;
}

// ---- snippets ----

Snippet SnippetAround(std::wstring_view text, TextSpan match) {
    const size_t start = std::min(match.start, text.size());
    const size_t end = std::min(start + match.length, text.size());
    const size_t room = kSnippetLength > end - start ? kSnippetLength - (end - start) : 0;
    size_t before = room / 2;
    size_t after = room - before;
    // What one side cannot use, the other may.
    if (start < before) {
        after += before - start;
        before = start;
    }
    if (text.size() - end < after) {
        before = std::min(start, before + after - (text.size() - end));
        after = text.size() - end;
    }
    size_t from = start - before;
    size_t to = end + after;
    // Never half a surrogate pair.
    if (from > 0 && from < start && IsLowSurrogate(text[from])) {
        ++from;
    }
    if (to < text.size() && IsLowSurrogate(text[to])) {
        ++to;
    }
    // A cut inside a word moves to a space near it.
    constexpr size_t kNear = 10;
    if (from > 0 && !IsBlankForSnippet(text[from - 1]) && !IsBlankForSnippet(text[from])) {
        for (size_t i = from; i < std::min(start, from + kNear); ++i) {
            if (IsBlankForSnippet(text[i])) {
                from = i + 1;
                break;
            }
        }
    }
    if (to < text.size() && !IsBlankForSnippet(text[to - 1]) && !IsBlankForSnippet(text[to])) {
        for (size_t i = to; i > std::max(end, to > kNear ? to - kNear : 0); --i) {
            if (IsBlankForSnippet(text[i - 1])) {
                to = i - 1;
                break;
            }
        }
    }

    Snippet snippet;
    std::wstring& out = snippet.text;
    bool pendingSpace = false;
    size_t markStart = 0;
    size_t markEnd = 0;
    for (size_t i = from; i <= to; ++i) {
        if (i == start) {
            if (pendingSpace && !out.empty()) {
                out += L' ';
            }
            pendingSpace = false;
            markStart = out.size();
        }
        if (i == end) {
            markEnd = out.size();
        }
        if (i == to) {
            break;
        }
        const wchar_t c = text[i];
        if (IsBlankForSnippet(c) && !(i >= start && i < end)) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.empty()) {
            out += L' ';
        }
        pendingSpace = false;
        out += IsBlankForSnippet(c) ? L' ' : c;
    }
    if (end == start) {
        markEnd = markStart;
    }
    // The text goes on where something other than blanks was left out.
    bool cutBefore = false;
    for (size_t i = from; i > 0 && !cutBefore; --i) {
        cutBefore = !IsBlankForSnippet(text[i - 1]);
    }
    bool cutAfter = false;
    for (size_t i = to; i < text.size() && !cutAfter; ++i) {
        cutAfter = !IsBlankForSnippet(text[i]);
    }
    if (cutBefore) {
        out.insert(out.begin(), kEllipsis);
        ++markStart;
        ++markEnd;
    }
    if (cutAfter) {
        out += kEllipsis;
    }
    snippet.markStart = markStart;
    snippet.markLength = markEnd - markStart;
    return snippet;
}

std::wstring TextWithNumber(std::wstring_view pattern, size_t number) {
    const std::wstring digits = std::to_wstring(number);
    const size_t at = pattern.find(L"{n}");
    if (at == std::wstring_view::npos) {
        return std::wstring(pattern) + L" " + digits;
    }
    return std::wstring(pattern.substr(0, at)) + digits + std::wstring(pattern.substr(at + 3));
}

// ---- segments and pages ----

void SegmentText(const BookSegment& segment, std::wstring& text) {
    text.clear();
    if (segment.fragments == nullptr) {
        return;
    }
    for (uint16_t f = 0; f < segment.fragment_count; ++f) {
        const BookFragment& fragment = segment.fragments[f];
        if (fragment.type == 0) {
            text += kObjectCharacter;
        } else {
            AppendUtf8(text, fragment.text);
        }
    }
}

void SearchBookFile(const SearchRequest& request, const tomelo::StopToken& stop, DWORD intervalMs,
                    const std::function<void(SearchReport&&)>& deliver) {
    const std::wstring query = FoldForSearch(request.query).text;
    BookFile book;
    const bool open = book.Open(request.path);
    BookChapters chapters;
    book.ReadChapters(chapters);
    const ChapterIndex index(chapters.Chapters(), chapters.Count());
    const int pageCount = request.pageCount > 0 ? request.pageCount : book.ReadPageCount();

    SearchReport report;
    report.pageCount = pageCount;
    size_t listed = 0;
    bool reported = false;
    ULONGLONG lastReport = ::GetTickCount64();
    std::wstring text;
    FoldedText folded;
    for (int page = 1; page <= pageCount; ++page) {
        if (stop.StopRequested()) {
            return;
        }
        BookPageRecord record;
        book.ReadPage(page, record);
        const BookPage& decoded = record.Page();
        if (!open || decoded.segment_count == 0 || decoded.segments == nullptr) {
            ++report.pagesFailed;  // the page view shows such a page as one it cannot show
        } else {
            int ordinal = 0;
            const std::wstring* chapter = nullptr;  // looked up at the page's first match
            for (uint16_t s = 0; s < decoded.segment_count; ++s) {
                SegmentText(decoded.segments[s], text);
                FoldInto(text, folded);
                ForEachMatch(folded, query, [&](TextSpan span) {
                    ++report.total;
                    if (listed < request.listLimit) {
                        ++listed;
                        if (chapter == nullptr) {
                            chapter = &index.TitleOf(page);
                        }
                        report.matches.push_back(
                            BookMatch{page, ordinal, *chapter, SnippetAround(text, span)});
                    }
                    ++ordinal;
                });
            }
        }
        report.pagesSearched = page;
        const ULONGLONG now = ::GetTickCount64();
        if (page < pageCount &&
            ((!reported && !report.matches.empty()) || now - lastReport >= intervalMs)) {
            SearchReport next;
            next.total = report.total;
            next.pagesFailed = report.pagesFailed;
            next.pageCount = pageCount;
            deliver(std::exchange(report, std::move(next)));
            reported = true;
            lastReport = now;
        }
    }
    if (stop.StopRequested()) {
        return;
    }
    report.pagesSearched = pageCount;
    report.finished = true;
    deliver(std::move(report));
}

// ---- the worker ----

BookSearch::BookSearch() : current_(std::make_shared<std::atomic<uint64_t>>(0)) {}

BookSearch::~BookSearch() {
    Stop();
}

void BookSearch::Stop() {
    current_->fetch_add(1);  // reports in flight no longer run
    worker_.StopAndWait();
    worker_.Reset();
}

bool BookSearch::Start(HWND sink, SearchRequest request, Report report) {
    Stop();
    if (FoldForSearch(request.query).text.empty() || !report) {
        return false;
    }
    const uint64_t number = current_->load();
    std::shared_ptr<std::atomic<uint64_t>> current = current_;
    return worker_.Start([sink, request = std::move(request), report = std::move(report), current,
                          number](const tomelo::StopToken& stop) -> unsigned {
        SearchBookFile(request, stop, kReportInterval, [&](SearchReport&& found) {
            tomelo::PostToUi(sink, [current, number, report, found = std::move(found)]() mutable {
                if (current->load() == number) {
                    report(std::move(found));
                }
            });
        });
        return 0;
    });
}

}  // namespace reader
