// The real tomelo.exe driven by real input: clicks where its controls are drawn and keys where
// its keyboard focus is, through the X display of the Wine session (realinput, with the host's
// xdotool). The other end-to-end tests post the messages a click would cause; these show that a
// person reaches the command: the tab buttons, the tool button's menu and its items, the search
// box, the shelf's context menu and the page box.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ids.h"
#include "main/small_dialogs.h"
#include "main_e2e_support.h"
#include "reader/note_dlg.h"
#include "real_input.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "support.h"
#include "upload/upload_pane.h"

namespace {

using e2e::Descendant;
using e2e::Gone;
using e2e::Query;
using e2e::Visible;

using e2e::Program;
using e2e::ProgramFolder;

// Menu 0 (the tool button 1007), as a person sees it on the shelf page: cover view, list view,
// synchronise the bookshelf, synchronise all, add books from this computer, the reading view,
// help, about, then the languages (English, 中文).
constexpr int kMainMenuRows = 10;
constexpr int kMainMenuAboutRow = 7;
// The shelf's context menu on a book: open, read online, details, synchronise bookmarks, the
// reading view, show in its folder, queue the download, add books from this computer, export
// every book's marks; away from the books: read online, the reading view, queue the download,
// add books, export every book's marks.
constexpr int kBookMenuRows = 9;
constexpr int kBookMenuDetailsRow = 2;
constexpr int kShelfMenuRows = 5;
// The first cover of the shelf's grid, in the view's client area.
constexpr POINT kFirstCover{65, 90};

// Whether the user folder holds a downloaded book: "<id>.tomelo" without a partial file beside it.
bool HasDownloadedBook(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::wstring name = data.cFileName;
    ::FindClose(find);
    return !testsupport::PathExists(userFolder + name.substr(0, name.size() - 7) + L".~tomelo");
}

// The real program, signed in as the service's reader account, its main window started up.
class RealInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(realinput::Available()) << realinput::LastError();
        const testsupport::RunningService& service = testsupport::Service();
        ASSERT_FALSE(service.url.empty()) << service.problem;
        e2e::ResetProfile();
        folder_ = std::make_unique<ProgramFolder>(service.url);
        ASSERT_TRUE(e2e::SignInProfile(*folder_, service.url, L"reader", L"reader-pass-1"));
        program_ = std::make_unique<Program>(*folder_);
        HWND window = program_->WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window)) << program_->Describe();
        window_ = window;
    }

    void TearDown() override {
        if (window_ != nullptr && program_->Running()) {
            e2e::Command(window_, ids::cmd::CloseWindow);
            EXPECT_TRUE(program_->WaitExit(60000)) << program_->Describe();
        }
    }

    HWND Child(int id) const { return ::GetDlgItem(window_, id); }

    // The account's shelf from the service, its covers in the view.
    void SyncShelf() {
        HWND view = Child(shelf::kShelfViewId);
        e2e::Command(window_, ids::cmd::SyncShelf);
        ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
            << program_->Describe();
        ASSERT_TRUE(e2e::WaitFor([&] { return ::IsWindowEnabled(window_) != FALSE; }))
            << "the wait dialog closes: " << program_->Describe();
    }

    // A window of the program other than the main window that holds a child with the id.
    HWND WaitDialogWith(int childId) const {
        return program_->WaitWindow([this, childId](HWND w) {
            return w != window_ && ::GetDlgItem(w, childId) != nullptr;
        });
    }

    // Clicks the popup's row-th item for real, after checking how many items it shows.
    void ChooseFromPopup(size_t rows, int row) {
        HWND popup = realinput::WaitPopupMenu(program_->Pid());
        ASSERT_NE(popup, nullptr) << "no menu opened: " << program_->Describe();
        EXPECT_EQ(realinput::MenuRows(popup).size(), rows) << realinput::LastError();
        ASSERT_TRUE(realinput::ChooseMenuRow(row, program_->Pid())) << realinput::LastError();
        EXPECT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000)) << "the menu closes";
    }

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<Program> program_;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(RealInputTest, AClickOnATabButtonShowsItsPage) {
    // By control id: a page's controls may be made at its first showing.
    const int pageBox = ids::ctl::PageBox;
    const int shelfView = shelf::kShelfViewId;
    const int uploadQueue = kUploadQueueId;
    auto shown = [this](int id) { return Visible(Child(id)); };
    ASSERT_TRUE(shown(shelfView) && !shown(pageBox));
    EXPECT_FALSE(realinput::ClickControl(Child(pageBox))) << "a hidden control cannot be clicked";

    // The reading page; the key guide opens over it until its box is ticked: a click on the box
    // and one on the button close it for good.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabReading))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return shown(pageBox) && !shown(shelfView); }, 10000))
        << program_->Describe();
    HWND guide = WaitDialogWith(CKeyDlg::kDontShowId);
    ASSERT_NE(guide, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, CKeyDlg::kDontShowId)))
        << realinput::LastError();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, IDOK))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Gone(guide); }, 10000)) << program_->Describe();

    const struct {
        UINT tab;
        int shown;
    } cases[] = {
        {ids::cmd::TabUploads, uploadQueue},
        {ids::cmd::TabShelf, shelfView},
        {ids::cmd::TabReading, pageBox},
        {ids::cmd::TabShelf, shelfView},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        ASSERT_TRUE(realinput::ClickControl(Child(static_cast<int>(c.tab))))
            << realinput::LastError();
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                return shown(c.shown) && shown(pageBox) == (c.shown == pageBox) &&
                       shown(shelfView) == (c.shown == shelfView) &&
                       shown(uploadQueue) == (c.shown == uploadQueue);
            },
            10000))
            << program_->Describe();
        EXPECT_EQ(program_->Windows().size(), 1u) << "no guide now: " << program_->Describe();
    }
}

