// The main window's title search: which row the search buttons go to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/main_window.h"

// Each case gives a starting row, a text and a direction, and expects the row to select or -1. The
// search starts at the row next to the starting one, wraps at either end and looks at the starting
// row last. From row 2, forward for "river", row 3 does not match and row 4, "Notes on a River",
// does; from row 4 the search wraps to row 0.
TEST(TitleSearch, GoesToTheNextOrPreviousTitleHoldingTheTextRoundTheList) {
    const std::vector<std::wstring> titles = {L"The Mill River", L"Garden Notes", L"river songs",
                                              L"春江花月夜", L"Notes on a River"};
    struct Case {
        int from;
        const wchar_t* text;
        bool forward;
        int row;
    };
    const Case cases[] = {
        {-1, L"river", true, 0},   // no selection: from the top
        {0, L"RIVER", true, 2},    // case ignored
        {2, L"river", true, 4},    //
        {4, L"river", true, 0},    // round the end
        {-1, L"river", false, 4},  // backwards without a selection: from the bottom
        {4, L"river", false, 2},   // backwards, as the backward button says
        {0, L"river", false, 4},   // round the start
        {0, L"Mill", true, 0},     // the only match is the selected row itself
        {1, L"花月", true, 3},     // other scripts
        {1, L"winter", true, -1},  // no match
        {1, L"", true, -1},        // nothing to look for
        {9, L"garden", true, 1},   // a stale selection counts as none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVemoDlg::NextTitleMatch(titles, c.from, c.text, c.forward), c.row)
            << "from " << c.from << (c.forward ? " forward" : " backward");
    }
    // With no rows there is nothing to wrap round, and the answer is the same -1 as for a text no
    // title holds.
    EXPECT_EQ(CVemoDlg::NextTitleMatch({}, -1, L"river", true), -1);
}

// ---- the window in parts ----

#include "base/window.h"
#include "ids.h"
#include "main/command_router.h"
#include "main/header_bar.h"
#include "main/menu_tables.h"
#include "main/pane_layout.h"
#include "reader/local_marks.h"
#include "store/language.h"
#include "support.h"
#include "ui/menu_table.h"

namespace {

// RECT stores edges while the layout expectations are easier to read as sizes, so the last two
// arguments are width and height. R(13, 130, 184, 347) is the rectangle from x 13 to 197 and from
// y 130 to 477.
RECT R(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

// Compares all four edges, but prints a failure as position and size, the form in which R takes
// its arguments, so the output can be set against the expected call directly.
void ExpectRect(const RECT& actual, const RECT& expected, const char* name) {
    EXPECT_TRUE(::EqualRect(&actual, &expected))
        << name << ": " << actual.left << "," << actual.top << " " << actual.right - actual.left
        << "x" << actual.bottom - actual.top;
}

// The items of a built popup: (command, text) in order, 0 and "-" for a separator.
std::vector<std::pair<UINT, std::wstring>> Items(HMENU popup) {
    std::vector<std::pair<UINT, std::wstring>> items;
    for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
        // The buffer is cleared for each item and holds 63 characters and the terminator; a longer
        // menu text would come back cut off and fail the comparison.
        wchar_t text[64] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        // On input cch is the buffer's size, and the call overwrites it with the length of the
        // text. It must be set again before each query, which the fresh structure in every round
        // ensures.
        info.cch = 64;
        ::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info);
        // A separator's own id and text are replaced by fixed values, so the expected lists need
        // not depend on what Windows reports for one.
        items.emplace_back((info.fType & MFT_SEPARATOR) ? 0 : info.wID,
                           (info.fType & MFT_SEPARATOR) ? L"-" : text);
    }
    return items;
}

// Each text names its own place in the language tables, so a mismatch shows which entry was looked
// up and no language pack is needed. The second number is the text's index and not the position in
// the popup: menu 5 shows 5.13 before 5.12.
ui::MenuTextLookup Numbered() {
    return [](int menu, int item) { return std::to_wstring(menu) + L"." + std::to_wstring(item); };
}

}  // namespace

