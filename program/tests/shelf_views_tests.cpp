// The shelf views under Wine: filter rows and counts, what the shelf view shows and sorts, how
// it shortens, and what its clicks ask for.
#include <gtest/gtest.h>

#include "book_writer.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_text.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"

using shelf::CeView;
using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

namespace {

// Reads the cells top to bottom in the rows' present order, so a comparison with the result checks
// which books are shown and their order at once. An empty view gives an empty list.
std::vector<std::wstring> Column(CeView& view, int column) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < view.RowCount(); ++row) texts.push_back(view.Cell(row, column));
    return texts;
}

}  // namespace

// The kind is matched as a whole number, not as a set of bits: kind 3 is 1 + 2, yet book 5 adds
// nothing to the rows of kinds 1 and 2. The fixed rows after row 0 therefore sum to 5 while row 0
// counts 6. Category names are matched whole and without letter case, and a row shows the spelling
// of its first book, here "poetry" of book 3.
TEST(ShelfFilters, CategoryRowsAndCounts) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    auto& filters = window.views.Filters();
    window.views.FillFromShelf({
        Book(1, L"One", 1, L"Art"),
        Book(2, L"Two", 2, L"Art History"),  // a name that begins with another one's
        Book(3, L"Three", 4, L"poetry"),
        Book(4, L"Four", 8, L"Poetry"),  // the same name but for letter case
        Book(5, L"Five", 3, L""),        // kind 3 counts in row 0 only
        Book(6, L"Six", 1, L"ART"),
    });
    // Six fixed rows and three categories. This has to be an assertion that ends the test, because
    // the loop below uses the row as an index into the expected list.
    ASSERT_EQ(filters.RowCount(), 9);
    const std::vector<std::pair<std::wstring, int>> expected = {
        {bed.Text(TextId::FilterAll), 6},
        {bed.Text(TextId::FilterPurchased), 2},
        {bed.Text(TextId::FilterFree), 1},
        {bed.Text(TextId::FilterUploads), 1},
        {bed.Text(TextId::FilterBorrowed), 1},
        {bed.Text(TextId::FilterLocal), 0},
        {L"Art", 2},
        {L"Art History", 1},
        {L"poetry", 2}};
    for (int row = 0; row < filters.RowCount(); ++row) {
        EXPECT_EQ(filters.RowText(row), expected[row].first) << row;
        EXPECT_EQ(filters.Count(row), expected[row].second) << row;
    }
    EXPECT_EQ(filters.SelectedRow(), 0);
    // The heading is the text of the selected row with its count, and filling the shelf sets it
    // without a click.
    EXPECT_EQ(window.heading, bed.Text(TextId::FilterAll) + L" (6)");

    // A new shelf replaces the category rows.
    window.views.FillFromShelf({Book(7, L"Seven", 2, L"Essays")});
    // Six fixed rows and the one new category, which takes row 6, the first place after the fixed
    // ones.
    ASSERT_EQ(filters.RowCount(), 7);
    EXPECT_EQ(filters.RowText(6), L"Essays");
    EXPECT_EQ(filters.Count(2), 1);
    // Two books counted here before the refill, so a count that was added to instead of started
    // again would show 2.
    EXPECT_EQ(filters.Count(1), 0);
}

TEST(ShelfModel, BookFilesAreFoundByOneListingOfTheFolder) {
    testsupport::TempFolder folder;
    // The refused names fail in different ways: a leading zero, a plus sign, a space, a letter, a
    // further suffix and no digits at all. 4294967313 is 2^32 + 17, so a parser that wraps at 32
    // bits would report book 17. The extension, in contrast, matches without letter case, as
    // 13.TOMELO shows.
    for (const wchar_t* name :
         {L"12.tomelo", L"13.TOMELO", L"-5.tomelo", L"7.~tomelo", L"012.tomelo", L"+14.tomelo",
          L" 15.tomelo", L"a16.tomelo", L"17.tomelo.bak", L"4294967313.tomelo", L".tomelo"}) {
        ASSERT_TRUE(testsupport::WriteBytes(folder / name, "x")) << name;
    }
    // A folder whose name fits the pattern must not be taken for a book file, so 18 is absent from
    // the sets below.
    ASSERT_TRUE(::CreateDirectoryW((folder / L"18.tomelo").c_str(), nullptr));
    // Only names the program itself writes count: another spelling of an id would open a
    // different file than the one listed.
    EXPECT_EQ(shelf::BookIdsWithFile(folder.Path(), L".tomelo"),
              (std::unordered_set<int32_t>{12, 13, -5}));
    EXPECT_EQ(shelf::BookIdsWithFile(folder.Path(), L".~tomelo"), (std::unordered_set<int32_t>{7}));
    // A folder that does not exist gives an empty set, the same answer as a folder without books.
    EXPECT_TRUE(shelf::BookIdsWithFile(folder / L"missing\\", L".tomelo").empty());
}