TEST_F(RealInputTest, TheMenuButtonOpensMenuZeroAndItsAboutItemShowsTheAboutBox) {
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
    ChooseFromPopup(kMainMenuRows, kMainMenuAboutRow);
    HWND about = program_->WaitWindowTitled(L"About Tomelo", 10000);
    ASSERT_NE(about, nullptr) << program_->Describe();

    // What lies under the box cannot be clicked while it is open.
    RECT box{};
    ::GetWindowRect(about, &box);
    POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    POINT inWindow = centre;
    ::ScreenToClient(window_, &inWindow);
    HWND under = ::ChildWindowFromPointEx(window_, inWindow, CWP_SKIPINVISIBLE);
    ASSERT_NE(under, nullptr);
    ::ScreenToClient(under, &centre);
    EXPECT_FALSE(realinput::ClickControl(under, centre));
    EXPECT_NE(realinput::LastError().find("covered"), std::string::npos) << realinput::LastError();

    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(about, IDOK))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return !::IsWindow(about); }, 10000)) << program_->Describe();
}

TEST_F(RealInputTest, TextTypedIntoTheSearchBoxArrives) {
    HWND search = Child(ids::ctl::SearchBox);
    ASSERT_TRUE(realinput::ClickControl(search)) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(L"River 42: \"weir\" & mill!")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return e2e::WindowText(search) == L"River 42: \"weir\" & mill!"; }, 10000))
        << "[" << testing::PrintToString(e2e::WindowText(search)) << "]";
    ASSERT_TRUE(realinput::Key("BackSpace BackSpace Home Delete")) << realinput::LastError();
    EXPECT_TRUE(
        e2e::WaitFor([&] { return e2e::WindowText(search) == L"iver 42: \"weir\" & mil"; }, 10000))
        << testing::PrintToString(e2e::WindowText(search));

    // Chinese is refused, and the keyboard stays alive for what follows.
    EXPECT_FALSE(realinput::Type(L"中文"));
    EXPECT_NE(realinput::LastError().find("ASCII"), std::string::npos) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("End")) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(L"l")) << realinput::LastError();
    EXPECT_TRUE(
        e2e::WaitFor([&] { return e2e::WindowText(search) == L"iver 42: \"weir\" & mill"; }, 10000))
        << testing::PrintToString(e2e::WindowText(search));
}