// The header makes the controls of a page with the page's first showing, or with the first
// write to one of them (the reading view fills the page box when it opens the last book behind
// the shelf): made hidden off their page, at the places last given, and back in the order of
// their creation at once above the frame's other children (the order the Tab key follows).
TEST(HeaderBar, MakesAPagesControlsWhenFirstNeededInTheirPlacesAndOrder) {
    LanguagePacks texts;
    ASSERT_TRUE(texts.LoadPack(testsupport::ExecutableFolder() + L"lang\\English.xml"));
    // The host has to be shown, because IsWindowVisible is true only if all parents of a control
    // are visible too. It is shown without activation, so the test does not take the focus.
    struct Host : tomelo::Window {
        Host() {
            Create(nullptr, L"header", WS_POPUP | WS_CLIPCHILDREN, 0, RECT{10, 10, 760, 500});
            ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
        }
    } host;
    mainwin::HeaderBar header;
    header.Create(host.Hwnd(), texts);
    // A pane made after the header, as the frame's views are.
    HWND pane = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                  host.Hwnd(), nullptr, nullptr, nullptr);
    mainwin::PaneLayoutInput in;
    in.width = 750;
    in.height = 490;
    in.splitOffset = 0;
    // The same layout serves twice: it is handed to the header once, and later gives the place
    // expected of a control that did not exist at that time.
    const mainwin::PaneLayout layout = mainwin::ComputePaneLayout(in);
    header.ShowFor(mainwin::Page::Shelf);
    header.Place(layout);
    auto child = [&](int id) { return ::GetDlgItem(host.Hwnd(), id); };
    // A control that has not been made also counts as not visible here, since GetDlgItem gives
    // null for it. A check that something is made but hidden must therefore test the handle first,
    // as the page box check below does.
    auto visible = [&](int id) { return ::IsWindowVisible(child(id)) != FALSE; };
    EXPECT_TRUE(visible(ids::cmd::MenuSort) && visible(ids::cmd::ModeGrid));
    EXPECT_TRUE(visible(ids::ctl::SearchBox));
    for (const int later :
         std::initializer_list<int>{ids::ctl::PageBox, ids::ctl::TitleLabel, ids::cmd::MenuReading,
                                    ids::cmd::TabContents, ids::cmd::MenuUpload}) {
        EXPECT_EQ(child(later), nullptr) << later << " is made with its page";
    }

    // Written behind the shelf: made, hidden, in its place.
    header.SetPageBoxText(L"7");
    ASSERT_NE(child(ids::ctl::PageBox), nullptr);
    EXPECT_FALSE(visible(ids::ctl::PageBox));
    EXPECT_EQ(header.PageBoxText(), L"7");
    // GetWindowRect answers in screen coordinates while the layout is in the frame's client
    // coordinates, so both corners are mapped before comparing. Place ran before the page box
    // existed; a match shows that the header kept the layout for controls made later.
    RECT placed{};
    ::GetWindowRect(child(ids::ctl::PageBox), &placed);
    ::MapWindowPoints(nullptr, host.Hwnd(), reinterpret_cast<POINT*>(&placed), 2);
    ExpectRect(placed, layout.pageBox, "page box");

    // In each step the control expected to be hidden is one the page before had shown, so the step
    // checks the change and not merely a control that was never made. After the last step all
    // three pages have been shown, and with them every control in the list below exists.
    const struct {
        mainwin::Page page;
        int shown;
        int hidden;
    } pages[] = {
        {mainwin::Page::Reading, ids::ctl::PageBox, ids::cmd::MenuSort},
        {mainwin::Page::Uploads, ids::cmd::MenuUpload, ids::ctl::PageBox},
        {mainwin::Page::Shelf, ids::cmd::MenuSort, ids::cmd::MenuUpload},
    };
    for (const auto& p : pages) {
        header.ShowFor(p.page);
        EXPECT_TRUE(visible(p.shown)) << p.shown;
        EXPECT_FALSE(visible(p.hidden)) << p.hidden;
    }

    // Every control made by now, in the order of one creation of them all, above the pane.
    const std::vector<int> order = {
        ids::cmd::TabReading,     ids::cmd::TabShelf,       ids::cmd::TabUploads,
        ids::cmd::ModeGrid,       ids::cmd::ModeTable,      ids::cmd::TabContents,
        ids::cmd::TabBookmarks,   ids::cmd::TabResults,     ids::cmd::MenuMain,
        ids::cmd::MenuReading,    ids::cmd::MenuSort,       ids::cmd::MenuUpload,
        ids::ctl::ReaderBookmark, ids::ctl::ReaderNote,     ids::ctl::ReaderContents,
        ids::cmd::ZoomOut,        ids::cmd::ZoomIn,         ids::cmd::PagePrevious,
        ids::cmd::PageNext,       ids::cmd::SearchBackward, ids::cmd::SearchForward,
        ids::cmd::SearchBook,     ids::ctl::PageBox,        ids::ctl::SearchBox,
        ids::ctl::PageCountLabel, ids::ctl::HeaderLabel,    ids::ctl::TitleLabel,
        ids::ctl::AuthorLabel,
    };
    // GW_CHILD gives the topmost child and GW_HWNDNEXT goes down from there, so the ids are
    // collected from top to bottom of the stacking order.
    std::vector<int> stacked;
    for (HWND w = ::GetWindow(host.Hwnd(), GW_CHILD); w != nullptr;
         w = ::GetWindow(w, GW_HWNDNEXT)) {
        // Stopping at the pane makes the comparison cover two things: a control left below the
        // pane is missing from the list, and one inserted at the wrong place changes the order.
        if (w == pane) {
            break;
        }
        stacked.push_back(::GetDlgCtrlID(w));
    }
    EXPECT_EQ(stacked, order);
}

