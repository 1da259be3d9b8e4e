// The real tomelo.exe driven by real input along the roads a person takes through the command
// table: the shelf's menus and buttons, the download list's menu, the upload lists' menus, the
// window's caption, header and second start, and a close asked for twice.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ids.h"
#include "main/small_dialogs.h"
#include "main_e2e_support.h"
#include "real_input.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_view.h"
#include "support.h"
#include "ui/size_dlg.h"
#include "upload/upload_pane.h"

namespace {

using e2e::Gone;
using e2e::Query;
using e2e::Visible;

using e2e::Program;
using e2e::ProgramFolder;

constexpr const wchar_t* kBrowserKey = L"Software\\Wine\\WineBrowser";
constexpr const wchar_t* kProgramTitle = L"Tomelo e-book shelf";

// Menu 0 (tool button 1007) as a person sees it: cover view, list view, synchronise the
// bookshelf, synchronise all, add books from this computer, the reading view, help, about, then
// the languages (English, 中文).
constexpr size_t kMainMenuRows = 10;
enum MainMenuRow {
    kCoverViewRow = 0,
    kListViewRow = 1,
    kSyncShelfRow = 2,
    kSyncAllRow = 3,
    kReadingViewRow = 5,
    kHelpRow = 6,
    kAboutRow = 7,
    kChineseRow = 9,
};
// Menu 2 (tool button 1011): title, author, last read, added, pages, status.
constexpr size_t kSortMenuRows = 6;
constexpr int kSortByTitleRow = 0;
// Menu 5 on a book: read, read online, details, synchronise its marks, the reading view, show
// in its folder, download, add books from this computer, export the marks of all books.
constexpr size_t kBookMenuRows = 9;
enum BookMenuRow {
    kReadRow = 0,
    kReadOnlineRow = 1,
    kDetailsRow = 2,
    kSyncMarksRow = 3,
    kBookFolderRow = 5,
    kDownloadRow = 6,
};
// Menu 7 on a download: start (or pause while it runs), delete, remove the finished ones, its
// folder, pause or resume, the reading view; away from the rows: remove the finished ones, the
// reading view.
constexpr size_t kDownloadMenuRows = 6;
enum DownloadMenuRow {
    kStartRow = 0,
    kDeleteRow = 1,
    kRemoveFinishedRow = 2,
    kDownloadFolderRow = 3,
    kPauseResumeRow = 4,
};
constexpr size_t kDownloadListMenuRows = 2;
constexpr int kListReadingViewRow = 1;
// The first two covers of the shelf's grid, in the view's client area.
constexpr POINT kFirstCover{65, 90};
constexpr POINT kSecondCover{kFirstCover.x + shelf::GridGeometry::kCellWidth, kFirstCover.y};
// The shelf view's empty part right of the two covers (a cover's cell begins at the view's
// margin, and its picture and texts take the whole cell).
constexpr POINT kBesideTheCovers{2 * shelf::GridGeometry::kCellWidth + 60, 30};

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The visible top-level windows of the whole session (other programs' too: Wine's explorer, its
// tray), for a failure's message.
std::string AllWindows() {
    std::string text;
    ::EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* out = reinterpret_cast<std::string*>(data);
            if (!::IsWindowVisible(w)) {
                return TRUE;
            }
            RECT r{};
            ::GetWindowRect(w, &r);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            out->append("[").append(Narrow(e2e::ClassName(w))).append("|");
            out->append(Narrow(e2e::WindowText(w))).append("] pid ").append(std::to_string(pid));
            out->append(" ")
                .append(std::to_string(r.left))
                .append(",")
                .append(std::to_string(r.top));
            out->append(" ").append(std::to_string(r.right - r.left)).append("x");
            out->append(std::to_string(r.bottom - r.top)).append("\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// The pixels of a screen rectangle, one 0x00RRGGBB value each, top row first.
std::vector<DWORD> ScreenPixels(const RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    std::vector<DWORD> pixels(static_cast<size_t>(std::max(0, width * height)));
    if (pixels.empty()) {
        return pixels;
    }
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        ::GdiFlush();
        std::memcpy(pixels.data(), bits, pixels.size() * sizeof(DWORD));
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

// The id of a downloaded book in the user folder ("<id>.tomelo" without a partial file beside
// it); 0 for none.
int DownloadedBook(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int id = 0;
    do {
        const std::wstring name = data.cFileName;
        const std::wstring stem = name.substr(0, name.size() - 7);
        if (!testsupport::PathExists(userFolder + stem + L".~tomelo")) {
            id = static_cast<int>(std::wcstol(stem.c_str(), nullptr, 10));
        }
    } while (id == 0 && ::FindNextFileW(find, &data));
    ::FindClose(find);
    return id;
}

LONG ViewType(HWND list) {
    return ::GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK;
}

int SelectedRow(HWND list) {
    return static_cast<int>(Query(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The id of a book whose download has begun ("<id>.~tomelo" in the user folder); 0 for none.
int PartialBook(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.~tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    ::FindClose(find);
    return static_cast<int>(std::wcstol(data.cFileName, nullptr, 10));
}

// A point of a list view's first row, in its client area (under its header).
POINT FirstRow(HWND list) {
    RECT header{};
    if (HWND control = ::FindWindowExW(list, nullptr, WC_HEADERW, nullptr)) {
        ::GetWindowRect(control, &header);
    }
    return POINT{40, header.bottom - header.top + 8};
}

// A point of a list view below its rows (it has one or two).
POINT BelowRows(HWND list) {
    RECT client{};
    ::GetClientRect(list, &client);
    return POINT{client.right / 2, client.bottom - 8};
}

// Base64 with the standard alphabet.
std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    if (count > 0) {
        out += kAlphabet[(bits << (6 - count)) & 63];
    }
    while (out.size() % 4 != 0) {
        out += '=';
    }
    return out;
}

// The rectangle the window takes maximised: the desktop's width, and its height less the
// taskbar's (the window "Shell_TrayWnd") plus the frame's two pixels, from the top left corner.
RECT MaximizedRect() {
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    RECT taskbar{desktop.left, desktop.bottom, desktop.right, desktop.bottom};
    if (HWND bar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) {
        ::GetWindowRect(bar, &taskbar);
    }
    return RECT{0, 0, desktop.right - desktop.left,
                (taskbar.top - desktop.top) + (desktop.bottom - taskbar.bottom) + 2};
}

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return ::EqualRect(&a, &b) != FALSE;
}

std::string RectText(const RECT& r) {
    std::string text = "(";
    text.append(std::to_string(r.left)).append(",").append(std::to_string(r.top)).append(" ");
    text.append(std::to_string(r.right - r.left)).append("x");
    return text.append(std::to_string(r.bottom - r.top)).append(")");
}

// Where Wine shows the tray icons without a desktop: a small window of its X11 driver ("Wine
// System Tray") with the icons in a row from its client area's left, each SM_CXSMICON + 2 * 2
// pixels wide. Clicks the icon slots from the left until the effect shows (the icons of programs
// that ended may still be there); false when none had it.
bool ClickTrayIcon(const std::function<bool()>& effect) {
    HWND tray = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
    if (tray == nullptr || !::IsWindowVisible(tray)) {
        return false;
    }
    RECT client{};
    ::GetClientRect(tray, &client);
    const int slot = ::GetSystemMetrics(SM_CXSMICON) + 4;
    for (int x = slot / 2; x < client.right; x += slot) {
        if (realinput::ClickControl(tray, POINT{x, slot / 2}) && e2e::WaitFor(effect, 3000)) {
            return true;
        }
    }
    return false;
}

// The real program against the service (through a relay that counts and can hold its replies),
// signed in as the service's reader account, with a stand-in browser that notes the addresses
// the program opens.
class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(realinput::Available()) << realinput::LastError();
        const testsupport::RunningService& service = testsupport::Service();
        ASSERT_FALSE(service.url.empty()) << service.problem;
        relay_ = std::make_unique<e2e::ServiceRelay>(service.url);
        ASSERT_FALSE(relay_->Url().empty());
        e2e::ResetProfile();
        folder_ = std::make_unique<ProgramFolder>(relay_->Url());
        ASSERT_TRUE(e2e::SignInProfile(*folder_, relay_->Url(), L"reader", L"reader-pass-1"));
        // Wine's browser list names the stand-in; its log is a file of this test.
        browserLog_ = logFolder_ / L"browser.log";
        const std::string script =
            realinput::HostPath(testsupport::ExecutableFolder() + L"browser_standin.sh");
        const std::string log = realinput::HostPath(browserLog_);
        ASSERT_FALSE(script.empty() || log.empty());
        const std::string command = "\"" + script + "\" \"" + log + "\"";
        const std::wstring value(command.begin(), command.end());
        ASSERT_EQ(
            ::RegSetKeyValueW(HKEY_CURRENT_USER, kBrowserKey, L"Browsers", REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
    }

    void TearDown() override {
        if (window_ != nullptr && program_ && program_->Running()) {
            e2e::Command(window_, ids::cmd::CloseWindow);
            EXPECT_TRUE(program_->WaitExit(60000)) << program_->Describe();
        }
        program_.reset();
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kBrowserKey, L"Browsers");
    }

    // Starts the program and waits for its main window's start-up.
    void Start() {
        program_ = std::make_unique<Program>(*folder_);
        HWND window = program_->WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window)) << program_->Describe();
        window_ = window;
    }

    HWND Child(int id) const { return ::GetDlgItem(window_, id); }

    // Waits for the program's popup menu, checks how many items it shows and clicks the row-th
    // for real. With a picture to fill, first takes the picture of the pictured item, unlit (the
    // pointer off the popup): what its text looks like.
    void ChooseFromPopup(size_t rows, int row, int pictured = -1,
                         std::vector<DWORD>* picture = nullptr) {
        HWND popup = realinput::WaitPopupMenu(program_->Pid());
        ASSERT_NE(popup, nullptr) << "no menu opened: " << program_->Describe();
        // Another look when the count is off: on a loaded machine an item may be caught half
        // painted as the pointer goes down the popup (its top and its bottom then count as two
        // items). The count decides; the click below happens once.
        std::vector<RECT> items = realinput::MenuRows(popup);
        for (int look = 1; look < 3 && items.size() != rows; ++look) {
            items = realinput::MenuRows(popup);
        }
        ASSERT_EQ(items.size(), rows) << realinput::LastError();
        ASSERT_LT(static_cast<size_t>(row), rows);
        if (picture != nullptr) {
            RECT frame{};
            ::GetWindowRect(popup, &frame);
            ASSERT_TRUE(realinput::MoveTo(POINT{frame.left - 20, frame.top - 10}));
            const RECT& shown = items[static_cast<size_t>(pictured)];
            *picture = ScreenPixels(shown);
            for (int again = 0; again < 20; ++again) {
                ::Sleep(50);
                std::vector<DWORD> now = ScreenPixels(shown);
                if (now == *picture) break;
                *picture = std::move(now);
            }
        }
        const RECT& item = items[static_cast<size_t>(row)];
        ASSERT_TRUE(
            realinput::Click(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2}))
            << realinput::LastError();
        EXPECT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000)) << "the menu closes";
    }

