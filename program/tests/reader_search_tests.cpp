// Searching a whole book: the fold that compares letters without case and accents, the lines
// around a match, every match of a fixture book row by row (across pages, across the runs of a
// segment, in Chinese, with case and accents; a page that does not decode skipped and counted),
// and the results list of the reading view: a chosen row shows its page with the match selected,
// the search buttons step through the whole book, and a new search or a closed book stops the old
// one.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "book_writer.h"
#include "reader/book_search.h"
#include "reader/search_results.h"
#include "reader_support.h"
#include "shell/helpers.h"
#include "support.h"

namespace {

using readertest::ReaderBed;
using readertest::RichText;
using tomelo::writer::Fragment;

// The fixture book: matches across pages and runs, with case and accents, in Chinese, beside a
// picture, in a long paragraph; page 5 does not decode.
constexpr int kSearchBook = 21;
constexpr int kSearchPages = 7;
constexpr int kDamagedPage = 5;

tomelo::writer::Book SearchBookContent() {
    tomelo::writer::Book book;
    book.styles = {{12, 0, false, "Arial"}, {14, 0x0000FF, true, "宋体"}};
    book.images = {readertest::MakePng(12, 8, RGB(10, 120, 10))};
    book.pages.resize(kSearchPages);
    // Page 1: "River Runs" is split over three runs.
    book.pages[0].segments = {
        {{Fragment::Text(0, "The Riv"), Fragment::Text(1, "er Ru"), Fragment::Text(0, "ns on.")}},
        {{Fragment::Text(0, "A river runs past the mill.")}},
    };
    // Page 2: case and accents, decomposed too.
    book.pages[1].segments = {
        {{Fragment::Text(0, "Café au lait, CAFE noir, cafe\xCC\x81 cr\xC3\xA8me.")}},
    };
    // Page 3: Chinese, as typed.
    book.pages[2].segments = {
        {{Fragment::Text(1, "河水流过磨坊。"), Fragment::Text(1, "河水很清。")}},
    };
    // Page 4: a picture breaks the word; the next segment holds it whole.
    book.pages[3].segments = {
        {{Fragment::Text(0, "riv"), Fragment::Image(0, 12, 8), Fragment::Text(0, "er cut")}},
        {{Fragment::Text(0, "RIVER whole")}},
    };
    book.pages[4].segments = {{{Fragment::Text(0, "river on a damaged page")}}};
    // Page 6: a paragraph longer than a result line.
    book.pages[5].segments = {{{Fragment::Text(
        0,
        "Far upstream beyond the old stone bridge and the willows the quiet river turns "
        "slowly towards the sea where the fishing boats wait for the evening tide.")}}};
    book.pages[6].segments = {{{Fragment::Text(0, "The end.")}}};
    book.chapters = {
        {1, 0, "第一章 River"}, {3, 0, "Chapter Two"}, {3, 1, "Two, part one"}, {6, 0, "The end"}};
    return book;
}

// The book file with page 5 stored as bytes that are no zlib stream.
tomelo::writer::Bytes SearchBookFile() {
    using namespace tomelo::writer;
    const Book book = SearchBookContent();
    std::vector<Section> sections = BookSections(book);
    std::vector<Bytes> blobs;
    for (size_t i = 0; i < book.pages.size(); ++i) {
        blobs.push_back(i + 1 == kDamagedPage ? Bytes{1, 2, 3, 4, 5, 6, 7, 8}
                                              : Compress(EncodePage(book.pages[i])));
    }
    sections[3].bytes = PageSection(blobs);
    return WriteContainer(book.first_word, book.flags, sections);
}

std::wstring WriteSearchBook(ReaderBed& bed) {
    CreateFolderPath(bed.UserFolder());
    const std::wstring path = bed.BookPath(kSearchBook);
    EXPECT_TRUE(readertest::WriteBytes(path, SearchBookFile()));
    bed.AddRecord(kSearchBook, kSearchPages, L"River Book", L"Ann");
    return path;
}

struct Found {
    std::vector<reader::BookMatch> matches;
    size_t total = 0;
    int failed = 0;
    int reports = 0;
};

Found SearchNow(const std::wstring& path, const std::wstring& query, int pages = 0) {
    Found found;
    reader::SearchRequest request;
    request.path = path;
    request.query = query;
    request.pageCount = pages;
    reader::SearchBookFile(request, tomelo::StopToken(), INFINITE,
                           [&](reader::SearchReport&& report) {
                               ++found.reports;
                               for (auto& m : report.matches) found.matches.push_back(m);
                               found.total = report.total;
                               found.failed = report.pagesFailed;
                           });
    return found;
}

std::wstring Marked(const reader::BookMatch& m) {
    return m.snippet.text.substr(m.snippet.markStart, m.snippet.markLength);
}

bool WaitFinished(CSearchResults& results, DWORD milliseconds = 20000) {
    const DWORD start = ::GetTickCount();
    while (!results.Finished() && ::GetTickCount() - start < milliseconds) {
        testsupport::PumpMessages(5);
    }
    return results.Finished();
}

CHARRANGE Selection(HWND rich) {
    CHARRANGE range{};
    ::SendMessageW(rich, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

std::wstring SelectedText(HWND rich) {
    const CHARRANGE range = Selection(rich);
    return RichText(rich).substr(static_cast<size_t>(range.cpMin),
                                 static_cast<size_t>(range.cpMax - range.cpMin));
}

}  // namespace

TEST(BookSearchTest, FoldingIgnoresCaseAndAccentsOfLatinLettersAndKeepsChinese) {
    const struct {
        std::wstring text;
        std::wstring folded;
    } cases[] = {
        {L"River", L"river"},
        {L"Café CRÈME Ångström", L"cafe creme angstrom"},
        {L"cafe\u0301", L"cafe"},            // a combining accent is dropped
        {L"Łódź Øre Đak", L"lodz ore dak"},  // letters with strokes
        {L"ΆΡΗΣ Ёлка", L"αρησ елка"},        // Greek and Cyrillic
        {L"河水流过", L"河水流过"},          // Chinese as written
        {L"がぎ", L"がぎ"},                  // kana keep their voicing marks
        {L"Straße", L"straße"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader::FoldForSearch(c.text).text, c.folded) << testing::PrintToString(c.text);
    }
    // Where each folded character came from, across a dropped accent.
    const reader::FoldedText folded = reader::FoldForSearch(L"e\u0301a");
    ASSERT_EQ(folded.text, L"ea");
    EXPECT_EQ(folded.SourceIndex(0), 0u);
    EXPECT_EQ(folded.SourceIndex(1), 2u);
    EXPECT_EQ(folded.SourceIndex(2), 3u);
    // Matches are stretches of the text itself, with the accents after their last letter.
    EXPECT_EQ(reader::FindFolded(L"cafe\u0301 Café cafe", L"cafe"),
              (std::vector<reader::TextSpan>{{0, 5}, {6, 4}, {11, 4}}));
    EXPECT_EQ(reader::FindFolded(L"aaaa", L"aa"),
              (std::vector<reader::TextSpan>{{0, 2}, {2, 2}}));  // not overlapping
    EXPECT_TRUE(reader::FindFolded(L"anything", L"").empty());
}

TEST(BookSearchTest, TheLineAroundAMatchKeepsAboutSixtyCharactersOnOneLine) {
    const struct {
        std::wstring text;
        std::wstring query;
        std::wstring line;
        std::wstring marked;
    } cases[] = {
        // Short: the whole text, breaks and runs of spaces as one space, a picture as one.
        {L"  One\r\ntwo\t\tthree \uFFFC four ", L"three", L"One two three four", L"three"},
        // Long: cut at spaces near the cuts, "…" where the text goes on.
        {L"Far upstream beyond the old stone bridge and the willows the quiet river turns "
         L"slowly towards the sea where the fishing boats wait for the evening tide.",
         L"river", L"…and the willows the quiet river turns slowly towards the…", L"river"},
        // At the start: the room before goes after.
        {L"River at the start of a paragraph that goes on and on for quite a while longer.",
         L"river", L"River at the start of a paragraph that goes on and on for…", L"River"},
        // Chinese has no spaces: cut where the count ends.
        {std::wstring(40, L'甲') + L"目标" + std::wstring(40, L'乙'), L"目标",
         L"…" + std::wstring(29, L'甲') + L"目标" + std::wstring(29, L'乙') + L"…", L"目标"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const std::vector<reader::TextSpan> found =
            reader::FindFolded(c.text, reader::FoldForSearch(c.query).text);
        ASSERT_EQ(found.size(), 1u);
        const reader::Snippet snippet = reader::SnippetAround(c.text, found[0]);
        EXPECT_EQ(snippet.text, c.line);
        EXPECT_EQ(snippet.text.substr(snippet.markStart, snippet.markLength), c.marked);
    }
}

TEST(BookSearchTest, EveryMatchOfTheBookRowByRow) {
    ReaderBed bed;
    const std::wstring path = WriteSearchBook(bed);
    struct Row {
        int page;
        int ordinal;
        std::wstring chapter;
        std::wstring line;
        std::wstring marked;
    };
    const struct {
        std::wstring query;
        std::vector<Row> rows;
    } cases[] = {
        {L"river runs",
         {{1, 0, L"第一章 River", L"The River Runs on.", L"River Runs"},
          {1, 1, L"第一章 River", L"A river runs past the mill.", L"river runs"}}},
        {L"RIVER",
         {{1, 0, L"第一章 River", L"The River Runs on.", L"River"},
          {1, 1, L"第一章 River", L"A river runs past the mill.", L"river"},
          {4, 0, L"Two, part one", L"RIVER whole", L"RIVER"},
          {6, 0, L"The end", L"…and the willows the quiet river turns slowly towards the…",
           L"river"}}},
        {L"café",
         {{2, 0, L"第一章 River", L"Café au lait, CAFE noir, cafe\u0301 crème.", L"Café"},
          {2, 1, L"第一章 River", L"Café au lait, CAFE noir, cafe\u0301 crème.", L"CAFE"},
          {2, 2, L"第一章 River", L"Café au lait, CAFE noir, cafe\u0301 crème.", L"cafe\u0301"}}},
        {L"creme",
         {{2, 0, L"第一章 River", L"Café au lait, CAFE noir, cafe\u0301 crème.", L"crème"}}},
        {L"河水",
         {{3, 0, L"Two, part one", L"河水流过磨坊。河水很清。", L"河水"},
          {3, 1, L"Two, part one", L"河水流过磨坊。河水很清。", L"河水"}}},
        {L"坊。河", {{3, 0, L"Two, part one", L"河水流过磨坊。河水很清。", L"坊。河"}}},
        {L"河流", {}},
        {L"nowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.query));
        const Found found = SearchNow(path, c.query, kSearchPages);
        EXPECT_EQ(found.failed, 1) << "page 5 does not decode: skipped and counted";
        EXPECT_EQ(found.total, c.rows.size());
        ASSERT_EQ(found.matches.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const reader::BookMatch& m = found.matches[i];
            EXPECT_EQ(m.page, c.rows[i].page);
            EXPECT_EQ(m.ordinal, c.rows[i].ordinal);
            EXPECT_EQ(m.chapter, c.rows[i].chapter);
            EXPECT_EQ(m.snippet.text, c.rows[i].line);
            EXPECT_EQ(Marked(m), c.rows[i].marked);
        }
    }
    // Without a page count the file's own is used; a file that is not there fails every page.
    EXPECT_EQ(SearchNow(path, L"river").matches.size(), 4u);
    const Found missing = SearchNow(bed.BookPath(99), L"river", 3);
    EXPECT_EQ(missing.failed, 3);
    EXPECT_TRUE(missing.matches.empty());
}

TEST(BookSearchTest, ALongSearchReportsAsItGoesAndCountsWhatItDoesNotList) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Book book;
    book.styles = {{12, 0, false, "Arial"}};
    book.pages.resize(300);
    for (size_t i = 0; i < book.pages.size(); ++i) {
        book.pages[i].segments = {
            {{Fragment::Text(0, "a mill, a mill and a mill " + std::to_string(i + 1))}}};
    }
    const std::wstring path = bed.BookPath(30);
    ASSERT_TRUE(readertest::WriteBook(path, book));
    reader::SearchRequest request;
    request.path = path;
    request.query = L"MILL";
    request.listLimit = 100;
    std::vector<reader::SearchReport> reports;
    reader::SearchBookFile(request, tomelo::StopToken(), 0,
                           [&](reader::SearchReport&& r) { reports.push_back(std::move(r)); });
    ASSERT_GT(reports.size(), 2u) << "reports come as the pages are read";
    EXPECT_EQ(reports.front().matches.size(), 3u) << "the first match at once, with its page";
    size_t listed = 0;
    int searched = 0;
    for (const reader::SearchReport& r : reports) {
        listed += r.matches.size();
        EXPECT_GE(r.pagesSearched, searched);
        searched = r.pagesSearched;
        EXPECT_EQ(r.finished, &r == &reports.back());
    }
    EXPECT_EQ(listed, 100u) << "the list limit";
    EXPECT_EQ(reports.back().total, 900u) << "every match is counted";
    EXPECT_EQ(reports.back().pagesSearched, 300);
}

// ---- the results list of the reading view ----

TEST(SearchResultsTest, AChosenRowShowsItsPageWithTheMatchSelected) {
    ReaderBed bed;
    WriteSearchBook(bed);
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kSearchBook, true));
    CSearchResults& results = pane.Results();
    results.Place(RECT{10, 71, 250, 740});
    results.Show(true);
    HWND page = pane.PageView().Hwnd();

    EXPECT_TRUE(pane.SearchBook(L"River")) << "a new search";
    EXPECT_TRUE(results.Running());
    ASSERT_TRUE(WaitFinished(results));
    ASSERT_EQ(results.Matches().size(), 4u);
    EXPECT_EQ(::SendMessageW(results.ListWindow(), LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(results.CountText(), L"4 matches\r\nPages that could not be read: 1");
    EXPECT_EQ(results.RowHeading(results.Matches()[2]), L"Page 4 \u00B7 Two, part one");

    // A click on the second row: page 1, its second match selected.
    RECT row{};
    ::SendMessageW(results.ListWindow(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM(row.left + 20, (row.top + row.bottom) / 2);
    ::SendMessageW(results.ListWindow(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(results.ListWindow(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(results.ChosenRow(), 1);
    EXPECT_EQ(pane.CurrentPage(), 1);
    EXPECT_EQ(SelectedText(page), L"river");
    EXPECT_EQ(Selection(page).cpMin,
              static_cast<LONG>(std::wstring(L"The River Runs on.\rA ").size()))
        << testing::PrintToString(RichText(page));

    // The arrow keys choose too: the third row, page 4, the word after the picture's segment.
    ::SendMessageW(results.ListWindow(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(results.ChosenRow(), 2);
    EXPECT_EQ(pane.CurrentPage(), 4);
    ASSERT_TRUE(results.Choose(2));
    EXPECT_EQ(pane.CurrentPage(), 4);
    EXPECT_EQ(SelectedText(page), L"RIVER");
    // Across runs on page 1.
    EXPECT_TRUE(pane.ShowMatch(1, 0, L"river runs"));
    EXPECT_EQ(SelectedText(page), L"River Runs");
    EXPECT_FALSE(pane.ShowMatch(1, 5, L"river")) << "no sixth match there";
}

TEST(SearchResultsTest, TheSearchButtonsStepThroughTheMatchesOfTheWholeBook) {
    ReaderBed bed;
    WriteSearchBook(bed);
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kSearchBook, true));
    CSearchResults& results = pane.Results();
    HWND page = pane.PageView().Hwnd();
    ASSERT_TRUE(pane.ShowPage(3));

    // The next match from page 3, before the search has run: it comes once found.
    EXPECT_TRUE(pane.StepMatch(L"river", true)) << "the search starts";
    ASSERT_TRUE(WaitFinished(results));
    EXPECT_EQ(results.ChosenRow(), 2);
    EXPECT_EQ(pane.CurrentPage(), 4);
    EXPECT_EQ(SelectedText(page), L"RIVER");
    const struct {
        bool forward;
        int row;
        int page;
    } steps[] = {{true, 3, 6},  {true, 0, 1},  {false, 3, 6},
                 {false, 2, 4}, {false, 1, 1}, {false, 0, 1}};
    for (const auto& s : steps) {
        EXPECT_FALSE(pane.StepMatch(L"RIVER", s.forward)) << "the same search";
        EXPECT_EQ(results.ChosenRow(), s.row);
        EXPECT_EQ(pane.CurrentPage(), s.page);
        EXPECT_EQ(reader::FoldForSearch(SelectedText(page)).text, L"river");
    }
    // Moved on by hand: the step starts from the page shown.
    ASSERT_TRUE(pane.ShowPage(5));
    EXPECT_FALSE(pane.StepMatch(L"river", false));
    EXPECT_EQ(results.ChosenRow(), 2);
    ASSERT_TRUE(pane.ShowPage(2));
    EXPECT_FALSE(pane.SearchBook(L"river")) << "Enter again: the next match";
    EXPECT_EQ(results.ChosenRow(), 2);
}

TEST(SearchResultsTest, ANewSearchOrAClosedBookStopsTheOldOneAtOnce) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Book book;
    book.styles = {{12, 0, false, "Arial"}};
    book.pages.resize(2000);
    for (size_t i = 0; i < book.pages.size(); ++i) {
        book.pages[i].segments = {{{Fragment::Text(
            0, "The river ran past the mill, page " + std::to_string(i + 1) + ".")}}};
    }
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(40), book));
    bed.AddRecord(40, 2000, L"Long", L"Writer");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(40, true));
    CSearchResults& results = pane.Results();

    // The first search's reports are queued, not yet taken, when the second begins.
    ASSERT_TRUE(pane.SearchBook(L"river"));
    ::Sleep(30);
    ASSERT_TRUE(pane.SearchBook(L"mill"));
    ASSERT_TRUE(WaitFinished(results, 60000));
    EXPECT_EQ(results.Query(), L"mill");
    EXPECT_EQ(results.Total(), 2000u);
    ASSERT_EQ(results.Matches().size(), 2000u);
    for (const reader::BookMatch& m : results.Matches()) {
        ASSERT_EQ(Marked(m), L"mill") << "page " << m.page << ": a row of the old search";
    }
    EXPECT_EQ(results.Matches().front().page, 1);
    EXPECT_EQ(results.CountText(), L"2000 matches");

    // Closing the book (another one opened) stops the search and empties the list.
    ASSERT_TRUE(pane.SearchBook(L"river"));
    bed.AddTestBook();
    ASSERT_TRUE(pane.OpenBook(ReaderBed::kBookId, true));
    EXPECT_FALSE(results.Running());
    testsupport::PumpMessages(300);
    EXPECT_TRUE(results.Matches().empty()) << "nothing of the closed book's search arrives";
    EXPECT_EQ(::SendMessageW(results.ListWindow(), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(results.CountText(), L"Type a word in the search box, then press Enter.");
}

TEST(BookSearchTest, MalformedBytesAndCharactersBeyondTheBasicPlaneKeepTheirPlaces) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Book book;
    book.styles = {{12, 0, false, "Arial"}};
    book.pages.resize(1);
    // A byte that starts nothing, a sequence cut short by the run's end, a character of four
    // bytes (U+1F30A) before the word.
    book.pages[0].segments = {{{Fragment::Text(0, "bad \xFF river \xE6\xB2"),
                                Fragment::Text(0, "\xF0\x9F\x8C\x8Ariver end")}}};
    const std::wstring path = bed.BookPath(50);
    ASSERT_TRUE(readertest::WriteBook(path, book));
    const Found found = SearchNow(path, L"river");
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_EQ(found.matches[0].snippet.text, L"bad \uFFFD river \uFFFD\uFFFD\U0001F30Ariver end");
    EXPECT_EQ(Marked(found.matches[0]), L"river");
    EXPECT_EQ(Marked(found.matches[1]), L"river");
    EXPECT_EQ(found.matches[1].snippet.markStart, 16u);
}