// Compares the layout with its formulas at three window sizes. The header's buttons keep their
// distance from the right edge; c shifts the vertical splitter and d the horizontal one. The
// layout uses both offsets as given, and limiting them is the work of the Clamp functions tested
// at the end.
TEST(PaneLayout, PlacesEveryPaneByTheWindowSizeAndTheSplitters) {
    struct Case {
        int w, h, c, d;
        bool lastBook, notes;
    };
    for (const Case& k : {Case{750, 490, 0, 120, false, false}, Case{1280, 800, 40, 30, true, true},
                          Case{730, 480, -47, -100, true, false}}) {
        // The values are assigned by position, so their order must follow the declaration of
        // PaneLayoutInput.
        mainwin::PaneLayoutInput in{k.w, k.h, k.c, k.d, k.lastBook, k.notes};
        const mainwin::PaneLayout l = mainwin::ComputePaneLayout(in);
        const int w = k.w, h = k.h, c = k.c, d = k.d;
        ExpectRect(l.menuSort, R(w - 327, 35, 110, 22), "sort button");
        ExpectRect(l.modeTable, R(w - 441, 33, 29, 27), "table mode");
        ExpectRect(l.modeGrid, R(w - 404, 33, 29, 27), "grid mode");
        ExpectRect(l.readerBookmark, R(w - 507, 35, 29, 27), "bookmark button");
        ExpectRect(l.zoomIn, R(w - 220, 35, 29, 27), "zoom in");
        ExpectRect(l.pagePrevious, R(w - 414, 37, 19, 19), "previous page");
        ExpectRect(l.pageBox, R(w - 348, 41, 43, 14), "page box");
        ExpectRect(l.searchBox, R(w - 170, 41, 108, 14), "search box");
        ExpectRect(l.searchForward, R(w - 39, 37, 19, 19), "search forward");
        ExpectRect(l.pageCount, R(w - 297, 42, 29, 27), "page count");
        ExpectRect(l.titleLabel, R(88, 170, c + 107, 27), "title");
        // The lists on the left start at different heights, but all end 13 pixels above the
        // window's bottom, as 130 + h - 143 = h - 13. Their right edge, c + 197, stays one pixel
        // short of the splitter.
        ExpectRect(l.bookmarkList, R(13, 130, c + 184, h - 143), "bookmark list");
        ExpectRect(l.commandList, R(13, 185, c + 184, h - 198), "command list");
        ExpectRect(l.contentsTree, R(13, 240, c + 184, h - 253), "contents tree");
        // With a last book the list starts 147 pixels lower and is shorter by the same amount, so
        // its bottom edge does not move.
        ExpectRect(l.filterList,
                   k.lastBook ? R(13, 335, c + 184, h - 348) : R(13, 188, c + 184, h - 201),
                   "filter list");
        ExpectRect(l.verticalSplit, R(c + 198, 71, 8, h - 76), "vertical splitter");
        // With notes the page view ends at h - 105, nine pixels above the note strip; without them
        // it reaches down to h - 5, over the strip's place.
        ExpectRect(l.pageView, R(c + 206, 71, w - c - 211, k.notes ? h - 176 : h - 76),
                   "page view");
        ExpectRect(l.noteStrip, R(c + 206, h - 96, w - c - 211, 91), "note strip");
        // The shelf view ends exactly where the splitter begins, at d + h - 125. Moving d gives
        // height to one list and takes it from the other, while the downloads always end at h - 5.
        // At h 800 and d 30 the shelf ends at 705 and the downloads run from 713 to 795.
        ExpectRect(l.shelfView, R(c + 206, 71, w - c - 211, d + h - 196), "shelf view");
        ExpectRect(l.horizontalSplit, R(c + 206, d + h - 125, w - c - 211, 9), "splitter");
        ExpectRect(l.downloadList, R(c + 206, d + h - 117, w - c - 211, 112 - d), "downloads");
        ExpectRect(l.uploadQueue, R(c + 206, 71, w - c - 211, h - 176), "upload queue");
        ExpectRect(l.uploadedList, R(c + 206, h - 96, w - c - 211, 91), "uploaded list");
    }
    // No two controls of the reading header overlap.
    {
        const mainwin::PaneLayout l = mainwin::ComputePaneLayout({750, 490, 0, 120, false, false});
        const RECT header[] = {
            l.readerBookmark, l.readerNote,     l.readerContents, l.zoomOut,     l.zoomIn,
            l.pagePrevious,   l.pageNext,       l.pageBox,        l.pagePicture, l.searchPicture,
            l.searchBox,      l.searchBackward, l.searchForward,  l.pageCount,   l.menuReading};
        for (size_t i = 0; i < std::size(header); ++i) {
            // Starting at i + 1 tests each pair once and never a rectangle against itself.
            // IntersectRect reports only a common area, so controls that merely touch pass.
            for (size_t j = i + 1; j < std::size(header); ++j) {
                RECT both{};
                EXPECT_FALSE(::IntersectRect(&both, &header[i], &header[j])) << i << " and " << j;
            }
        }
    }
    // The shelf's header: the heading, wide enough for the longest filter name with its count,
    // stays clear of the tab buttons (which end at x 125) and of the mode and sort buttons, at the
    // narrowest window too.
    for (const int width : {730, 750, 1280}) {
        const mainwin::PaneLayout l =
            mainwin::ComputePaneLayout({width, 490, 0, 120, false, false});
        const RECT tabs{20, 33, 125, 60};
        for (const RECT& other : {tabs, l.modeTable, l.modeGrid, l.menuSort}) {
            RECT both{};
            EXPECT_FALSE(::IntersectRect(&both, &l.headerLabel, &other)) << width;
        }
        EXPECT_GE(l.headerLabel.right - l.headerLabel.left, 140) << width;
    }
    // The splitters keep the panes their least room.
    EXPECT_EQ(mainwin::ClampSplitOffset(0, -500, 750), -47);
    // The upper limit of 239 leaves the panes on the right 750 - 239 - 211 = 300 pixels; the lower
    // one, -47, leaves the lists on the left 184 - 47 = 137.
    EXPECT_EQ(mainwin::ClampSplitOffset(0, 500, 750), 750 - 511);
    EXPECT_EQ(mainwin::ClampDownloadOffset(0, 500, 490), 100);
    // At -190 the shelf view still has -190 + 490 - 196 = 104 pixels of height; at the other
    // limit, 100, the download list keeps 112 - 100 = 12.
    EXPECT_EQ(mainwin::ClampDownloadOffset(0, -500, 490), 300 - 490);
}