    // Opens the tray menu as a right button press on the tray icon does, by the report the tray
    // sends for the press. (A real press there races: Wine's tray window takes the activation
    // when it is clicked, and the menu that the press opens often closes at once.) The menu
    // opens at the pointer: first a click on the shelf view's empty part right of its two covers,
    // with room for the menu to its right and below (the menu opens away from the pointer then,
    // and no tip shows: the tray icon's own would cover the menu). The click also lets the
    // window's own raise, after a wake, happen before the menu opens (it would cover a menu
    // opened at once).
    void OpenTrayMenu() {
        ASSERT_TRUE(realinput::ClickControl(Child(shelf::kShelfViewId), kBesideTheCovers))
            << realinput::LastError();
        ::SendNotifyMessageW(window_, WM_USER, 0, WM_RBUTTONDOWN);
    }

    // A click on a tool button, then its menu's row-th item.
    void ChooseFromButton(int button, size_t rows, int row) {
        ASSERT_TRUE(realinput::ClickControl(Child(button))) << realinput::LastError();
        ChooseFromPopup(rows, row);
    }

    // A right click at a point of a control, then the menu's row-th item.
    void ChooseFromContext(HWND control, POINT at, size_t rows, int row) {
        ASSERT_TRUE(realinput::RightClickControl(control, at)) << realinput::LastError();
        ChooseFromPopup(rows, row);
    }