// The cover pass reads the pictures on several threads at once, yet each record gets its own
// book's cover, and the steps come in the shelf's order, one book after the other; a stop ends
// the pass before the next book, whose cover stays as it was.
TEST(ShelfModel, TheCoverPassGivesEachBookItsOwnCoverInTheShelfsOrder) {
    ShelfBed bed;
    const std::wstring folder = bed.UserFolder();
    // WriteBytes creates no folders, so the path has to exist before the first book is written.
    CreateFolderPath(folder);
    constexpr int kBooks = 60;
    std::vector<ShelfRecordPtr> all;
    for (int i = 0; i < kBooks; ++i) {
        all.push_back(Book(100 + i, L"Book " + std::to_wstring(i)));
        // Books 2, 5, 8 and so on have no file, 20 of the 60. They check that a book without a
        // picture still takes its turn in the pass.
        if (i % 3 == 2) {
            continue;  // no file: no cover
        }
        // A cover whose width tells its book (small enough to be kept as it is).
        tomelo::writer::Book book;
        // The widths run from 10 to 59 and start again after fifty books: book 0 gets 10, book 49
        // gets 59 and book 51 gets 11 again, like book 1. A cover given to a neighbouring book
        // therefore shows up as a wrong width.
        const std::string png = shelftest::SolidPng(10 + i % 50, 12, RGB(20, 90, 160));
        book.cover.assign(png.begin(), png.end());
        tomelo::writer::Page page;
        page.segments.push_back({{tomelo::writer::Fragment::Text(0, "page")}});
        book.pages.push_back(page);
        book.styles.push_back(tomelo::writer::Style{});
        const tomelo::writer::Bytes file = tomelo::writer::WriteBook(book);
        ASSERT_TRUE(testsupport::WriteBytes(folder + std::to_wstring(100 + i) + L".tomelo",
                                            std::string(file.begin(), file.end())));
    }
    ShelfRecordList records;
    // The checks below read the covers through the pointers in this vector, so they rely on the
    // list holding these same records.
    records.Fill(all);

    // With 60 the stop is requested after the last book and changes nothing, so the same code
    // serves as the full pass. With 25 it falls in the middle of the shelf.
    struct Case {
        int stopAfter;  // books done before the stop; kBooks: none
    } cases[] = {{kBooks}, {25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        // Both cases use the same records. Without this reset the covers of the first, full pass
        // would still be there in the second and the books after the stop would seem loaded.
        for (const ShelfRecordPtr& record : all) {
            record->SetCover(nullptr);
        }
        // The thread does no work of its own: it waits for its stop event, so its token stays
        // unsignalled until bookDone requests the stop.
        tomelo::WorkerThread stopper;  // its token is the pass's stop
        ASSERT_TRUE(stopper.Start([](const tomelo::StopToken& stop) {
            ::WaitForSingleObject(stop.Event(), INFINITE);
            return 0u;
        }));
        std::vector<int32_t> done;
        std::vector<int32_t> loaded;
        shelf::CoverPassSteps steps;
        // The cover must be in the record before this step is called, since a repaint started from
        // here would read it. The two vectors are filled without a lock, which relies on the steps
        // coming one at a time.
        steps.coverLoaded = [&](int32_t id) {
            EXPECT_TRUE(records.Find(id)->Cover()) << id << " has its cover when it is repainted";
            loaded.push_back(id);
        };
        // Called for books without a file too, so the size of the list is the number of books
        // passed, not of covers loaded. The stop is requested inside the step, and the pass has to
        // notice it before it goes on to the next book.
        steps.bookDone = [&](const ShelfRecord& record) {
            done.push_back(record.BookId());
            if (static_cast<int>(done.size()) == c.stopAfter) {
                stopper.RequestStop();
            }
        };
        shelf::LoadCovers(bed.Context(), records, false, steps, stopper.Token());
        // An exact match: with a stop after 25, a 26th step would mean that the pass went on with
        // a book it had already begun to read. The assertion also guards the indexing of the list
        // below.
        ASSERT_EQ(static_cast<int>(done.size()), c.stopAfter);
        for (int i = 0; i < kBooks; ++i) {
            const ShelfRecordPtr& record = all[static_cast<size_t>(i)];
            if (i < c.stopAfter) {
                EXPECT_EQ(done[static_cast<size_t>(i)], 100 + i) << "in the shelf's order";
            }
            const auto cover = record->Cover();
            // Books from the stop onwards must have no cover even if a thread had already read
            // their picture.
            if (i % 3 == 2 || i >= c.stopAfter) {
                EXPECT_FALSE(cover) << i;
            } else {
                ASSERT_TRUE(cover) << i;
                EXPECT_EQ(cover->GetWidth(), static_cast<UINT>(10 + i % 50)) << i;
            }
        }
        // Every third book has no file, so the integer division takes off the missing ones: 60 -
        // 20 = 40 for the full pass, and 25 - 8 = 17 for the stopped one, where books 2, 5, ... 23
        // are the eight without a cover.
        EXPECT_EQ(loaded.size(), static_cast<size_t>(c.stopAfter - c.stopAfter / 3));
    }
}

// A picture larger than the box is scaled by the side that reaches the box first, and the other
// side follows its proportions. 600 x 200 is 3:1, so its kept height of 28 is about a third of the
// box's width; 60 x 900 is 1:15, so only 7 pixels of width remain. A picture that fits is not
// enlarged.
TEST(ShelfModel, CoversAreKeptAtMostAsLargeAsTheGridDrawsThem) {
    struct Case {
        int width, height;
        BYTE alpha;
        UINT keptWidth, keptHeight;
    } cases[] = {
        {300, 400, 255, kCoverBoxWidth, kCoverBoxHeight},  // the box's proportions
        {600, 200, 255, kCoverBoxWidth, 28},               // wide: the width decides
        {60, 900, 255, 7, kCoverBoxHeight},                // tall: the height decides
        {30, 40, 255, 30, 40},                             // small: as it is
        {300, 400, 128, kCoverBoxWidth, kCoverBoxHeight},  // half transparent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " alpha " +
                     std::to_string(c.alpha));
        const std::string png = shelftest::SolidPng(c.width, c.height, RGB(200, 40, 0), c.alpha);
        const auto cover = CoverOfBytes(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->GetWidth(), c.keptWidth);
        EXPECT_EQ(cover->GetHeight(), c.keptHeight);
        // The corner is looked at as well as the middle because scaling can blend the outermost
        // pixels with the empty surroundings, which would show as a lower alpha there.
        for (const POINT at : {POINT{0, 0}, POINT{static_cast<LONG>(c.keptWidth) / 2,
                                                  static_cast<LONG>(c.keptHeight) / 2}}) {
            Gdiplus::Color colour;
            cover->GetPixel(at.x, at.y, &colour);
            // The tolerances allow for rounding in scaling and in alpha arithmetic: 200 multiplied
            // by an alpha of 128 is stored as 100 and comes back as 199. Zero stays zero, so blue
            // is compared exactly.
            EXPECT_NEAR(colour.GetA(), c.alpha, 1);
            EXPECT_NEAR(colour.GetR(), 200, 2);
            EXPECT_NEAR(colour.GetG(), 40, 2);
            EXPECT_EQ(colour.GetB(), 0);
        }
    }
    const std::string junk = "not a picture";
    // Bytes that are no picture, and no bytes at all, give an empty cover instead of an error the
    // caller would have to handle.
    EXPECT_FALSE(CoverOfBytes(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
    EXPECT_FALSE(CoverOfBytes(nullptr, 0));
}

TEST(ShelfFilters, RowsChooseTheBooksAndSetTheHeading) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(1, L"One", 1, L"Art"), Book(2, L"Two", 4, L"poetry"),
                                Book(3, L"Three", 4, L"POETRY"), Book(4, L"Four", 3)});
    CeView& view = window.views.View();
    // Every book, in reverse shelf order.
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"Four", L"Three", L"Two", L"One"}));

    // One call does three things that are checked in turn: it narrows the view to the row's books,
    // writes the heading and moves the keyboard focus to the view.
    window.views.Filters().ChooseRow(3);  // kind 4
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"Three", L"Two"}));
    EXPECT_EQ(window.heading, bed.Text(TextId::FilterUploads) + L" (2)");
    EXPECT_EQ(::GetFocus(), view.Hwnd());

    // Six fixed rows come first, then "Art" in row 6 and "poetry" in row 7. This row shows the
    // same two books as row 3 did, so the heading is what proves that the choice changed.
    window.views.Filters().ChooseRow(7);  // "poetry", letter case ignored
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"Three", L"Two"}));
    EXPECT_EQ(window.heading, L"poetry (2)");

    // A click on a row does the same.
    RECT rect{};
    // The list box gives the row's rectangle in client coordinates, which the mouse messages
    // expect. The release is sent too, because a list box reports a new selection when the button
    // goes up. SendMessage returns after the handling, so the results can be read at once.
    window.views.Filters().Send(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
    ::SendMessageW(window.views.Filters().Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM(rect.left + 30, rect.top + 5));
    ::SendMessageW(window.views.Filters().Hwnd(), WM_LBUTTONUP, 0,
                   MAKELPARAM(rect.left + 30, rect.top + 5));
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"One"}));
    EXPECT_EQ(window.heading, bed.Text(TextId::FilterPurchased) + L" (1)");
}