TEST_F(RealInputTest, ARightClickOnTheShelfOpensItsMenuAndABookItemActsOnThatBook) {
    ASSERT_NO_FATAL_FAILURE(SyncShelf());
    HWND view = Child(shelf::kShelfViewId);

    // Away from the books: the shelf's own menu; Escape closes it.
    RECT client{};
    ::GetClientRect(view, &client);
    ASSERT_TRUE(realinput::RightClickControl(view, POINT{client.right - 30, client.bottom - 30}))
        << realinput::LastError();
    HWND popup = realinput::WaitPopupMenu(program_->Pid());
    ASSERT_NE(popup, nullptr) << program_->Describe();
    EXPECT_EQ(realinput::MenuRows(popup).size(), static_cast<size_t>(kShelfMenuRows))
        << realinput::LastError();
    ASSERT_TRUE(realinput::Key("Escape")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000)) << "Escape closes the menu";

    // On the first cover: the book's menu; its details item shows that book.
    ASSERT_TRUE(realinput::RightClickControl(view, kFirstCover)) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kBookMenuRows, kBookMenuDetailsRow));
    HWND details = WaitDialogWith(CInfoDlg::kTitleId);
    ASSERT_NE(details, nullptr) << program_->Describe();
    EXPECT_FALSE(e2e::WindowText(::GetDlgItem(details, CInfoDlg::kTitleId)).empty());
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(details, IDOK))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Gone(details); }, 10000)) << program_->Describe();
}

// The Enter key typed into the page box turns to the page typed (the main window, a dialog,
// took the Enter for its default button before the box saw it).
TEST_F(RealInputTest, EnterInThePageBoxTurnsToThePageTyped) {
    ASSERT_NO_FATAL_FAILURE(SyncShelf());
    HWND view = Child(shelf::kShelfViewId);
    auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
    // The first book downloaded (a click on its cover, yes to the question) and opened.
    ASSERT_TRUE(realinput::ClickControl(view, kFirstCover)) << realinput::LastError();
    HWND ask = program_->WaitWindow([this](HWND w) {
        return w != window_ && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
               ::GetDlgItem(w, 1) != nullptr && e2e::WindowText(w) == e2e::WindowText(window_);
    });
    ASSERT_NE(ask, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(ask, 1))) << realinput::LastError();
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    ASSERT_TRUE(e2e::WaitFor([&] { return HasDownloadedBook(userFolder); }, 60000))
        << program_->Describe();
    // The book opens once its cover is read from the new file (the guide stays away).
    e2e::TurnGuideOff();
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            return realinput::ClickControl(view, kFirstCover) &&
                   e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"1"; }, 3000);
        },
        30000))
        << "the book opens at page 1: " << realinput::LastError() << " " << program_->Describe();

    // What pages 1 and 3 show, by the page buttons. (The page box says what was typed in it, and
    // the buttons count from it: only the page view tells which page is shown.)
    HWND pageView = e2e::FindChild(window_, L"RichEdit20W");
    ASSERT_NE(pageView, nullptr) << program_->Describe();
    const std::wstring first = e2e::WindowText(pageView);
    auto turn = [&](int command, const wchar_t* page) {
        return realinput::ClickControl(Child(command)) &&
               e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == page; }, 10000);
    };
    ASSERT_TRUE(turn(ids::cmd::PageNext, L"2") && turn(ids::cmd::PageNext, L"3"))
        << realinput::LastError();
    const std::wstring third = e2e::WindowText(pageView);
    ASSERT_NE(third, first);
    ASSERT_TRUE(turn(ids::cmd::PagePrevious, L"2") && turn(ids::cmd::PagePrevious, L"1"))
        << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageView) == first; }, 10000));

    ASSERT_TRUE(realinput::ClickControl(pageBox())) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("End BackSpace")) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(L"3")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"3"; }, 10000));
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageView) == third; }, 10000))
        << "the page view still shows page " << (e2e::WindowText(pageView) == first ? "1" : "?");
}