    // The program's own message box: a window of its own with the program's title.
    HWND WaitMessageBox(DWORD milliseconds = 30000) const {
        return program_->WaitWindow(
            [this](HWND w) {
                return w != window_ && e2e::WindowText(w) == kProgramTitle &&
                       ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
                       ::GetDlgItem(w, 1) != nullptr;
            },
            milliseconds);
    }

    // Clicks a button of a window (a message box's 1 or 2, a dialog's OK) and waits until the
    // window has gone.
    void Answer(HWND window, int button) {
        HWND control = nullptr;
        ASSERT_TRUE(e2e::WaitFor(
            [&] {
                control = ::GetDlgItem(window, button);
                return Visible(control) && ::IsWindowEnabled(control);
            },
            10000))
            << program_->Describe();
        ASSERT_TRUE(realinput::ClickControl(control)) << realinput::LastError();
        ASSERT_TRUE(e2e::WaitFor([&] { return Gone(window); }, 10000)) << program_->Describe();
    }

    // A window of the program other than the main window that holds a child with the id.
    HWND WaitDialogWith(int childId) const {
        return program_->WaitWindow([this, childId](HWND w) {
            return w != window_ && ::GetDlgItem(w, childId) != nullptr;
        });
    }

    // A folder shown as the shell shows it under Wine: Wine's explorer starts with a window on it
    // (titled with the folder's name: the account's id for the user folder). It is closed again.
    void ExpectExplorerOnUserFolder() {
        const std::wstring account = e2e::ProfileValue(L"Id");
        HWND explorer = nullptr;
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                return (explorer = ::FindWindowW(L"ExplorerWClass", account.c_str())) != nullptr;
            },
            20000))
            << AllWindows();
        if (explorer != nullptr) {
            ::PostMessageW(explorer, WM_CLOSE, 0, 0);
            EXPECT_TRUE(e2e::WaitFor([&] { return !::IsWindow(explorer); }, 10000));
        }
    }

    // The main window takes input again (a wait dialog or a modal box has closed).
    bool WaitEnabled() const {
        return e2e::WaitFor([&] { return ::IsWindowEnabled(window_) != FALSE; }, 60000);
    }

    // Waits until the stand-in browser was handed count addresses; the last one.
    std::string WaitBrowser(size_t count) const {
        e2e::WaitFor([&] { return BrowserLines().size() >= count; }, 20000);
        const std::vector<std::string> lines = BrowserLines();
        return lines.size() >= count ? lines[count - 1] : std::string("(no address)");
    }

    // The addresses the stand-in browser was handed, in order.
    std::vector<std::string> BrowserLines() const {
        std::vector<std::string> lines;
        const std::string text = testsupport::ReadBytes(browserLog_);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    std::unique_ptr<e2e::ServiceRelay> relay_;
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<Program> program_;
    HWND window_ = nullptr;
    testsupport::TempFolder logFolder_;
    std::wstring browserLog_;
};

}  // namespace