TEST(ShelfFilters, CommandRowsRunTheirCommands) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    auto& commands = window.views.Commands();
    ASSERT_EQ(commands.RowCount(), 4);
    EXPECT_EQ(commands.RowText(0), bed.Text(TextId::AddDocument));
    // Each row is chosen once, so the list below must hold one command per row in row order. A row
    // that ran its command twice or not at all would change the list.
    for (int row = 0; row < 4; ++row) commands.ChooseRow(row);
    EXPECT_EQ(window.commands, (std::vector<UINT>{32937, 32867, 32941, 32943}));
}

// A text of up to 26 bytes stays whole. A longer one keeps at most 23 bytes and gets three dots,
// 26 again. A double-byte character is not split: the 28-byte text keeps eleven characters, 22
// bytes, because the 23rd byte is only the first half of the twelfth.
TEST(ShelfText, ShortenedInTheLegacyCodePage) {
    struct Case {
        std::wstring text;
        std::wstring shown;
    };
    const std::wstring chinese13 = L"一二三四五六七八九十甲乙丙";  // 26 bytes
    const Case cases[] = {
        {L"abcdefghijklmnopqrstuvwxyz", L"abcdefghijklmnopqrstuvwxyz"},   // 26 bytes
        {L"abcdefghijklmnopqrstuvwxyz1", L"abcdefghijklmnopqrstuvw..."},  // 27 bytes
        {chinese13, chinese13},                                           // 26 bytes
        {L"a" + chinese13, L"a一二三四五六七八九十甲..."},                // 27 → 23
        {chinese13 + L"丁", L"一二三四五六七八九十甲..."},                // 28 → 22
        {L"", L""},
    };
    for (const Case& c : cases) {
        // The flag has to agree with the texts themselves: set when something was dropped, clear
        // for a text shown whole, including the empty one.
        bool cut = false;
        EXPECT_EQ(shelf::ShortenForDisplay(c.text, &cut), c.shown);
        EXPECT_EQ(cut, c.shown != c.text);
    }
    EXPECT_EQ(shelf::LegacyLength(chinese13), 26);
}

