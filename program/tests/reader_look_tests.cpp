// How the page view shows a page: the runs' weight and slant, and where the page stands when the
// reading view is entered.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <string>

#include "reader_support.h"
#include "shell/helpers.h"

namespace {

using readertest::FormatAt;
using readertest::ReaderBed;
using Fragment = tomelo::writer::Fragment;

constexpr int kBook = ReaderBed::kBookId;

// A book whose pages are far longer than the view: 120 lines of text in an upright and an italic
// style, and a second page that ends the same way.
tomelo::writer::Book LongBook() {
    tomelo::writer::Book book = readertest::TestBook();
    book.styles = {{12, 0x000000, false, "Arial"}, {12, 0x000000, true, "Times New Roman"}};
    book.pages.resize(2);
    for (auto& page : book.pages) {
        page.segments.clear();
        for (int line = 1; line <= 120; ++line) {
            page.segments.push_back(
                {{Fragment::Text(0, "Line " + std::to_string(line) + " upright, "),
                  Fragment::Text(1, "then slanted.")}});
        }
    }
    return book;
}

CHARRANGE Selection(HWND view) {
    CHARRANGE range{};
    ::SendMessageW(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

int FirstVisibleLine(HWND view) {
    return static_cast<int>(::SendMessageW(view, EM_GETFIRSTVISIBLELINE, 0, 0));
}

TEST(PageLookTest, RunsSayTheirWeightAndAnItalicStyleIsShownItalic) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    ASSERT_TRUE(pane.ShowPage(1));
    const HWND view = pane.PageView().Hwnd();
    // "Hello " (style 0, upright), "中文段落" (style 2, italic), the line feeds, "Second" (style
    // 1): every run sets its weight to normal, whatever the control's default is.
    struct Case {
        int at;
        bool italic;
    };
    for (const Case& c : {Case{0, false}, Case{7, true}, Case{11, false}, Case{13, false}}) {
        const CHARFORMAT2W format = FormatAt(view, c.at);
        EXPECT_TRUE(format.dwMask & CFM_BOLD) << c.at;
        EXPECT_FALSE(format.dwEffects & CFE_BOLD) << c.at;
        EXPECT_TRUE(format.dwMask & CFM_ITALIC) << c.at;
        EXPECT_EQ((format.dwEffects & CFE_ITALIC) != 0, c.italic) << c.at;
        EXPECT_EQ(format.wWeight == 0 ? FW_NORMAL : format.wWeight, FW_NORMAL) << c.at;
    }
}

TEST(PageLookTest, ABookOpenedWhileTheViewIsHiddenShowsItsPageFromTheStartWhenEntered) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), LongBook()));
    bed.AddRecord(kBook, 2, L"long", L"");
    bed.Shelf().SetLastPage(kBook, 2);
    // As after a restart: the last book is opened into the hidden reading view.
    ReaderPane& pane = bed.Pane();
    pane.Show(false);
    ASSERT_TRUE(pane.OpenBook(kBook, false));
    const HWND view = pane.PageView().Hwnd();
    // The user enters the reading view by its tab: the owner shows the view, nothing else.
    pane.Show(true);
    testsupport::PumpMessages(50);
    EXPECT_EQ(FirstVisibleLine(view), 0);
    EXPECT_EQ(Selection(view).cpMin, 0);
    EXPECT_EQ(Selection(view).cpMax, 0);
    // Where the reader scrolled to stays while the view is away and back.
    ::SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
    const int scrolled = FirstVisibleLine(view);
    ASSERT_GT(scrolled, 0);
    pane.Show(false);
    pane.Show(true);
    testsupport::PumpMessages(50);
    EXPECT_EQ(FirstVisibleLine(view), scrolled);
    // A page turned while the view shows starts at its top.
    ASSERT_TRUE(pane.ShowPage(1));
    EXPECT_EQ(FirstVisibleLine(view), 0);
    EXPECT_EQ(Selection(view).cpMax, 0);
}

}  // namespace