// Menu 0 and each of its items, the display mode buttons, the sort menu, the search buttons, F1
// and the shelf's menu on a book, each reached by a click or a key.
TEST_F(RoadTest, TheShelfsMenusButtonsAndKeysReachTheirCommands) {
    e2e::TurnGuideOff();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND view = Child(shelf::kShelfViewId);
    auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
    const std::string service = relay_->Url();

    // Synchronise the bookshelf (32894): the service's shelf, its two books in the view.
    const int shelfRequests = relay_->Count("/client/bookshelf");
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kSyncShelfRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
        << program_->Describe();
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();
    EXPECT_EQ(relay_->Count("/client/bookshelf"), shelfRequests + 1) << relay_->Describe();

    // The list and cover views (32901, 32900), then the same by the display mode buttons.
    ASSERT_EQ(ViewType(view), LVS_ICON);
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kListViewRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return ViewType(view) == LVS_REPORT; }, 10000));
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kCoverViewRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return ViewType(view) == LVS_ICON; }, 10000));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeTable))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return ViewType(view) == LVS_REPORT; }, 10000));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeGrid))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return ViewType(view) == LVS_ICON; }, 10000));

    // The reading view shown and hidden (32843); the item says which it does.
    std::vector<DWORD> showText;
    std::vector<DWORD> hideText;
    auto readingItem = [&](std::vector<DWORD>& picture) {
        ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
        ChooseFromPopup(kMainMenuRows, kReadingViewRow, kReadingViewRow, &picture);
    };
    ASSERT_NO_FATAL_FAILURE(readingItem(showText));
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(pageBox()) && !Visible(view); }, 10000))
        << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(readingItem(hideText));
    EXPECT_TRUE(e2e::WaitFor([&] { return !Visible(pageBox()) && Visible(view); }, 10000))
        << program_->Describe();
    EXPECT_TRUE(showText != hideText) << "the item's text flips";

    // Help (32808) from the menu and from F1: the service's help page in the browser.
    const std::string help = service + "/help/zaduzereziz.html";
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kHelpRow));
    EXPECT_EQ(WaitBrowser(1), help);
    RECT client{};
    ::GetClientRect(view, &client);
    ASSERT_TRUE(realinput::ClickControl(view, POINT{client.right - 30, client.bottom - 30}))
        << realinput::LastError();
    ASSERT_TRUE(realinput::Key("F1")) << realinput::LastError();
    EXPECT_EQ(WaitBrowser(2), help) << "F1";

    // About (16).
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kAboutRow));
    HWND about = program_->WaitWindowTitled(L"About Tomelo", 10000);
    ASSERT_NE(about, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(about, IDOK));

    // A language (32898): the question whether to start again in it; Cancel keeps this run.
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kChineseRow));
    HWND question = WaitMessageBox(10000);
    ASSERT_NE(question, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(question, 2));
    EXPECT_TRUE(program_->Running());
    EXPECT_TRUE(Visible(window_));
    EXPECT_TRUE(WaitEnabled());

    // The search buttons (1022 forward, 1021 backward) over the titles typed in the search box:
    // "River" is one book, "e" is in both titles.
    HWND search = Child(ids::ctl::SearchBox);
    auto typeSearch = [&](const wchar_t* text) {
        ASSERT_TRUE(realinput::ClickControl(search)) << realinput::LastError();
        ASSERT_TRUE(realinput::Key("End shift+Home BackSpace")) << realinput::LastError();
        ASSERT_TRUE(realinput::Type(text)) << realinput::LastError();
        ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(search) == text; }, 10000))
            << testing::PrintToString(e2e::WindowText(search));
    };
    auto searchTo = [&](int button, int before) {
        EXPECT_TRUE(realinput::ClickControl(Child(button))) << realinput::LastError();
        int row = before;
        e2e::WaitFor([&] { return (row = SelectedRow(view)) != before; }, 5000);
        return row;
    };
    ASSERT_NO_FATAL_FAILURE(typeSearch(L"River"));
    const int river = searchTo(ids::cmd::SearchForward, SelectedRow(view));
    ASSERT_TRUE(river == 0 || river == 1) << river;
    ASSERT_NO_FATAL_FAILURE(typeSearch(L"e"));
    EXPECT_EQ(searchTo(ids::cmd::SearchForward, river), 1 - river);
    EXPECT_EQ(searchTo(ids::cmd::SearchForward, 1 - river), river) << "round the list";
    EXPECT_EQ(searchTo(ids::cmd::SearchBackward, river), 1 - river);
    EXPECT_EQ(searchTo(ids::cmd::SearchBackward, 1 - river), river);

    // The sort menu from its button (32803): by title, first ascending ("Garden Notes", "The Mill
    // River"), then descending; the selected book ("The Mill River") moves with its row.
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuSort, kSortMenuRows, kSortByTitleRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return SelectedRow(view) == 1; }, 5000)) << SelectedRow(view);
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuSort, kSortMenuRows, kSortByTitleRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return SelectedRow(view) == 0; }, 5000)) << SelectedRow(view);

    // The shelf's menu on the first cover ("The Mill River" now). Its folder before it is
    // downloaded (32930): the file is not there, and the program says so.
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kBookFolderRow));
    HWND noFile = WaitMessageBox(10000);
    ASSERT_NE(noFile, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(noFile, 1));
    // Download (32883): a row on the download list, the book in the user folder.
    HWND downloads = Child(shelf::kDownloadListId);
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kDownloadRow));
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return Visible(downloads) && Query(downloads, LVM_GETITEMCOUNT) == 1; }, 10000))
        << program_->Describe();
    int book = 0;
    ASSERT_TRUE(e2e::WaitFor([&] { return (book = DownloadedBook(userFolder)) != 0; }, 60000))
        << program_->Describe() << relay_->Describe();
    // Read online (32899): the service's online reader for that book.
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kReadOnlineRow));
    EXPECT_EQ(WaitBrowser(3), service + "/reader/online.html?bookid=" + std::to_string(book));
    // Its bookmarks and notes (32880), under a wait dialog.
    const int marks = relay_->Count("/client/bookmark");
    const int notes = relay_->Count("/client/booknote");
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kSyncMarksRow));
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            return relay_->Count("/client/bookmark") == marks + 1 &&
                   relay_->Count("/client/booknote") == notes + 1;
        },
        30000))
        << relay_->Describe();
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();
    // Its details (32882).
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kDetailsRow));
    HWND details = WaitDialogWith(CInfoDlg::kTitleId);
    ASSERT_NE(details, nullptr) << program_->Describe();
    EXPECT_EQ(e2e::WindowText(::GetDlgItem(details, CInfoDlg::kTitleId)), L"The Mill River");
    ASSERT_NO_FATAL_FAILURE(Answer(details, IDOK));
    // Its folder now (32930): under Wine the shell starts Wine's explorer on the user folder.
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kBookFolderRow));
    ExpectExplorerOnUserFolder();
    // Read (32881): the book in the reading view, at its first page.
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kReadRow));
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return Visible(pageBox()) && e2e::WindowText(pageBox()) == L"1"; }, 20000))
        << program_->Describe();
    EXPECT_EQ(e2e::WindowText(Child(ids::ctl::TitleLabel)), L"The Mill River");
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(view); }, 10000));
    // Synchronise all (32934, menu 0): the shelf, and the marks of the downloaded book (the view is
    // filled again, in the shelf's order).
    const int shelves = relay_->Count("/client/bookshelf");
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kSyncAllRow));
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            return relay_->Count("/client/bookshelf") == shelves + 1 &&
                   relay_->Count("/client/bookmark") == marks + 2 &&
                   relay_->Count("/client/booknote") == notes + 2;
        },
        30000))
        << relay_->Describe();
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();
}