TEST(ShelfView, SortsEachColumnWithItsOwnDirection) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    // The page counts are chosen so that the two ways of comparing differ: as texts they would
    // come out as 10, 100, 2, 9.
    window.views.FillFromShelf({Book(1, L"b", 1, L"", 9), Book(2, L"B", 1, L"", 10),
                                Book(3, L"中文", 1, L"", 100), Book(4, L"a", 1, L"", 2)});
    CeView& view = window.views.View();
    view.SortByColumn(shelf::kPagesColumn);  // as integers: 9 before 10
    EXPECT_EQ(Column(view, 4), (std::vector<std::wstring>{L"2", L"9", L"10", L"100"}));
    // A sort uses the column's flag and then turns it over, so the flag tells the direction of the
    // next sort, not of the one just done: false here, after an ascending sort.
    EXPECT_FALSE(view.SortAscending(shelf::kPagesColumn));
    view.SortByColumn(shelf::kPagesColumn);
    EXPECT_EQ(Column(view, 4), (std::vector<std::wstring>{L"100", L"10", L"9", L"2"}));

    // The title column has its own flag: ascending by byte value, double-byte text last.
    view.SortByColumn(shelf::kTitleColumn);
    // "B" is 0x42, "a" 0x61 and "b" 0x62, so capitals come before small letters. The lead byte of
    // a double-byte character is above 0x7F and puts such titles last.
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"B", L"a", L"b", L"中文"}));
    view.SortByColumn(shelf::kTitleColumn);
    EXPECT_EQ(Column(view, 0), (std::vector<std::wstring>{L"中文", L"b", L"a", L"B"}));
    // Two sorts of each column have turned each flag over twice, so both stand at ascending again.
    EXPECT_TRUE(view.SortAscending(shelf::kTitleColumn));
    EXPECT_TRUE(view.SortAscending(shelf::kPagesColumn));

    // Rows are renumbered after every sort; the sort menu finds the column by its title.
    for (int row = 0; row < view.RowCount(); ++row) EXPECT_EQ(view.RowData(row)->rowIndex, row);
    // Runs through the same flag as SortByColumn, which is why this sort by pages comes out
    // ascending. A title that matches no column returns false.
    EXPECT_TRUE(window.views.SortByColumnTitle(bed.Text(TextId::ColumnPages)));
    EXPECT_EQ(Column(view, 4), (std::vector<std::wstring>{L"2", L"9", L"10", L"100"}));
    EXPECT_FALSE(window.views.SortByColumnTitle(L"no such column"));
}