// ---- the reading road ----

namespace {

// The keyboard focus of the window's thread, as another process sees it.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

// The first item at the top level of the tree that has children, and whether it is expanded.
HTREEITEM FirstParent(HWND tree) {
    for (auto item = reinterpret_cast<HTREEITEM>(Query(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
         item != nullptr; item = reinterpret_cast<HTREEITEM>(Query(
                              tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        if (Query(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)) != 0) {
            return item;
        }
    }
    return nullptr;
}

bool Expanded(HWND tree, HTREEITEM item) {
    return (Query(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
            TVIS_EXPANDED) != 0;
}

// The downloaded book's id in the user folder, empty for none.
std::wstring DownloadedBookId(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return {};
    }
    const std::wstring name = data.cFileName;
    ::FindClose(find);
    return name.substr(0, name.size() - 7);
}

}  // namespace

// A book downloaded and read as a person does: the guide on entering from the shelf, the focus
// on the page, zoom on the first opening, the contents tree's menu, bookmarks made, renamed,
// visited and deleted, a note written, edited and removed, the reading menu, Ctrl+F, the divider,
// a synchronisation that leaves the view in front, the shelf's last-read column.
TEST_F(RealInputTest, TheReadingRoadReachesEveryReaderCommand) {
    ASSERT_NO_FATAL_FAILURE(SyncShelf());
    HWND view = Child(shelf::kShelfViewId);
    auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));

    // Downloaded from the shelf view: a click on the cover, yes to the question.
    ASSERT_TRUE(realinput::ClickControl(view, kFirstCover)) << realinput::LastError();
    HWND ask = program_->WaitWindow([this](HWND w) {
        return w != window_ && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
               ::GetDlgItem(w, 1) != nullptr && e2e::WindowText(w) == e2e::WindowText(window_);
    });
    ASSERT_NE(ask, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(ask, 1))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return HasDownloadedBook(userFolder); }, 60000))
        << program_->Describe();
    const std::wstring book = DownloadedBookId(userFolder);
    const std::wstring marksFile = userFolder + book + L".lmk";

    // Opened from the shelf: the guide follows while it is not turned off; once it is closed the
    // page view has the focus.
    HWND guide = nullptr;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            if (!realinput::ClickControl(view, kFirstCover)) return false;
            guide = program_->WaitWindow(
                [this](HWND w) {
                    return w != window_ && ::GetDlgItem(w, CKeyDlg::kDontShowId) != nullptr;
                },
                3000);
            return guide != nullptr;
        },
        30000))
        << "the guide shows on entering the reading view: " << program_->Describe();
    EXPECT_EQ(e2e::WindowText(pageBox()), L"1");
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, CKeyDlg::kDontShowId)));
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, IDOK))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Gone(guide); }, 10000));
    HWND pageView = Child(ids::ctl::PageView);
    ASSERT_NE(pageView, nullptr);
    EXPECT_TRUE(e2e::WaitFor([&] { return FocusOf(window_) == pageView; }, 10000))
        << "the page view has the focus";

    // Zoom on the first opening redraws the page: the text wraps into more lines.
    const LRESULT linesBefore = Query(pageView, EM_GETLINECOUNT);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ZoomIn))) << realinput::LastError();
    }
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(pageView, EM_GETLINECOUNT) > linesBefore; }, 10000))
        << "zoomed in, the page is shown again: " << linesBefore;
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ZoomOut))) << realinput::LastError();

    // The contents tree's menu: expand all, collapse all.
    HWND tree = Child(ids::ctl::ContentsTree);
    ASSERT_TRUE(Visible(tree));
    const HTREEITEM parent = FirstParent(tree);
    ASSERT_NE(parent, nullptr) << "the demo book has parts with chapters";
    ASSERT_TRUE(realinput::RightClickControl(tree, POINT{60, 8})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(2, 0));
    EXPECT_TRUE(e2e::WaitFor([&] { return Expanded(tree, parent); }, 10000)) << "expand all";
    ASSERT_TRUE(realinput::RightClickControl(tree, POINT{60, 8})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(2, 1));
    EXPECT_TRUE(e2e::WaitFor([&] { return !Expanded(tree, parent); }, 10000)) << "collapse all";

    // Bookmarks: the list's tab, then its menu (go to, add, rename, delete, note) and the header's
    // bookmark button.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabBookmarks))) << realinput::LastError();
    HWND marks = Child(ids::ctl::BookmarkList);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(marks) && !Visible(tree); }, 10000));
    auto textDialog = [&] {
        return program_->WaitWindow([this](HWND w) {
            return w != window_ && Descendant(w, CTextEntryDlg::kTextId) != nullptr;
        });
    };
    auto nameDialog = [&](const wchar_t* typed) {
        HWND dialog = textDialog();
        if (dialog == nullptr) return false;
        HWND box = Descendant(dialog, CTextEntryDlg::kTextId);
        return e2e::WaitFor([&] { return FocusOf(dialog) == box; }, 10000) &&
               realinput::Key("ctrl+a BackSpace") && (*typed == 0 || realinput::Type(typed)) &&
               realinput::ClickControl(::GetDlgItem(dialog, IDOK)) &&
               e2e::WaitFor([&] { return Gone(dialog); }, 10000);
    };
    const LRESULT synced = Query(marks, LB_GETCOUNT);
    const int bookmarkMenuRows = 7;  // ... new note, export, copy
    ASSERT_TRUE(realinput::RightClickControl(marks, POINT{60, 200})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(bookmarkMenuRows, 1));  // add
    ASSERT_TRUE(nameDialog(L"First mark")) << realinput::LastError() << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(marks, LB_GETCOUNT) == synced + 1; }, 10000));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::PageNext))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"2"; }, 10000));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::ctl::ReaderBookmark))) << realinput::LastError();
    ASSERT_TRUE(nameDialog(L"Second mark")) << realinput::LastError() << program_->Describe();
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(marks, LB_GETCOUNT) == synced + 2; }, 10000));
    std::string saved = testsupport::ReadBytes(marksFile);
    EXPECT_NE(saved.find("B\t1\tFirst mark"), std::string::npos) << saved;
    EXPECT_NE(saved.find("B\t2\tSecond mark"), std::string::npos) << saved;

    // The row under the mouse is the one the menu acts on.
    const LRESULT rowHeight = Query(marks, LB_GETITEMHEIGHT, 0);
    auto rowPoint = [&](LRESULT row) {
        return POINT{40, static_cast<int>(row * rowHeight + rowHeight / 2)};
    };
    ASSERT_TRUE(realinput::RightClickControl(marks, rowPoint(synced))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(bookmarkMenuRows, 0));  // go to: page 1
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"1"; }, 10000));
    ASSERT_TRUE(realinput::RightClickControl(marks, rowPoint(synced + 1)));
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(bookmarkMenuRows, 2));  // rename
    ASSERT_TRUE(nameDialog(L"Renamed")) << realinput::LastError() << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] {
        return testsupport::ReadBytes(marksFile).find("B\t2\tRenamed") != std::string::npos;
    }));
    ASSERT_TRUE(realinput::RightClickControl(marks, rowPoint(synced)));
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(bookmarkMenuRows, 3));  // delete, after a yes
    HWND confirm = program_->WaitWindow([this](HWND w) {
        return w != window_ && ::GetDlgItem(w, 1) != nullptr && ::GetDlgItem(w, 2) != nullptr &&
               ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr;
    });
    ASSERT_NE(confirm, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(confirm, 1))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(marks, LB_GETCOUNT) == synced + 1; }, 10000));
    saved = testsupport::ReadBytes(marksFile);
    EXPECT_EQ(saved.find("First mark"), std::string::npos) << saved;

    // A note on page 1 from the list's menu; the header's note button edits it, and an empty text
    // removes it.
    HWND noteStrip = Child(ids::ctl::NoteStrip);
    ASSERT_TRUE(realinput::RightClickControl(marks, POINT{60, 200})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(bookmarkMenuRows, 4));  // new note
    ASSERT_TRUE(nameDialog(L"Read this again")) << realinput::LastError() << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(noteStrip); }, 10000)) << "the note shows";
    EXPECT_NE(e2e::WindowText(noteStrip).find(L"Read this again"), std::wstring::npos);
    EXPECT_NE(testsupport::ReadBytes(marksFile).find("N\t1\tRead this again"), std::string::npos);
    ASSERT_TRUE(realinput::ClickControl(Child(ids::ctl::ReaderNote))) << realinput::LastError();
    HWND noteDialog = textDialog();
    ASSERT_NE(noteDialog, nullptr);
    EXPECT_EQ(e2e::WindowText(Descendant(noteDialog, CTextEntryDlg::kTextId)), L"Read this again")
        << "the page's note opens for editing";
    ASSERT_TRUE(nameDialog(L"")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return !Visible(noteStrip); }, 10000)) << "the note is gone";
    EXPECT_EQ(testsupport::ReadBytes(marksFile).find("N\t"), std::string::npos);

    // The contents button of the header brings the tree back.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::ctl::ReaderContents)));
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(tree) && !Visible(marks); }, 10000));

    // The reading menu (button 1006): its next page item.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuReading))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(11, 5));
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"2"; }, 10000));
    // And its page box item: the box gets the focus with its text selected.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuReading))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(11, 6));
    EXPECT_TRUE(e2e::WaitFor([&] { return FocusOf(window_) == pageBox(); }, 10000));

    // Keys in the page view: Page Down turns the page; Ctrl+F selects the search box.
    ASSERT_TRUE(realinput::ClickControl(pageView)) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("Next")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"3"; }, 10000));
    ASSERT_TRUE(realinput::Key("ctrl+f")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return FocusOf(window_) == Child(ids::ctl::SearchBox); }, 10000))
        << "Ctrl+F selects the search box";

    // A shelf synchronisation from menu 0 keeps the view in front: the shelf stays, the open book
    // is shown again at its page; from the reading view the reading view stays.
    for (const bool fromShelf : {true, false}) {
        SCOPED_TRACE(fromShelf ? "from the shelf" : "from the reading view");
        if (fromShelf) {
            ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf)));
            ASSERT_TRUE(e2e::WaitFor([&] { return Visible(view); }, 10000));
            // The shelf's table: the open book's last-read column holds the time it was opened.
            ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeTable)));
            bool found = false;
            for (int row = 0; row < Query(view, LVM_GETITEMCOUNT); ++row) {
                found = found || e2e::ListCellText(view, row, 2).size() == 19;
            }
            EXPECT_TRUE(found) << "a time \"%Y-%m-%d %H:%M:%S\" in the last-read column: "
                               << testing::PrintToString(e2e::ListCellText(view, 0, 2)) << " "
                               << testing::PrintToString(e2e::ListCellText(view, 1, 2));
            ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeGrid)));
        }
        ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
        ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kMainMenuRows, 2));
        // Its wait dialog comes up and goes.
        e2e::WaitFor([&] { return program_->Windows().size() > 1; }, 5000);
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return ::IsWindowEnabled(window_) != FALSE && program_->Windows().size() == 1; },
            60000))
            << program_->Describe();
        EXPECT_EQ(Visible(view), fromShelf) << "the view in front stays";
        EXPECT_EQ(Visible(pageView), !fromShelf);
        EXPECT_EQ(e2e::WindowText(pageBox()), L"3");
        if (fromShelf) {
            ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabReading)));
            ASSERT_TRUE(e2e::WaitFor([&] { return Visible(pageView); }, 10000));
            EXPECT_EQ(e2e::WindowText(pageBox()), L"3");
        }
    }

    // A double click on the divider shows the shelf, another the reading view again.
    HWND divider = Child(ids::ctl::VerticalSplit);
    ASSERT_TRUE(realinput::DoubleClickControl(divider, POINT{4, 40})) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(view) && !Visible(pageView); }, 10000));
    ASSERT_TRUE(realinput::DoubleClickControl(divider, POINT{4, 40})) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(pageView) && !Visible(view); }, 10000));

    // Two quick clicks on "next page" (the second arrives as a double click) turn two pages.
    ASSERT_EQ(e2e::WindowText(pageBox()), L"3");
    RECT next{};
    ::GetWindowRect(Child(ids::cmd::PageNext), &next);
    ASSERT_TRUE(realinput::Click(POINT{(next.left + next.right) / 2, (next.top + next.bottom) / 2},
                                 realinput::Button::Left, 2))
        << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox()) == L"5"; }, 10000))
        << testing::PrintToString(e2e::WindowText(pageBox()));
}