// The download list's menu on a running download, on a paused one, on a finished one and away
// from its rows, each item by a click; the delete's question answered by a click.
TEST_F(RoadTest, TheDownloadListsMenuReachesItsCommandsWhileADownloadRunsAndNot) {
    e2e::TurnGuideOff();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND view = Child(shelf::kShelfViewId);
    HWND downloads = Child(shelf::kDownloadListId);
    auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kSyncShelfRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
        << program_->Describe();
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();

    // The first book's download runs: the service's reply stops after its first bytes.
    relay_->Hold("/client/book");
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kDownloadRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return relay_->Held() == 1; }, 30000)) << relay_->Describe();
    const int first = PartialBook(userFolder);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(downloads); }, 10000)) << program_->Describe();
    ASSERT_EQ(Query(downloads, LVM_GETITEMCOUNT), 1);

    // Running: its first item pauses. Pause/resume (32892) pauses it...
    std::vector<DWORD> pauseText;
    ASSERT_TRUE(realinput::RightClickControl(downloads, FirstRow(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(
        ChooseFromPopup(kDownloadMenuRows, kPauseResumeRow, kStartRow, &pauseText));
    // ... and now the first item starts it (32902): it runs again once the paused run has seen
    // its pause, on the bytes that follow, and ends. The book is then whole, from a second
    // request.
    std::vector<DWORD> startText;
    ASSERT_TRUE(realinput::RightClickControl(downloads, FirstRow(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kDownloadMenuRows, kStartRow, kStartRow, &startText));
    EXPECT_TRUE(pauseText != startText)
        << "the first item says pause while the download runs, start while it does not";
    EXPECT_EQ(relay_->Count("/client/book"), 1);
    relay_->Release();
    EXPECT_TRUE(e2e::WaitFor([&] { return DownloadedBook(userFolder) == first; }, 60000))
        << relay_->Describe() << program_->Describe();
    EXPECT_EQ(relay_->Count("/client/book"), 2) << "the paused run ended, another one finished";

    // Finished: its folder (32889) in Wine's explorer...
    ASSERT_TRUE(realinput::RightClickControl(downloads, FirstRow(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kDownloadMenuRows, kDownloadFolderRow));
    ExpectExplorerOnUserFolder();
    // ... and the finished rows leave the list (32897), which then hides.
    ASSERT_TRUE(realinput::RightClickControl(downloads, FirstRow(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kDownloadMenuRows, kRemoveFinishedRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return !Visible(downloads); }, 10000)) << program_->Describe();
    EXPECT_EQ(DownloadedBook(userFolder), first) << "the book stays downloaded";

    // The second book runs. Away from its row: the list's own menu; the reading view (32843).
    relay_->Hold("/client/book");
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kSecondCover, kBookMenuRows, kDownloadRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return relay_->Held() == 1 && Visible(downloads); }, 30000))
        << relay_->Describe() << program_->Describe();
    int second = 0;
    ASSERT_TRUE(e2e::WaitFor([&] { return (second = PartialBook(userFolder)) != 0; }, 10000));
    ASSERT_NE(second, first);
    ASSERT_TRUE(realinput::RightClickControl(downloads, BelowRows(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kDownloadListMenuRows, kListReadingViewRow));
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(pageBox()) && !Visible(view); }, 10000))
        << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(downloads); }, 10000)) << program_->Describe();

    // On its row, while it runs: delete (32891); the question answered with OK by a click. The
    // running transfer ends, its partial file and its row go.
    ASSERT_TRUE(realinput::RightClickControl(downloads, FirstRow(downloads)))
        << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kDownloadMenuRows, kDeleteRow));
    HWND question = WaitMessageBox(10000);
    ASSERT_NE(question, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(question, 1));
    EXPECT_TRUE(e2e::WaitFor([&] { return !Visible(downloads); }, 20000)) << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return relay_->Held() == 0; }, 20000)) << relay_->Describe();
    EXPECT_EQ(PartialBook(userFolder), 0);
    EXPECT_EQ(DownloadedBook(userFolder), first);
    relay_->Release();
}