// BuildPopup leaves out the items that do not fit the context flags, and a group that becomes
// empty must take its separator along. In menu 7 without a row only 7.3 and 7.8 remain, with one
// separator between them. The flags also choose between two texts of one command:
// ToggleReadingView is 5.6 with the reading view hidden and 5.7 with it shown.
TEST(MenuTables, ShowTheItemsOfTheMomentWithSeparatorsOnlyBetweenItems) {
    using Items_ = std::vector<std::pair<UINT, std::wstring>>;
    namespace cmd = ids::cmd;
    struct Case {
        int menu;
        unsigned context;
        Items_ expected;
    };
    const Case cases[] = {
        {5,
         ui::kMenuWithRow | ui::kMenuReadingHidden | ui::kMenuServiceBook,
         {{cmd::OpenBook, L"5.0"},
          {cmd::OnlineReader, L"5.1"},
          {0, L"-"},
          {cmd::BookDetails, L"5.4"},
          {cmd::SyncBookMarks, L"5.5"},
          {cmd::ToggleReadingView, L"5.6"},
          {0, L"-"},
          {cmd::ShowBookInFolder, L"5.8"},
          {0, L"-"},
          {cmd::QueueDownload, L"5.10"},
          {0, L"-"},
          {cmd::AddLocalBooks, L"5.13"},
          {cmd::ExportAllMarks, L"5.12"}}},
        // A book from this computer: nothing of the service, its removal and upload instead.
        {5,
         ui::kMenuWithRow | ui::kMenuReadingHidden | ui::kMenuLocalBook,
         {{cmd::OpenBook, L"5.0"},
          {0, L"-"},
          {cmd::BookDetails, L"5.4"},
          {cmd::ToggleReadingView, L"5.6"},
          {0, L"-"},
          {cmd::ShowBookInFolder, L"5.8"},
          {0, L"-"},
          {cmd::RemoveLocalBook, L"5.14"},
          {cmd::UploadLocalBook, L"5.15"},
          {0, L"-"},
          {cmd::AddLocalBooks, L"5.13"},
          {cmd::ExportAllMarks, L"5.12"}}},
        {5,
         ui::kMenuWithoutRow | ui::kMenuReadingShown | ui::kMenuServiceBook,
         {{cmd::OnlineReader, L"5.1"},
          {0, L"-"},
          {cmd::ToggleReadingView, L"5.7"},
          {0, L"-"},
          {cmd::QueueDownload, L"5.10"},
          {0, L"-"},
          {cmd::AddLocalBooks, L"5.13"},
          {cmd::ExportAllMarks, L"5.12"}}},
        {7,
         ui::kMenuWithRow | ui::kMenuRunning,
         {{cmd::StartDownload, L"7.1"},
          {cmd::DeleteDownload, L"7.2"},
          {0, L"-"},
          {cmd::RemoveDownloaded, L"7.3"},
          {0, L"-"},
          {cmd::ShowDownloadInFolder, L"7.5"},
          {cmd::PauseResumeDownload, L"7.6"},
          {0, L"-"},
          {cmd::ToggleReadingView, L"7.8"}}},
        {7,
         ui::kMenuWithoutRow,
         {{cmd::RemoveDownloaded, L"7.3"}, {0, L"-"}, {cmd::ToggleReadingView, L"7.8"}}},
        {6,
         0,
         {{cmd::GoToBookmark, L"6.0"},
          {0, L"-"},
          {cmd::AddBookmark, L"6.2"},
          {cmd::RenameBookmark, L"6.3"},
          {cmd::DeleteBookmark, L"6.4"},
          {0, L"-"},
          {cmd::NewNote, L"6.6"},
          {0, L"-"},
          {cmd::ExportMarks, L"6.8"},
          {cmd::CopyMarks, L"6.9"}}},
        {4, 0, {{cmd::ExpandAll, L"4.0"}, {cmd::CollapseAll, L"4.1"}}},
        {3, 0, {{cmd::About, L"3.0"}, {cmd::Help, L"3.1"}, {0, L"-"}, {cmd::CloseWindow, L"3.3"}}},
    };
    for (const Case& c : cases) {
        const ui::MenuTable* table = mainwin::MainMenuTable(c.menu);
        ASSERT_NE(table, nullptr) << c.menu;
        // The popup is owned here and destroyed at the end of each round; Items only borrows its
        // handle.
        tomelo::UniqueMenu popup = ui::BuildPopup(*table, c.context, Numbered());
        ASSERT_TRUE(popup);
        EXPECT_EQ(Items(popup.Get()), c.expected) << "menu " << c.menu << " in " << c.context;
    }
    // For these menus only the existence of a table is checked, not its items.
    for (int menu : {0, 1, 2, 8}) {
        EXPECT_NE(mainwin::MainMenuTable(menu), nullptr) << menu;
    }
    EXPECT_EQ(mainwin::MainMenuTable(9), nullptr) << "the upload lists keep their own";
}