TEST(ShelfView, ASortKeepsTheOrderOfEqualTextsAndFindsEveryBookAfterIt) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(1, L"same", 1, L"", 3), Book(2, L"other", 1, L"", 1),
                                Book(3, L"same", 1, L"", 1), Book(4, L"same", 1, L"", 2),
                                Book(5, L"also", 1, L"", 2)});
    CeView& view = window.views.View();
    auto ids = [&] {
        std::vector<int32_t> shown;
        for (int row = 0; row < view.RowCount(); ++row) shown.push_back(view.BookOfRow(row));
        return shown;
    };
    // Picks the three books with the same title out of the shown order, so their order among
    // themselves can be compared wherever they stand in the view.
    auto sameOnes = [&](const std::vector<int32_t>& shown) {
        std::vector<int32_t> same;
        for (int32_t id : shown) {
            if (id == 1 || id == 3 || id == 4) same.push_back(id);
        }
        return same;
    };
    // By pages first (3, 4, 1 among the equal titles), then by title both ways: the books of
    // one title stay in the order the last sort left them.
    view.SortByColumn(shelf::kPagesColumn);
    ASSERT_EQ(sameOnes(ids()), (std::vector<int32_t>{3, 4, 1}));
    // The title column has not been sorted yet, so its first sort is ascending and the second
    // descending.
    for (const bool ascending : {true, false}) {
        view.SortByColumn(shelf::kTitleColumn);
        const std::vector<int32_t> shown = ids();
        // The descending sort must not be the ascending one read backwards: that would turn the
        // equal titles round to 1, 4, 3.
        EXPECT_EQ(sameOnes(shown), (std::vector<int32_t>{3, 4, 1})) << ascending;
        // Ascending, "also" of book 5 comes first. Descending, "same" does, and book 3 leads the
        // equal titles.
        EXPECT_EQ(shown.front(), ascending ? 5 : 3) << ascending;
        for (int row = 0; row < view.RowCount(); ++row) {
            // Both directions of the lookup have to follow the sort. A row number left over from
            // the order before would lead a click or a repaint to another book.
            EXPECT_EQ(view.RowOfBook(shown[static_cast<size_t>(row)]), row) << ascending;
            EXPECT_EQ(view.RowData(row)->rowIndex, row) << ascending;
        }
    }
}