// The upload page: menu 8 from its button and its items, and the menus of the upload queue and
// of the finished uploads on their rows, each item by a click.
TEST_F(RoadTest, TheUploadPagesMenusReachTheirCommands) {
    // One document waiting in the queue and one sent, as a former run left them.
    const std::wstring userFolder = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    ASSERT_TRUE(::CreateDirectoryW((folder_->Path() + L"shelf").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(userFolder.c_str(), nullptr));
    const std::wstring document = logFolder_ / L"report.pdf";
    ASSERT_TRUE(testsupport::WriteBytes(document, "%PDF-1.4\n%%EOF\n"));
    const std::string path = Narrow(document);
    ASSERT_TRUE(testsupport::WriteBytes(
        userFolder + L"shelf.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Tomelo name=\"Tomelovuvo\"><body bgm=\"0xffffff\"/><book last=\"0\"/><upload>"
        "<book name=\"report.pdf\" status=\"0\" size=\"15 B\" cate=\"111\" category=\"Novels\" "
        "share=\"1\" path=\"" +
            path +
            "\" time=\"2024-05-01 10:00:00\"/>"
            "<book name=\"sent.pdf\" status=\"1\" size=\"2 KB\" category=\"Novels\" share=\"0\" "
            "path=\"C:\\sent.pdf\" time=\"2024-04-01 09:00:00\"/>"
            "</upload></Tomelo>\n"));
    ASSERT_NO_FATAL_FAILURE(Start());
    // The lists are made at the first visit of their tab.
    HWND queue = nullptr;
    HWND finished = nullptr;
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabUploads))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            queue = Child(kUploadQueueId);
            finished = Child(kFinishedUploadsId);
            return Visible(queue) && Visible(finished);
        },
        10000))
        << program_->Describe();
    ASSERT_EQ(Query(queue, LVM_GETITEMCOUNT), 1);
    ASSERT_EQ(Query(finished, LVM_GETITEMCOUNT), 1);

    // Menu 8: add a document (32937) opens the platform's file chooser, cancelled by a click;
    // the upload help (32808) opens the help page.
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuUpload, 2, 0));
    HWND chooser = program_->WaitWindow([this](HWND w) {
        return w != window_ && e2e::ClassName(w) == L"#32770" &&
               e2e::WindowText(w) != kProgramTitle && ::GetDlgItem(w, IDCANCEL) != nullptr;
    });
    ASSERT_NE(chooser, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(chooser, IDCANCEL));
    EXPECT_EQ(Query(queue, LVM_GETITEMCOUNT), 1) << "nothing added";
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuUpload, 2, 1));
    EXPECT_EQ(WaitBrowser(1), relay_->Url() + "/help/zaduzereziz.html");

    // Menu 9 on the waiting document: start it, start all, stop all, delete, clear; delete
    // (32942) takes it off the queue once the question is answered with yes.
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(queue, FirstRow(queue), 5, 3));
    HWND question = WaitMessageBox(10000);
    ASSERT_NE(question, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(question, 1));
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(queue, LVM_GETITEMCOUNT) == 0; }, 10000));
    // Menu 10 on the sent one: delete the record (32944), clear all.
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(finished, FirstRow(finished), 2, 0));
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(finished, LVM_GETITEMCOUNT) == 0; }, 10000));
}

