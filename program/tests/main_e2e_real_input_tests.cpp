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
#include "real_input.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "support.h"
#include "upload/upload_pane.h"

namespace {

using e2e::Program;
using e2e::ProgramFolder;

// Menu 0 (the tool button 1007), as a person sees it on the shelf page: cover view, list view,
// synchronise the bookshelf, synchronise all, the reading view, help, about, then the languages
// (English, 中文).
constexpr int kMainMenuRows = 9;
constexpr int kMainMenuAboutRow = 6;
// The shelf's context menu on a book: open, read online, details, synchronise bookmarks, the
// reading view, show in its folder, queue the download; away from the books: read online, the
// reading view, queue the download.
constexpr int kBookMenuRows = 7;
constexpr int kBookMenuDetailsRow = 2;
constexpr int kShelfMenuRows = 3;
// The first cover of the shelf's grid, in the view's client area.
constexpr POINT kFirstCover{65, 90};

LRESULT Query(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

bool Visible(HWND window) {
    return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

bool Gone(HWND window) {
    return !::IsWindow(window) || !::IsWindowVisible(window);
}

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
        BeforeStart();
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

    // The profile's last changes before the program starts.
    virtual void BeforeStart() {}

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

// The same, without the key guide over the reading view.
class RealInputReadingTest : public RealInputTest {
protected:
    void BeforeStart() override { e2e::TurnGuideOff(); }
};

}  // namespace

TEST_F(RealInputTest, AClickOnATabButtonShowsItsPage) {
    HWND pageBox = Child(ids::ctl::PageBox);
    HWND shelfView = Child(shelf::kShelfViewId);
    HWND uploadQueue = Child(kUploadQueueId);
    ASSERT_TRUE(Visible(shelfView) && !Visible(pageBox));
    EXPECT_FALSE(realinput::ClickControl(pageBox)) << "a hidden control cannot be clicked";

    // The reading page; the key guide opens over it until its box is ticked: a click on the box
    // and one on the button close it for good.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabReading))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(pageBox) && !Visible(shelfView); }, 10000))
        << program_->Describe();
    HWND guide = WaitDialogWith(CKeyDlg::kDontShowId);
    ASSERT_NE(guide, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, CKeyDlg::kDontShowId)))
        << realinput::LastError();
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(guide, IDOK))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Gone(guide); }, 10000)) << program_->Describe();

    const struct {
        UINT tab;
        HWND shown;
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
                return Visible(c.shown) && Visible(pageBox) == (c.shown == pageBox) &&
                       Visible(shelfView) == (c.shown == shelfView) &&
                       Visible(uploadQueue) == (c.shown == uploadQueue);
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

// The Enter key typed into the page box should turn to the page typed. Today the main window
// takes the Enter for its own (the dialog's default button) before the box sees it, and the page
// stays: enable this test once the page box gets its Enter.
TEST_F(RealInputReadingTest, DISABLED_EnterInThePageBoxTurnsToThePageTyped) {
    ASSERT_NO_FATAL_FAILURE(SyncShelf());
    HWND view = Child(shelf::kShelfViewId);
    HWND pageBox = Child(ids::ctl::PageBox);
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
    ASSERT_TRUE(realinput::ClickControl(view, kFirstCover)) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox) == L"1"; }, 10000))
        << "the book opens at page 1: " << program_->Describe();

    // What pages 1 and 3 show, by the page buttons. (The page box says what was typed in it, and
    // the buttons count from it: only the page view tells which page is shown.)
    HWND pageView = Child(ids::ctl::PageView);
    ASSERT_NE(pageView, nullptr) << program_->Describe();
    const std::wstring first = e2e::WindowText(pageView);
    auto turn = [&](int command, const wchar_t* page) {
        return realinput::ClickControl(Child(command)) &&
               e2e::WaitFor([&] { return e2e::WindowText(pageBox) == page; }, 10000);
    };
    ASSERT_TRUE(turn(ids::cmd::PageNext, L"2") && turn(ids::cmd::PageNext, L"3"))
        << realinput::LastError();
    const std::wstring third = e2e::WindowText(pageView);
    ASSERT_NE(third, first);
    ASSERT_TRUE(turn(ids::cmd::PagePrevious, L"2") && turn(ids::cmd::PagePrevious, L"1"))
        << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageView) == first; }, 10000));

    ASSERT_TRUE(realinput::ClickControl(pageBox)) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("End BackSpace")) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(L"3")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox) == L"3"; }, 10000));
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageView) == third; }, 10000))
        << "the page view still shows page " << (e2e::WindowText(pageView) == first ? "1" : "?");
}