TEST(ShelfView, StateTextsFromTheShelfDocument) {
    ShelfBed bed;
    for (int state = 0; state <= 4; ++state) {
        bed.document.SetDownloadEntry(10 + state, nullptr, &state, nullptr);
    }
    const int unknown = 7;
    bed.document.SetDownloadEntry(17, nullptr, &unknown, nullptr);
    const std::wstring created = L"2024-05-01 10:00:00";
    const std::wstring read = L"2024-05-02 11:00:00";
    // A null pointer leaves that value of the entry alone. Book 10 was given state 0 in the loop
    // above and keeps it, while this call adds its two times.
    bed.document.SetDownloadEntry(10, &created, nullptr, &read);
    // Entries the program does not write: a second entry of book 13 (the first one counts) and
    // an id written with a leading zero (no entry of book 18).
    ASSERT_SUCCEEDED(bed.document.Save());
    std::string xml = testsupport::ReadBytes(bed.document.Path());
    const size_t end = xml.find("</download>");
    ASSERT_NE(end, std::string::npos);
    // Inserted just before the closing tag, so the second entry of book 13 comes after the one
    // with state 3.
    xml.insert(end, "<book_13 status=\"0\"/><book_018 status=\"0\"/>");
    ASSERT_TRUE(testsupport::WriteBytes(bed.document.Path(), xml));
    // Has to come after the edit: the two added entries exist only in the file, while bed.document
    // still holds what was saved before.
    bed.OpenAccount(L"1001");
    ShelfTestWindow window(bed.services);
    // Book 20 has no entry in the document. Its cover alone makes the view show it as downloaded,
    // unlike book 21, which has neither.
    auto covered = Book(20, L"covered");
    covered->SetCover(CoverOfBytes(
        reinterpret_cast<const uint8_t*>(shelftest::SolidPng(30, 40, RGB(200, 0, 0)).data()),
        shelftest::SolidPng(30, 40, RGB(200, 0, 0)).size()));
    ASSERT_TRUE(covered->Cover());
    window.views.FillFromShelf({Book(10, L"s0"), Book(11, L"s1"), Book(12, L"s2"), Book(13, L"s3"),
                                Book(14, L"s4"), Book(17, L"s7"), Book(18, L"s18"),
                                Book(21, L"none"), covered});
    CeView& view = window.views.View();
    window.views.SetTableMode();
    // State 7 is no known state and gives an empty text. Book 13 shows state 3 from its first
    // entry, not the 0 of the second, and book 18 counts as having no entry.
    const std::pair<int32_t, std::wstring> expected[] = {
        {10, bed.Text(TextId::StateDownloaded)},    {11, bed.Text(TextId::StateDownloading)},
        {12, bed.Text(TextId::StatePaused)},        {13, bed.Text(TextId::StateFailed)},
        {14, bed.Text(TextId::StateNotDownloaded)}, {17, L""},
        {18, bed.Text(TextId::StateNotDownloaded)}, {21, bed.Text(TextId::StateNotDownloaded)},
        {20, bed.Text(TextId::StateDownloaded)},
    };
    for (const auto& [id, text] : expected) {
        const int row = view.RowOfBook(id);
        // Ends the test when the book is not in the view, since the row is used as an index in the
        // next check.
        ASSERT_GE(row, 0) << id;
        EXPECT_EQ(view.Cell(row, shelf::kStateColumn), text) << id;
    }
    const int first = view.RowOfBook(10);
    EXPECT_EQ(view.Cell(first, shelf::kCreatedColumn), created);
    EXPECT_EQ(view.Cell(first, shelf::kLastReadColumn), read);
    EXPECT_EQ(window.views.Records().Find(12)->DownloadState(), 2);
}

