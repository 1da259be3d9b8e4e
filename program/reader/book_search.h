// Searching a whole book: its pages decoded one after another from the book file (never from the
// page view), the text runs of each segment joined so that a match across two runs is found,
// compared folded. Latin, Greek and Cyrillic letters compare without regard to case and to their
// accents ("é" finds "e" and "E" finds "é"); other scripts, Chinese among them, compare as
// written. A segment never matches into the next one, and a picture between two runs breaks the
// text there.
//
// BookSearch runs one search at a time on a worker of its own and hands what it found to the
// window thread as it goes (PostToUi); a new search, Stop or the object's end stops the old one
// after the page it is reading, and nothing it had not handed over yet arrives afterwards. A page
// that does not decode is skipped and counted. The functions above BookSearch are pure and
// thread-free.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread.h"
#include "tomelodll.h"

namespace reader {

// ---- comparing ----

// A text folded for comparison, with where each of its characters came from.
struct FoldedText {
    std::wstring text;
    // origin[i]: the index in the source of the character that folded into text[i], and
    // origin[text.size()] the source's length; empty while they are the same (nothing dropped).
    std::vector<uint32_t> origin;

    size_t SourceIndex(size_t i) const { return origin.empty() ? i : origin[i]; }
};

// Each character lowered and, for letters with accents, reduced to its letter; the combining
// accents themselves (U+0300 to U+036F) are dropped. Characters of other scripts stay as they are.
FoldedText FoldForSearch(std::wstring_view text);
// The same into a folded text that is reused (no allocation once it has grown).
void FoldInto(std::wstring_view text, FoldedText& folded);

// A stretch of a text: start and length in UTF-16 units.
struct TextSpan {
    size_t start = 0;
    size_t length = 0;
    bool operator==(const TextSpan&) const = default;
};

// The occurrences of a folded query in a text, left to right and not overlapping, as stretches of
// the text itself (a match ends after the accents that follow its last letter). None for an empty
// query.
std::vector<TextSpan> FindFolded(std::wstring_view text, std::wstring_view foldedQuery);

// ---- the pieces of a result ----

// The chapters of a book in reading order, for the chapter a page belongs to.
class ChapterIndex {
public:
    ChapterIndex() = default;
    ChapterIndex(const BookChapter* chapters, uint32_t count);
    // The title of the chapter a page is in: of the chapters that start at or before the page,
    // the one that starts last (the later in reading order when two start together); empty
    // before the first chapter.
    const std::wstring& TitleOf(int page) const;
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        int page = 0;
        std::wstring title;
    };
    void Add(const BookChapter* chapters, uint32_t count, int depth);
    std::vector<Entry> entries_;
};

// The characters a result shows around its match.
constexpr size_t kSnippetLength = 60;

// A result line: about kSnippetLength characters of the text around a match, on one line (line
// breaks, tabs and pictures as single spaces, runs of spaces as one), "…" where the text goes
// on; cut at a space when one is near the cut, so that Latin words stay whole.
struct Snippet {
    std::wstring text;
    size_t markStart = 0;  // where the match is in text
    size_t markLength = 0;
};
Snippet SnippetAround(std::wstring_view text, TextSpan match);

// One match of a whole-book search.
struct BookMatch {
    int page = 0;     // from 1
    int ordinal = 0;  // its place among the matches of its page, from 0
    std::wstring chapter;
    Snippet snippet;
};

// The text of a segment as searched: its text runs joined (UTF-8 to UTF-16, a malformed byte as
// U+FFFD), each picture as U+FFFC (the rich edit's object character), so that nothing matches
// across a picture.
void SegmentText(const BookSegment& segment, std::wstring& text);

// A text of the language pack with a number in it: "{n}" in the text replaced by the number in
// decimal (a text without it gets the number after a space).
std::wstring TextWithNumber(std::wstring_view pattern, size_t number);

// ---- searching ----

// What a search has to tell, in steps: the matches found since the last report, in book order.
struct SearchReport {
    std::vector<BookMatch> matches;  // at most the list limit over all reports
    size_t total = 0;                // matches found so far, listed or not
    int pagesSearched = 0;           // pages 1 ... pagesSearched are done
    int pagesFailed = 0;             // of those, pages that did not decode (skipped)
    int pageCount = 0;               // pages the search goes through
    bool finished = false;           // the last report of a search that ran to its end
};

struct SearchRequest {
    std::wstring path;   // the book file
    std::wstring query;  // as typed; folded here
    int pageCount = 0;   // pages to search; 0: the page count the file gives
    // Matches beyond this many are counted, not listed (a search for one letter of a long book
    // finds a million).
    size_t listLimit = 10000;
};

// Searches the book on the calling thread: pages 1 ... page count in order, deliver called with
// what was found at most every intervalMs (and with the first match at once), then with the
// last report (finished). A stop requested ends it after the page being read, without a last
// report. A book file that cannot be opened gives every page as failed.
void SearchBookFile(const SearchRequest& request, const tomelo::StopToken& stop, DWORD intervalMs,
                    const std::function<void(SearchReport&&)>& deliver);

class BookSearch {
public:
    using Report = std::function<void(SearchReport&&)>;
    // How often a running search reports at most (the first match at once).
    static constexpr DWORD kReportInterval = 50;

    BookSearch();
    ~BookSearch();  // stops the search
    BookSearch(const BookSearch&) = delete;
    BookSearch& operator=(const BookSearch&) = delete;

    // Stops a running search, then starts this one on the worker; report runs on sink's window
    // thread (sink: a window of ours) with each report of this search only. False when the query
    // folds to nothing or the worker did not start.
    bool Start(HWND sink, SearchRequest request, Report report);
    // Stops the running search: it ends after the page it reads (this waits for that), and none
    // of its reports runs from now on. Window thread.
    void Stop();
    bool Running() const { return worker_.Running(); }

private:
    tomelo::WorkerThread worker_;
    // The number of the search whose reports may run; shared with the reports in flight.
    std::shared_ptr<std::atomic<uint64_t>> current_;
};

}  // namespace reader