// The window's caption, header and tray icon by real input, and a second start of the program:
// the minimise button hides the window to the tray, a second start or the tray icon bring it
// back, the system menu's About, the logo and the account name open their pages, the header band
// moves the window, a double click on the caption maximises and restores it.
TEST_F(RoadTest, TheCaptionHeaderTrayAndASecondStartReachTheWindowsCommands) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string service = relay_->Url();
    const RECT maximized = MaximizedRect();

    // The logo: the service's address (the shell hands it on with its root path); the account
    // name: the account's home page.
    ASSERT_TRUE(realinput::ClickControl(window_, POINT{40, 10})) << realinput::LastError();
    EXPECT_EQ(WaitBrowser(1), service + "/");
    ASSERT_TRUE(realinput::ClickControl(window_, POINT{120, 110})) << realinput::LastError();
    std::string home = service;
    home.append("/user/home.html/")
        .append(Base64(std::string("TomeloID").append(Narrow(e2e::ProfileValue(L"Id")))));
    EXPECT_EQ(WaitBrowser(2), home);

    // A press on the header band away from its controls, a drag, a release: the window moves.
    POINT band{0, 27};
    for (int x = 200; x < 500 && band.x == 0; x += 5) {
        if (::ChildWindowFromPointEx(window_, POINT{x, band.y}, CWP_SKIPINVISIBLE) == window_) {
            band.x = x;
        }
    }
    ASSERT_NE(band.x, 0) << "a free place on the band";
    const RECT before = WindowRect(window_);
    POINT press = band;
    ::ClientToScreen(window_, &press);
    const auto at = [](LONG x, LONG y) {
        return std::vector<std::string>{"mousemove", std::to_string(x), std::to_string(y)};
    };
    ASSERT_TRUE(realinput::Xdotool(at(press.x, press.y))) << realinput::LastError();
    ASSERT_TRUE(realinput::Xdotool({"mousedown", "1"})) << realinput::LastError();
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(realinput::Xdotool(at(press.x + 25 * step, press.y + 15 * step)))
            << realinput::LastError();
        ::Sleep(50);
    }
    ASSERT_TRUE(realinput::Xdotool({"mouseup", "1"})) << realinput::LastError();
    RECT moved = before;
    ::OffsetRect(&moved, 100, 60);
    EXPECT_TRUE(e2e::WaitFor([&] { return SameRect(WindowRect(window_), moved); }, 10000))
        << RectText(before) << " -> " << RectText(WindowRect(window_));
    moved = WindowRect(window_);

    // The system menu, opened by a click on the caption's left corner (left of the logo). Its
    // items that light up under the pointer, the ones the platform enables: move, close, About
    // and Wine's own About (restore, size, minimise and maximise are greyed: the frame has no
    // such boxes); About (16).
    ASSERT_TRUE(realinput::ClickControl(window_, POINT{5, 10})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(4, 2));
    HWND about = program_->WaitWindowTitled(L"About Tomelo", 10000);
    ASSERT_NE(about, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(about, IDOK));

    // The minimise button (1000): the window leaves the screen for the tray, not minimised.
    auto hide = [&] {
        ASSERT_TRUE(realinput::ClickControl(Child(CxSizeDlg::kMinimizeId)))
            << realinput::LastError();
        ASSERT_TRUE(e2e::WaitFor([&] { return !::IsWindowVisible(window_); }, 10000));
        EXPECT_FALSE(::IsIconic(window_));
        EXPECT_TRUE(program_->Running());
    };
    // A second start without an argument ends at once and brings the window up maximised.
    auto secondStart = [&](const char* what) {
        SCOPED_TRACE(what);
        Program second(*folder_);
        DWORD code = 1;
        EXPECT_TRUE(second.WaitExit(30000, &code)) << "the second copy ends";
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                return ::IsWindowVisible(window_) && !::IsIconic(window_) &&
                       SameRect(WindowRect(window_), maximized);
            },
            20000))
            << RectText(WindowRect(window_)) << " not " << RectText(maximized);
    };
    ASSERT_NO_FATAL_FAILURE(hide());
    secondStart("hidden while restored");

    // A double click on the caption restores the window to where it was, another maximises it.
    ASSERT_TRUE(realinput::DoubleClickControl(window_, POINT{400, 10})) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return SameRect(WindowRect(window_), moved); }, 10000))
        << RectText(WindowRect(window_)) << " not " << RectText(moved);
    ASSERT_TRUE(realinput::DoubleClickControl(window_, POINT{400, 10})) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return SameRect(WindowRect(window_), maximized); }, 10000))
        << RectText(WindowRect(window_)) << " not " << RectText(maximized);

    // Hidden while maximised: the tray icon's click shows it again (as it was), and so does a
    // second start.
    ASSERT_NO_FATAL_FAILURE(hide());
    EXPECT_TRUE(ClickTrayIcon([&] { return ::IsWindowVisible(window_) != FALSE; }))
        << "no tray icon brought the window up: " << realinput::LastError() << AllWindows();
    EXPECT_TRUE(SameRect(WindowRect(window_), maximized)) << RectText(WindowRect(window_));
    ASSERT_NO_FATAL_FAILURE(hide());
    secondStart("hidden while maximised");

    // Minimised by the platform (what the shell does for "show the desktop"; the window's own
    // controls and its system menu never minimise it): a second start brings it up maximised.
    ASSERT_TRUE(realinput::DoubleClickControl(window_, POINT{400, 10})) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return SameRect(WindowRect(window_), moved); }, 10000));
    ::ShowWindowAsync(window_, SW_MINIMIZE);
    ASSERT_TRUE(e2e::WaitFor([&] { return ::IsIconic(window_) != FALSE; }, 10000));
    secondStart("minimised");

    // Maximised, the system menu's Restore (now enabled, and move greyed): the window returns to
    // where it was; hidden then, a second start maximises it again.
    ASSERT_TRUE(realinput::ClickControl(window_, POINT{5, 10})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(4, 0));
    EXPECT_TRUE(e2e::WaitFor([&] { return SameRect(WindowRect(window_), moved); }, 10000))
        << RectText(WindowRect(window_)) << " not " << RectText(moved);
    ASSERT_NO_FATAL_FAILURE(hide());
    secondStart("restored by the system menu");

    // The tray menu (about, help, exit) and its help (32808).
    ASSERT_NO_FATAL_FAILURE(OpenTrayMenu());
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(3, 1));
    EXPECT_EQ(WaitBrowser(3), service + "/help/zaduzereziz.html");
}