TEST(ShelfView, ClickOnABookNotDownloadedAsksToDownloadIt) {
    ShelfBed bed;
    const int downloaded = 0;
    bed.document.SetDownloadEntry(2, nullptr, &downloaded, nullptr);
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(1, L"Remote book"), Book(2, L"Local book")});
    CeView& view = window.views.View();
    for (const CeView::Mode mode : {CeView::Mode::Grid, CeView::Mode::Table}) {
        view.SetMode(mode);
        // One window serves both modes, so what it and the message service recorded in grid mode
        // is cleared before the counts for table mode start.
        window.downloadRequests.clear();
        window.opened.clear();
        bed.Messages().shown.clear();
        auto clickOn = [&](int32_t id) {
            const int row = view.RowOfBook(id);
            RECT rect = mode == CeView::Mode::Grid ? view.IconRect(row) : RECT{};
            if (mode == CeView::Mode::Table) {
                // The message takes the wanted part in rect.left and then overwrites the whole
                // rectangle with the answer, so this must be set right before each call.
                rect.left = LVIR_LABEL;
                view.Send(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
            }
            const int x = (rect.left + rect.right) / 2;
            const int y = (rect.top + rect.bottom) / 2;
            ::SendMessageW(view.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            ::SendMessageW(view.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            // The click selects the book in each of the three outcomes, also when the download is
            // declined.
            EXPECT_EQ(view.SelectedBookId(), id);
        };
        clickOn(1);  // confirmed
        // The queued answer is used for the next question. The first click had none queued, and
        // its question counted as confirmed.
        bed.Messages().answers.push_back(2);
        clickOn(1);  // declined
        clickOn(2);  // opens
        // Two clicks on book 1 but one request: the declined question must leave no trace here.
        EXPECT_EQ(window.downloadRequests, std::vector<int32_t>{1});
        EXPECT_EQ(window.opened, std::vector<int32_t>{2});
        // Three clicks and two questions, because book 2 opens without being asked about.
        ASSERT_EQ(bed.Messages().shown.size(), 2u);
        const ServiceMessage& asked = bed.Messages().shown[0];
        EXPECT_EQ(asked.text, bed.Text(TextId::DownloadAskPrefix) + L"Remote book" +
                                  bed.Text(TextId::DownloadAskSuffix));
        EXPECT_EQ(asked.buttons,
                  (std::vector<std::wstring>{bed.Text(TextId::OK), bed.Text(TextId::Cancel)}));
    }
}

TEST(ShelfView, ItemButtonOpensTheBookMenu) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(1, L"One"), Book(2, L"Two")});
    CeView& view = window.views.View();
    const int row = view.RowOfBook(1);
    const RECT icon = view.IconRect(row);
    const POINT button{icon.left + 15, icon.top + 20};
    // Confirms that the chosen point lies on the item's button, so that a failure of the click
    // below is not merely a wrong coordinate.
    EXPECT_TRUE(view.OnItemButton(row, button));
    ::SendMessageW(view.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    // Only the press is sent, so the menu has to open on button down.
    EXPECT_EQ(window.bookMenus, std::vector<int32_t>{1});
    EXPECT_EQ(view.SelectedBookId(), 1);
    EXPECT_EQ(view.MenuRow(), -1);  // closed again
    // Book 1 is not downloaded, and a click elsewhere on it would ask about that. A click on the
    // button must not.
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(ShelfView, TitleTipForShortenedTextsAfterTheMouseRests) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    const std::wstring title = L"A title far too long for the space under a cover";
    window.views.FillFromShelf({Book(1, title, 1, L"", 10, L"Short"), Book(2, L"Short")});
    CeView& view = window.views.View();
    const RECT shortened = view.IconRect(view.RowOfBook(1));
    const RECT whole = view.IconRect(view.RowOfBook(2));
    // Eight pixels above the lower edge lies in the text band, and sixty below the upper edge lies
    // on the cover.
    const POINT band{(shortened.left + shortened.right) / 2, shortened.bottom - 8};
    const POINT cover{(shortened.left + shortened.right) / 2, shortened.top + 60};

    // Where the tip may show: the text band of a shortened item only.
    std::wstring shownTitle;
    std::wstring shownAuthor;
    // One shortened line is enough for the tip, which then gets both full texts. The author
    // "Short" is returned although it was not cut.
    EXPECT_TRUE(view.ShortenedTextsAt(band, shownTitle, shownAuthor));
    EXPECT_EQ(shownTitle, title);
    EXPECT_EQ(shownAuthor, L"Short");
    EXPECT_FALSE(view.ShortenedTextsAt(cover, shownTitle, shownAuthor));
    EXPECT_FALSE(view.ShortenedTextsAt(POINT{(whole.left + whole.right) / 2, whole.bottom - 8},
                                       shownTitle, shownAuthor));

    // The poller: the mouse rests on the band for a second, the tip comes with the full title;
    // the mouse moves, it goes.
    POINT screen = band;
    ::ClientToScreen(view.Hwnd(), &screen);
    ::SetCursorPos(screen.x, screen.y);
    // The test moves the real mouse pointer and pumps messages until the tip shows. Five seconds
    // leave ample time beyond the one-second rest, and the wait ends as soon as the condition
    // holds.
    ASSERT_TRUE(shelftest::PumpUntil([&] { return view.TitleTipShown(); }, 5000));
    EXPECT_EQ(view.TitleTip().TitleLine(), title);
    EXPECT_EQ(view.TitleTip().AuthorLine(), L"Short");
    EXPECT_TRUE(::IsWindowVisible(view.TitleTip().Hwnd()));
    ::SetCursorPos(screen.x + 40, screen.y - 90);
    EXPECT_TRUE(shelftest::PumpUntil([&] { return !view.TitleTipShown(); }, 5000));
}

