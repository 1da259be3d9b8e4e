// CSearchResults: the matches of a whole-book search in the reading view's left column, under a
// count ("12 matches"). Each row shows the page and its chapter, and about 60 characters around
// the match on two lines with the match marked; a click on a row (or Enter, or the arrow keys)
// shows that page with the match selected, through the owner. The search runs on a worker
// (reader::BookSearch); rows arrive as the pages are read, and a new search, Clear or the object's
// end stops the old one at once.
//
// The list is a list box without data of its own (LBS_NODATA: the rows are the matches held
// here, painted here), so that tens of thousands of rows cost nothing to add. Window thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "reader/book_search.h"
#include "ui/controls.h"

// What the results ask of the reading view.
class SearchResultsOwner {
public:
    virtual ~SearchResultsOwner() = default;
    // Shows the match's page with the match selected in the page view, scrolled into view.
    virtual void ShowSearchMatch(const reader::BookMatch& match, const std::wstring& query) = 0;
};

// The words the results show, from the language pack.
struct SearchResultsTexts {
    std::wstring hint = L"Type a word in the search box, then press Enter.";
    std::wstring searching = L"Searching…";
    std::wstring noMatches = L"No matches";
    // Texts with a number: "{n}" stands where it goes.
    std::wstring oneMatch = L"{n} match";
    std::wstring matches = L"{n} matches";
    std::wstring pagesUnreadable = L"Pages that could not be read: {n}";
    std::wstring listedFirst = L"Only the first 10000 matches are listed.";
    std::wstring page = L"Page {n}";
    std::wstring face = L"SimSun";
};

class CSearchResults {
public:
    // A row: the page and its chapter, then two lines of the text around the match.
    static constexpr int kRowHeight = 54;
    static constexpr int kCountHeight = 36;  // the count above the rows: two lines

    explicit CSearchResults(SearchResultsOwner& owner);
    ~CSearchResults();  // stops the search
    CSearchResults(const CSearchResults&) = delete;
    CSearchResults& operator=(const CSearchResults&) = delete;

    // Creates the count label and the list in the parent (hidden until shown).
    bool Create(HWND parent, UINT listId, UINT countId, const SearchResultsTexts& texts);
    // The count takes the top of the area, the rows the rest.
    void Place(const RECT& area);
    void Show(bool visible);
    bool Visible() const { return visible_; }
    HWND ListWindow() const;
    HWND CountWindow() const;

    // Starts a search of the book for the text (a running one stops first) and empties the
    // list; false when the text holds nothing to search for.
    bool Start(const std::wstring& bookPath, int bookId, int pageCount, const std::wstring& query);
    // Stops the search and empties the list (the book was closed).
    void Clear();
    // Whether the list holds the search of this text (as compared: case and accents folded) in
    // this book, running or done.
    bool Holds(int bookId, const std::wstring& query) const;

    // Chooses a row: selects it, brings it into view and has the owner show its match. False
    // for a row that is not there.
    bool Choose(int row);
    // The next match (forward) or the one before, from the chosen row when its page is the page
    // shown, otherwise from the page shown (forward: the first on it or after it; backward: the
    // last before it), going round at the ends. When the matches it needs have not arrived yet,
    // it is done once they have (or the search ended). False when there is no match at all (yet).
    bool Step(bool forward, int currentPage);

    const std::wstring& Query() const { return query_; }
    int BookId() const { return bookId_; }
    bool Running() const { return running_; }
    bool Finished() const { return finished_; }
    size_t Total() const { return total_; }
    int PagesSearched() const { return pagesSearched_; }
    int PagesFailed() const { return pagesFailed_; }
    const std::vector<reader::BookMatch>& Matches() const { return matches_; }
    int ChosenRow() const { return chosen_; }
    // What the count shows: "12 matches" (the first line), and below it the pages that could not
    // be read and whether the list stops short; before a search, how to search.
    std::wstring CountText() const;
    std::wstring RowHeading(const reader::BookMatch& match) const;

    // The report of the running search (the worker's hand-over; public for tests).
    void Receive(reader::SearchReport&& report);

private:
    class List;
    class CountLabel;
    enum class Pending { None, Forward, Backward };
    void UpdateCount();
    bool TryPendingStep();
    int RowAtOrAfter(int page) const;
    int LastRowBefore(int page) const;

    SearchResultsOwner& owner_;
    SearchResultsTexts texts_;
    std::unique_ptr<List> list_;
    std::unique_ptr<CountLabel> count_;
    reader::BookSearch search_;
    bool visible_ = false;

    std::wstring query_;
    std::wstring folded_;
    int bookId_ = 0;
    size_t listLimit_ = 10000;
    std::vector<reader::BookMatch> matches_;
    size_t total_ = 0;
    int pagesSearched_ = 0;
    int pagesFailed_ = 0;
    bool running_ = false;
    bool finished_ = false;
    int chosen_ = -1;
    Pending pending_ = Pending::None;
    int pendingFrom_ = 0;  // the page shown when the step was asked for
};
