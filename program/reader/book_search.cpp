#include "reader/book_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>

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

// Decodes the character at p (not a NUL) into one or two UTF-16 units and moves p past it; a
// malformed byte is one U+FFFD. Never reads past a NUL. The number of units.
int DecodeUtf8(const unsigned char*& p, wchar_t units[2]) {
    const unsigned lead = *p;
    if (lead < 0x80) {
        units[0] = static_cast<wchar_t>(lead);
        ++p;
        return 1;
    }
    unsigned cp = 0;
    int extra = 0;
    unsigned least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        cp = lead & 0x1F;
        extra = 1;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        cp = lead & 0x0F;
        extra = 2;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        cp = lead & 0x07;
        extra = 3;
        least = 0x10000;
    }
    int k = 1;
    for (; extra > 0 && k <= extra && (p[k] & 0xC0) == 0x80; ++k) {
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (extra == 0 || k <= extra || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        units[0] = static_cast<wchar_t>(0xFFFD);
        ++p;
        return 1;
    }
    p += extra + 1;
    if (cp < 0x10000) {
        units[0] = static_cast<wchar_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Folds source[0, n) into folded (room for n characters) and gives the folded length; origin
// stays empty while no character is dropped, else it maps as FoldedText::origin does.
size_t FoldUnits(const wchar_t* source, size_t n, wchar_t* folded, std::vector<uint32_t>& origin) {
    const FoldTable& folds = Folds();
    origin.clear();
    size_t out = 0;
    size_t i = 0;
    // The common case: nothing dropped, each character where it came from.
    for (; i < n; ++i) {
        const wchar_t f = folds[static_cast<uint16_t>(source[i])];
        if (f == kDropped) {
            break;
        }
        folded[out++] = f;
    }
    if (i == n) {
        return out;
    }
    origin.resize(out);
    for (size_t k = 0; k < out; ++k) {
        origin[k] = static_cast<uint32_t>(k);
    }
    for (; i < n; ++i) {
        const wchar_t f = folds[static_cast<uint16_t>(source[i])];
        if (f != kDropped) {
            origin.push_back(static_cast<uint32_t>(i));
            folded[out++] = f;
        }
    }
    origin.push_back(static_cast<uint32_t>(n));
    return out;
}

// The most UTF-16 units a segment's text can have (no more than its UTF-8 bytes).
size_t SegmentCapacity(const BookSegment& segment) {
    size_t capacity = 0;
    for (uint16_t f = 0; segment.fragments != nullptr && f < segment.fragment_count; ++f) {
        const BookFragment& fragment = segment.fragments[f];
        capacity += fragment.type == 0         ? 1
                    : fragment.text != nullptr ? std::strlen(fragment.text)
                                               : 0;
    }
    return capacity;
}

// Writes the segment's text (SegmentText) to out, which has room for SegmentCapacity units; the
// number written.
size_t DecodeSegment(const BookSegment& segment, wchar_t* out) {
    wchar_t* const begin = out;
    for (uint16_t f = 0; segment.fragments != nullptr && f < segment.fragment_count; ++f) {
        const BookFragment& fragment = segment.fragments[f];
        if (fragment.type == 0) {
            *out++ = kObjectCharacter;
            continue;
        }
        if (fragment.text == nullptr) {
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(fragment.text);
        while (*p != 0) {
            // Runs of ASCII at once.
            while (*p != 0 && *p < 0x80) {
                *out++ = static_cast<wchar_t>(*p++);
            }
            if (*p != 0) {
                out += DecodeUtf8(p, out);
            }
        }
    }
    return static_cast<size_t>(out - begin);
}

// Finds a folded query in folded texts: Horspool's skips over the last character of the window
// (by its low byte, the smallest skip of the characters that share one), a plain search for
// queries of one or two characters.
class QueryFinder {
public:
    explicit QueryFinder(std::wstring_view query) : query_(query) {
        skips_.fill(query.size());
        for (size_t i = 0; i + 1 < query.size(); ++i) {
            skips_[static_cast<uint8_t>(query[i])] = query.size() - 1 - i;
        }
    }
    size_t Size() const { return query_.size(); }
    size_t Find(std::wstring_view text, size_t from) const {
        const size_t m = query_.size();
        if (m < 3) {
            return text.find(query_, from);
        }
        const wchar_t last = query_[m - 1];
        for (size_t at = from; at + m <= text.size();
             at += skips_[static_cast<uint8_t>(text[at + m - 1])]) {
            if (text[at + m - 1] == last &&
                std::wmemcmp(text.data() + at, query_.data(), m - 1) == 0) {
                return at;
            }
        }
        return std::wstring_view::npos;
    }

private:
    std::wstring_view query_;
    std::array<size_t, 256> skips_{};
};

}  // namespace

// ---- comparing ----

void FoldInto(std::wstring_view text, FoldedText& folded) {
    folded.text.resize(text.size());
    folded.text.resize(FoldUnits(text.data(), text.size(), folded.text.data(), folded.origin));
}

FoldedText FoldForSearch(std::wstring_view text) {
    FoldedText folded;
    FoldInto(text, folded);
    return folded;
}

namespace {

// The matches of a folded query in a folded text, as stretches of the source.
// The matches in a folded text (with its origin, as FoldUnits makes it), as stretches of the
// source.
template <typename Sink>
void ForEachMatch(std::wstring_view folded, const std::vector<uint32_t>& origin,
                  const QueryFinder& query, Sink&& sink) {
    if (query.Size() == 0) {
        return;
    }
    auto source = [&origin](size_t i) { return origin.empty() ? i : origin[i]; };
    for (size_t at = query.Find(folded, 0); at != std::wstring_view::npos;
         at = query.Find(folded, at + query.Size())) {
        const size_t start = source(at);
        sink(TextSpan{start, source(at + query.Size()) - start});
    }
}

}  // namespace

std::vector<TextSpan> FindFolded(std::wstring_view text, std::wstring_view foldedQuery) {
    std::vector<TextSpan> found;
    const FoldedText folded = FoldForSearch(text);
    ForEachMatch(folded.text, folded.origin, QueryFinder(foldedQuery),
                 [&](TextSpan span) { found.push_back(span); });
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
    out.reserve(to - from + 2);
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
    text.resize(SegmentCapacity(segment));
    text.resize(DecodeSegment(segment, text.data()));
}

void SearchBookFile(const SearchRequest& request, const tomelo::StopToken& stop, DWORD intervalMs,
                    const std::function<void(SearchReport&&)>& deliver) {
    const std::wstring foldedQuery = FoldForSearch(request.query).text;
    const QueryFinder query(foldedQuery);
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
    // The segment's text and its fold, in buffers that only grow.
    std::vector<wchar_t> text;
    std::vector<wchar_t> folded;
    std::vector<uint32_t> origin;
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
                const BookSegment& segment = decoded.segments[s];
                const size_t capacity = SegmentCapacity(segment);
                if (text.size() < capacity) {
                    text.resize(capacity * 2);
                    folded.resize(capacity * 2);
                }
                const size_t length = DecodeSegment(segment, text.data());
                const size_t foldedLength = FoldUnits(text.data(), length, folded.data(), origin);
                const std::wstring_view source(text.data(), length);
                ForEachMatch(std::wstring_view(folded.data(), foldedLength), origin, query,
                             [&](TextSpan span) {
                                 ++report.total;
                                 if (listed < request.listLimit) {
                                     ++listed;
                                     if (chapter == nullptr) {
                                         chapter = &index.TitleOf(page);
                                     }
                                     report.matches.push_back(BookMatch{
                                         page, ordinal, *chapter, SnippetAround(source, span)});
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