// A close asked for again while the first one waits for a running download (the caption's close
// button clicked twice, then the tray menu's Exit): the closing steps run once, with one exit
// synchronisation, and the program ends.
TEST_F(RoadTest, AClosingAskedForAgainWhileItWaitsForADownloadRunsOnce) {
    // The download's reply stops after its first bytes; the wait ends when the program's receive
    // gives up on it.
    constexpr int kReceiveSeconds = 8;
    folder_->SetReceiveTimeout(kReceiveSeconds);
    e2e::TurnGuideOff();
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND view = Child(shelf::kShelfViewId);
    ASSERT_NO_FATAL_FAILURE(ChooseFromButton(ids::cmd::MenuMain, kMainMenuRows, kSyncShelfRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
        << program_->Describe();
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();
    relay_->Hold("/client/book");
    ASSERT_NO_FATAL_FAILURE(ChooseFromContext(view, kFirstCover, kBookMenuRows, kDownloadRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return relay_->Held() == 1; }, 30000)) << relay_->Describe();
    const int shelves = relay_->Count("/client/bookshelf");

    // The close: it waits for the download, the window still up.
    const DWORD start = ::GetTickCount();
    HWND close = Child(CxSizeDlg::kCloseId);
    ASSERT_TRUE(realinput::ClickControl(close)) << realinput::LastError();
    ::Sleep(500);
    EXPECT_TRUE(Visible(window_)) << "the first close waits for the download";
    // Again, and the tray menu's Exit.
    ASSERT_TRUE(realinput::ClickControl(close)) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(OpenTrayMenu());
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(3, 2));
    EXPECT_EQ(relay_->Held(), 1) << "all of it while the first close waited";
    EXPECT_LT(::GetTickCount() - start, static_cast<DWORD>(kReceiveSeconds * 1000));

    // The download gives up, the window hides, one synchronisation, the end.
    DWORD code = 1;
    ASSERT_TRUE(program_->WaitExit(60000, &code)) << program_->Describe();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(relay_->Count("/client/bookshelf"), shelves + 1) << relay_->Describe();
}