TEST(CommandRouter, RunsTheOwnerOfACommandAndRefusesASecondOwner) {
    mainwin::CommandRouter router;
    std::vector<UINT> ran;
    const UINT reader[] = {1041, 1042};
    EXPECT_TRUE(router.Declare(reader, [&](UINT id) { ran.push_back(id); }));
    // This handler records the id plus one, so the 32809 at the end proves that the second handler
    // ran and not the first.
    EXPECT_TRUE(router.Declare(32808u, [&](UINT id) { ran.push_back(id + 1); }));
    // The free id stands before the taken one on purpose of the check below: a router that
    // registered ids one by one until the clash would already own 7.
    const UINT clash[] = {7, 1042};
    EXPECT_FALSE(router.Declare(clash, [](UINT) {}));
    EXPECT_FALSE(router.Owns(7)) << "a refused declaration declares nothing";
    EXPECT_TRUE(router.Route(1042));
    EXPECT_TRUE(router.Route(32808));
    // A command without an owner runs nothing and returns false, so the caller can tell that it
    // was not handled.
    EXPECT_FALSE(router.Route(5));
    EXPECT_EQ(ran, (std::vector<UINT>{1042, 32809}));
}

// The marker and the id are joined without a separator and then encoded. Ids of one, two and three
// digits give 9, 10 and 11 bytes, which covers the three Base64 endings: no padding, two signs and
// one. The padding stays in the path as it is.
TEST(AccountHome, IsTheBase64OfTheMarkerAndTheId) {
    EXPECT_EQ(mainwin::AccountHomePath("tomelo01", "7"), "/user/home.html/dG9tZWxvMDE3");
    EXPECT_EQ(mainwin::AccountHomePath("tomelo01", "42"), "/user/home.html/dG9tZWxvMDE0Mg==");
    EXPECT_EQ(mainwin::AccountHomePath("tomelo01", "123"), "/user/home.html/dG9tZWxvMDExMjM=");
}