namespace {

// The grid's items lie in as many columns as fit beside the vertical bar, without a horizontal
// bar.
void ExpectColumnsBesideTheBar(CeView& view, int columns, int spare, const char* when) {
    const HWND list = view.Hwnd();
    const LONG style = ::GetWindowLongW(list, GWL_STYLE);
    const std::string where =
        std::to_string(columns) + " columns, " + std::to_string(spare) + " spare, " + when;
    EXPECT_TRUE(style & WS_VSCROLL) << where;
    EXPECT_FALSE(style & WS_HSCROLL) << where;
    // The client area leaves out the scroll bar, so this is the width the columns really have.
    const int width = ui::ClientSize(list).cx;
    int right = 0;
    int lastColumn = 0;
    for (int row = 0; row < view.RowCount(); ++row) {
        POINT position{};
        ::SendMessageW(list, LVM_GETITEMPOSITION, row, reinterpret_cast<LPARAM>(&position));
        // A position gives an item's left side, so the cell width is added to reach the right one.
        right = std::max<int>(right, position.x + shelf::GridGeometry::kCellWidth);
        lastColumn = std::max<int>(lastColumn, position.x / shelf::GridGeometry::kCellWidth);
    }
    EXPECT_LE(right, width) << where;
    // Together the two checks leave one answer: the first refuses a column too many, this one a
    // column too few. At least one column is expected even where the view is narrower than a cell.
    // The columns parameter only labels a failure; the expected number comes from the measured
    // width.
    EXPECT_EQ(lastColumn + 1, std::max(1, width / shelf::GridGeometry::kCellWidth)) << where;
}

}  // namespace

TEST(ShelfView, TheGridLaysItsColumnsOutInTheWidthBesideTheScrollBar) {
    ShelfBed bed;
    // Views just wide enough for two, three and four columns without a bar, not with one; and
    // one with room to spare.
    for (const int columns : {2, 3, 4}) {
        for (const int spare : {4, 40}) {
            // With 4 to spare the bar takes more than the spare width, so one column fewer fits.
            // With 40 the bar has room beside the full number of columns.
            const int viewWidth = columns * shelf::GridGeometry::kCellWidth + spare;
            // The view begins 216 pixels from the left and leaves 8 at the right, so the window is
            // 224 wider than the view.
            ShelfTestWindow window(bed.services, viewWidth + 224, 640);
            window.views.FillFromShelf(shelftest::DemoShelf());
            // Lets messages still in the queue after the fill be handled before the positions are
            // measured.
            testsupport::PumpMessages(50);
            CeView& view = window.views.View();
            const HWND list = view.Hwnd();
            ExpectColumnsBesideTheBar(view, columns, spare, "filled");
            // The view narrowed by a column (one column at least still fitting beside the bar)
            // and widened again: the grid follows.
            if (columns > 2) {
                ::MoveWindow(list, 216, 8, viewWidth - shelf::GridGeometry::kCellWidth, 500, TRUE);
                // MoveWindow delivers the size change before it returns, so the new layout is
                // measured without pumping messages first.
                ExpectColumnsBesideTheBar(view, columns - 1, spare, "narrowed");
            }
            ::MoveWindow(list, 216, 8, viewWidth, 500, TRUE);
            ExpectColumnsBesideTheBar(view, columns, spare, "widened");
        }
    }
}