// ---- nothing lost ----

// Pages turned and the zoom are in the shelf document within seconds, and a log-off saves at
// once: a program ended hard (a crash, a forced end) comes back at the page the person left.
TEST_F(RealInputTest, APageTurnedAndTheZoomOutliveAHardEnd) {
    ASSERT_NO_FATAL_FAILURE(SyncShelf());
    e2e::TurnGuideOff();
    HWND view = Child(shelf::kShelfViewId);
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    const std::wstring shelfFile = userFolder + L"shelf.xml";
    ASSERT_TRUE(realinput::ClickControl(view, kFirstCover)) << realinput::LastError();
    HWND ask = program_->WaitWindow([this](HWND w) {
        return w != window_ && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
               ::GetDlgItem(w, 1) != nullptr && e2e::WindowText(w) == e2e::WindowText(window_);
    });
    ASSERT_NE(ask, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(ask, 1))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return HasDownloadedBook(userFolder); }, 60000));
    const std::wstring book = DownloadedBookId(userFolder);

    auto openBook = [&](const wchar_t* page) {
        return e2e::WaitFor(
            [&] {
                HWND shelfView = Child(shelf::kShelfViewId);
                return realinput::ClickControl(shelfView, kFirstCover) &&
                       e2e::WaitFor(
                           [&] { return e2e::WindowText(Child(ids::ctl::PageBox)) == page; }, 3000);
            },
            30000);
    };
    auto restart = [&] {
        program_->Kill();
        program_ = std::make_unique<Program>(*folder_);
        window_ = program_->WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        return window_ != nullptr && e2e::WaitStarted(window_);
    };
    ASSERT_TRUE(openBook(L"1")) << realinput::LastError() << program_->Describe();
    for (const wchar_t* page : {L"2", L"3"}) {
        ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::PageNext)));
        ASSERT_TRUE(
            e2e::WaitFor([&] { return e2e::WindowText(Child(ids::ctl::PageBox)) == page; }));
    }
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ZoomIn)));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ZoomIn)));
    // Within a few seconds, without a close.
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return e2e::ShelfEntryAttribute(shelfFile, book, "lastreadpage") == "3"; }, 10000))
        << "the page is saved as it changes: "
        << e2e::ShelfEntryAttribute(shelfFile, book, "lastreadpage");
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return e2e::ShelfEntryAttribute(shelfFile, book, "zoom") == "20"; }, 10000))
        << e2e::ShelfEntryAttribute(shelfFile, book, "zoom");

    ASSERT_TRUE(restart()) << program_->Describe();
    ASSERT_TRUE(openBook(L"3")) << "the book opens where it was left: " << program_->Describe();
    EXPECT_EQ(e2e::ShelfEntryAttribute(shelfFile, book, "zoom"), "20");

    // A log-off right after a page turn: the system's end-of-session messages save it before the
    // process is ended.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::PageNext)));
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(Child(ids::ctl::PageBox)) == L"4"; }));
    EXPECT_EQ(Query(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    Query(window_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(e2e::ShelfEntryAttribute(shelfFile, book, "lastreadpage"), "4")
        << "saved at the session's end";
    ASSERT_TRUE(restart()) << program_->Describe();
    ASSERT_TRUE(openBook(L"4")) << program_->Describe();
}