// SetPageNote returns whether the marks changed, so false means there is nothing new to save. A
// text of only spaces or line breaks counts as empty.
TEST(PageNotes, AnEmptyTextRemovesThePagesNoteAnotherEditsOrAddsIt) {
    reader::LocalMarks marks;
    EXPECT_EQ(reader::PageNote(marks, 3), L"");
    EXPECT_FALSE(reader::SetPageNote(marks, 3, L"  ")) << "nothing to remove";
    EXPECT_TRUE(reader::SetPageNote(marks, 3, L"first"));
    EXPECT_TRUE(reader::SetPageNote(marks, 5, L"other page"));
    EXPECT_EQ(reader::PageNote(marks, 3), L"first");
    EXPECT_TRUE(reader::SetPageNote(marks, 3, L"edited"));
    EXPECT_FALSE(reader::SetPageNote(marks, 3, L"edited")) << "unchanged";
    // The edit replaced the text of page 3 where it stood, without a second entry for the page or
    // a change of order.
    ASSERT_EQ(marks.notes.size(), 2u);
    EXPECT_EQ(marks.notes[0].text, L"edited");
    EXPECT_TRUE(reader::SetPageNote(marks, 3, L"\r\n"));
    ASSERT_EQ(marks.notes.size(), 1u);
    // The note left over must be that of page 5, which shows that the removal went by page.
    EXPECT_EQ(marks.notes[0].page, 5);
}
