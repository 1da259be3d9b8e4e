// The reading road through the real tomelo.exe against tomelo-service: the shelf synchronised,
// a book downloaded from the shelf view and opened, pages turned by the buttons, the keys and the
// contents tree, the zoom changed; the next start shows the book at the stored page and zoom.
// And the ends of a run: the exit synchronisation, skipped without a network adapter and cut
// short by the watchdog when the service never answers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ids.h"
#include "main_e2e_support.h"
#include "net_support_server.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "support.h"

namespace {

using e2e::Query;

using e2e::Program;
using e2e::ProgramFolder;

constexpr const wchar_t* kReader = L"reader";
constexpr const wchar_t* kReaderPassword = L"reader-pass-1";

// The main window once its start-up is over.
HWND WaitMainWindow(const Program& program) {
    HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
    return window != nullptr && e2e::WaitStarted(window) ? window : nullptr;
}

// The program's own message box over the main window (it has no tab buttons).
HWND WaitMessageBox(const Program& program, HWND window) {
    return program.WaitWindow([window](HWND w) {
        return w != window && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
               ::GetDlgItem(w, 1) != nullptr && e2e::WindowText(w) == e2e::WindowText(window);
    });
}

std::wstring PageBoxText(HWND window) {
    return e2e::WindowText(::GetDlgItem(window, ids::ctl::PageBox));
}

// The book files of the user folder: "<id>.tomelo" without a partial file beside it.
std::wstring DownloadedBook(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::wstring name = data.cFileName;
    ::FindClose(find);
    const std::wstring stem = name.substr(0, name.size() - 7);
    return testsupport::PathExists(userFolder + stem + L".~tomelo") ? std::wstring() : stem;
}

}  // namespace

TEST(ProgramReadingTest, DownloadOpenTurnPagesZoomAndComeBackAtTheStoredPageAndZoom) {
    const testsupport::RunningService& service = testsupport::Service();
    ASSERT_FALSE(service.url.empty()) << service.problem;
    e2e::ResetProfile();
    ProgramFolder folder(service.url);
    ASSERT_TRUE(e2e::SignInProfile(folder, service.url, kReader, kReaderPassword));
    e2e::TurnGuideOff();
    const std::wstring id = e2e::ProfileValue(L"Id");
    const std::wstring userFolder = folder.UserFolder(id);

    std::wstring book;
    int zoom = 0;
    int page = 0;
    {
        Program program(folder);
        HWND window = WaitMainWindow(program);
        ASSERT_NE(window, nullptr) << program.Describe();
        HWND view = ::GetDlgItem(window, shelf::kShelfViewId);
        ASSERT_NE(view, nullptr);

        // The account's shelf comes from the service.
        e2e::Command(window, ids::cmd::SyncShelf);
        ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
            << program.Describe();
        ASSERT_TRUE(e2e::WaitFor([&] { return ::IsWindowEnabled(window) != FALSE; }))
            << "the wait dialog closes: " << program.Describe();
        e2e::SaveShot(window, L"main_shelf_grid");

        // A click on a cover not downloaded yet offers the download; yes starts it.
        e2e::ClickAt(view, POINT{65, 90});
        HWND ask = WaitMessageBox(program, window);
        ASSERT_NE(ask, nullptr) << program.Describe();
        e2e::SaveShot(ask, L"main_download_question");
        e2e::Press(ask, 1);
        ASSERT_TRUE(
            e2e::WaitFor([&] { return !(book = DownloadedBook(userFolder)).empty(); }, 60000))
            << "the book arrives in the user folder";
        HWND downloads = ::GetDlgItem(window, shelf::kDownloadListId);
        ASSERT_NE(downloads, nullptr);
        EXPECT_TRUE(::IsWindowVisible(downloads)) << "the download list shows its row";
        EXPECT_EQ(Query(downloads, LVM_GETITEMCOUNT), 1);
        e2e::SaveShot(window, L"main_shelf_downloaded");

        // A click on the downloaded book opens it in the reading view.
        ASSERT_TRUE(e2e::WaitFor([&] {
            e2e::ClickAt(view, POINT{65, 90});
            return e2e::WaitFor([&] { return !PageBoxText(window).empty(); }, 3000);
        }));
        EXPECT_EQ(PageBoxText(window), L"1");
        HWND pageView = e2e::FindChild(window, L"RichEdit20W");
        ASSERT_NE(pageView, nullptr) << program.Describe();

        // Turning pages: the buttons, the keys of the page view, the contents tree.
        e2e::Command(window, ids::cmd::PageNext);
        EXPECT_TRUE(e2e::WaitFor([&] { return PageBoxText(window) == L"2"; }, 10000));
        e2e::Key(pageView, VK_NEXT);
        EXPECT_TRUE(e2e::WaitFor([&] { return PageBoxText(window) == L"3"; }, 10000));
        e2e::Command(window, ids::cmd::PagePrevious);
        EXPECT_TRUE(e2e::WaitFor([&] { return PageBoxText(window) == L"2"; }, 10000));
        HWND tree = e2e::FindChild(window, WC_TREEVIEWW);
        ASSERT_NE(tree, nullptr) << program.Describe();
        const LRESULT entries = Query(tree, TVM_GETCOUNT);
        EXPECT_GE(entries, 3) << "a chapter an entry at least";
        // The last visible entry of the tree (rows of about 18 pixels) leads past page 2.
        LRESULT rows = 0;  // the rows shown: collapsed chapters hide their sections
        for (LRESULT item = Query(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0);
             item != 0 && rows < Query(tree, TVM_GETVISIBLECOUNT);
             item = Query(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, item)) {
            ++rows;
        }
        e2e::ClickAt(tree, POINT{40, static_cast<int>(rows - 1) * 18 + 9});
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                const std::wstring shown = PageBoxText(window);
                return !shown.empty() && std::stoi(shown) > 2;
            },
            10000))
            << "the contents tree turns the page";
        page = std::stoi(PageBoxText(window));
        e2e::Command(window, ids::cmd::ZoomIn);
        e2e::Command(window, ids::cmd::ZoomIn);
        ASSERT_TRUE(e2e::WaitFor([&] {
            Query(window, WM_NULL);
            return true;
        }));
        e2e::SaveShot(window, L"main_reading_view");

        e2e::Command(window, ids::cmd::CloseWindow);
        ASSERT_TRUE(program.WaitExit(60000));
        const std::wstring shelf = userFolder + L"shelf.xml";
        EXPECT_EQ(e2e::ShelfEntryAttribute(shelf, book, "lastreadpage"), std::to_string(page));
        const std::string stored = e2e::ShelfEntryAttribute(shelf, book, "zoom");
        ASSERT_FALSE(stored.empty()) << "the zoom is stored with the book";
        zoom = std::stoi(stored);
    }

    // The next start, in Chinese: the last book is open at its page, without the wizard.
    folder.SetLanguage(L"Chinese.xml");
    Program again(folder);
    HWND window = WaitMainWindow(again);
    ASSERT_NE(window, nullptr) << again.Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return PageBoxText(window) == std::to_wstring(page); }))
        << "the stored page";
    e2e::SaveShot(window, L"main_shelf_grid_chinese");
    e2e::Command(window, ids::cmd::ToggleReadingView);
    e2e::SaveShot(window, L"main_reading_view_chinese");
    e2e::Command(window, ids::cmd::SelectTable);
    e2e::Command(window, ids::cmd::ToggleReadingView);
    e2e::SaveShot(window, L"main_shelf_table_chinese");
    e2e::Command(window, ids::cmd::CloseWindow);
    ASSERT_TRUE(again.WaitExit(60000));
    EXPECT_EQ(e2e::ShelfEntryAttribute(userFolder + L"shelf.xml", book, "zoom"),
              std::to_string(zoom))
        << "the zoom stays as stored";
}

TEST(ProgramReadingTest, TheExitSynchronisationIsSkippedWithoutAnAdapterAndCutShortByTheWatchdog) {
    e2e::ResetProfile();
    e2e::SetProfileValue(L"Id", L"79");
    e2e::SetProfileValue(L"Name", L"demo");
    struct Case {
        const char* what;
        bool adapter;
    };
    for (const Case& c : {Case{"no adapter", false}, Case{"a service that never answers", true}}) {
        SCOPED_TRACE(c.what);
        // A service that accepts the connection and never answers.
        testsupport::ScriptedServer silent("", testsupport::ScriptedServer::After::Hold);
        ProgramFolder folder(silent.Url(""));
        ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", c.adapter ? nullptr : L"1");
        Program program(folder);
        ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", nullptr);
        HWND window = WaitMainWindow(program);
        ASSERT_NE(window, nullptr) << program.Describe();
        const DWORD start = ::GetTickCount();
        e2e::Command(window, ids::cmd::CloseWindow);
        DWORD code = 1;
        ASSERT_TRUE(program.WaitExit(40000, &code));
        const DWORD took = ::GetTickCount() - start;
        EXPECT_EQ(code, 0u);
        if (c.adapter) {
            EXPECT_TRUE(silent.Connected()) << "the exit synchronisation was tried";
            EXPECT_GE(took, 5000u) << "the watchdog's seventh tick ends it";
            EXPECT_LE(took, 20000u);
        } else {
            // A synchronisation with this service would last until the watchdog's end.
            EXPECT_LE(took, 5000u) << "no synchronisation without an adapter";
        }
    }
}

namespace {

// A main window of another copy of the program than the given process (a restarted copy).
HWND WaitOtherMainWindow(DWORD notPid, DWORD milliseconds = 60000) {
    HWND found = nullptr;
    e2e::WaitFor(
        [&] {
            struct Search {
                DWORD notPid;
                HWND found = nullptr;
            } search{notPid};
            ::EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(data);
                    DWORD owner = 0;
                    ::GetWindowThreadProcessId(window, &owner);
                    if (owner != s->notPid && ::IsWindowVisible(window) &&
                        ::GetDlgItem(window, ids::cmd::TabShelf) != nullptr &&
                        ::GetPropW(window, L"TomeloStarted") != nullptr) {
                        s->found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            found = search.found;
            return found != nullptr;
        },
        milliseconds);
    return found;
}

// Chooses a language of menu 0 by the keyboard: the languages are its last items, sorted by
// their names ("English" before "中文"); stepsUp 0 takes the last one.
bool ChooseLanguage(HWND window, DWORD pid, int stepsUp) {
    e2e::Command(window, ids::cmd::MenuMain);
    HWND menu = nullptr;
    if (!e2e::WaitFor(
            [&] {
                menu = ::FindWindowW(L"#32768", nullptr);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(menu, &owner);
                return menu != nullptr && owner == pid && ::IsWindowVisible(menu);
            },
            10000)) {
        return false;
    }
    e2e::Key(menu, VK_END);
    for (int i = 0; i < stepsUp; ++i) {
        e2e::Key(menu, VK_UP);
    }
    e2e::Key(menu, VK_RETURN);
    return true;
}

}  // namespace

TEST(ProgramReadingTest, TheLanguageSwitchRestartsInTheChosenLanguageAndBack) {
    e2e::ResetProfile();
    e2e::SetProfileValue(L"Id", L"81");
    e2e::SetProfileValue(L"Name", L"demo");
    testsupport::ScriptedServer silent("", testsupport::ScriptedServer::After::Hold);
    ProgramFolder folder(silent.Url(""));
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", L"1");
    Program program(folder);
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", nullptr);
    HWND window = WaitMainWindow(program);
    ASSERT_NE(window, nullptr) << program.Describe();
    const std::wstring english = e2e::WindowText(window);

    // English to Chinese: the question, OK, and a new copy in Chinese.
    ASSERT_TRUE(ChooseLanguage(window, program.Pid(), 0)) << program.Describe();
    HWND ask = WaitMessageBox(program, window);
    ASSERT_NE(ask, nullptr) << program.Describe();
    e2e::SaveShot(ask, L"main_language_question");
    e2e::Press(ask, 1);
    ASSERT_TRUE(program.WaitExit(60000)) << "the copy in the old language ends";
    HWND chinese = WaitOtherMainWindow(program.Pid());
    ASSERT_NE(chinese, nullptr) << "the copy in the new language starts";
    EXPECT_NE(e2e::WindowText(chinese), english);
    EXPECT_NE(testsupport::ReadBytes(folder / L"tomelo.xml").find("Chinese.xml"),
              std::string::npos);
    e2e::SaveShot(chinese, L"main_window_chinese");

    // And back: English is the item above Chinese.
    DWORD chinesePid = 0;
    ::GetWindowThreadProcessId(chinese, &chinesePid);
    ASSERT_TRUE(ChooseLanguage(chinese, chinesePid, 1));
    HWND back = nullptr;
    ASSERT_TRUE(e2e::WaitFor([&] {
        back = nullptr;
        for (HWND w = ::GetWindow(::GetDesktopWindow(), GW_CHILD); w != nullptr;
             w = ::GetWindow(w, GW_HWNDNEXT)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            if (owner == chinesePid && w != chinese && ::IsWindowVisible(w) &&
                ::GetDlgItem(w, 1) != nullptr) {
                back = w;
            }
        }
        return back != nullptr;
    }));
    e2e::Press(back, 1);
    HWND again = WaitOtherMainWindow(chinesePid);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(e2e::WindowText(again), english);
    EXPECT_NE(testsupport::ReadBytes(folder / L"tomelo.xml").find("English.xml"),
              std::string::npos);
    DWORD lastPid = 0;
    ::GetWindowThreadProcessId(again, &lastPid);
    e2e::Command(again, ids::cmd::CloseWindow);
    HANDLE last = ::OpenProcess(SYNCHRONIZE, FALSE, lastPid);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(::WaitForSingleObject(last, 60000), WAIT_OBJECT_0);
    ::CloseHandle(last);
}

TEST(ProgramReadingTest, ClosingWaitsForARunningDownloadAndKeepsItsPartialFile) {
    const testsupport::RunningService& service = testsupport::Service();
    ASSERT_FALSE(service.url.empty()) << service.problem;
    e2e::ResetProfile();
    ProgramFolder folder(service.url);
    ASSERT_TRUE(e2e::SignInProfile(folder, service.url, kReader, kReaderPassword));
    e2e::TurnGuideOff();
    const std::wstring userFolder = folder.UserFolder(e2e::ProfileValue(L"Id"));
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", L"1");
    {
        // The shelf cached by a first run.
        Program first(folder);
        HWND window = WaitMainWindow(first);
        ASSERT_NE(window, nullptr);
        e2e::Command(window, ids::cmd::SyncShelf);
        ASSERT_TRUE(e2e::WaitFor([&] {
            return testsupport::PathExists(userFolder + L"shelf.res") && ::IsWindowEnabled(window);
        }));
        e2e::Command(window, ids::cmd::CloseWindow);
        ASSERT_TRUE(first.WaitExit(60000));
    }
    // A service that sends the start of a book and then nothing: the download stays running
    // until its receive time-out (three seconds here).
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000003\r\n\r\n305";
    reply.append(4000, 'x');
    testsupport::ScriptedServer stalling(reply, testsupport::ScriptedServer::After::Hold);
    folder.SetServiceAddress(stalling.Url(""));
    folder.SetReceiveTimeout(3);
    Program program(folder);
    ::SetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", nullptr);
    HWND window = WaitMainWindow(program);
    ASSERT_NE(window, nullptr) << program.Describe();
    HWND view = ::GetDlgItem(window, shelf::kShelfViewId);
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }));
    e2e::ClickAt(view, POINT{65, 90});
    HWND ask = WaitMessageBox(program, window);
    ASSERT_NE(ask, nullptr) << program.Describe();
    e2e::Press(ask, 1);
    std::wstring partial;
    ASSERT_TRUE(e2e::WaitFor([&] {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((userFolder + L"*.~tomelo").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            return false;
        }
        ::FindClose(find);
        partial = userFolder + data.cFileName;
        return data.nFileSizeLow > 0;
    })) << "the download has begun";

    const DWORD start = ::GetTickCount();
    e2e::Command(window, ids::cmd::CloseWindow);
    // The window waits for the download (its worker ends when the receive times out); a message
    // about the cut download may come up and is answered.
    DWORD code = 1;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            for (HWND w : program.Windows()) {
                if (w != window && ::GetDlgItem(w, 1) != nullptr &&
                    ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr) {
                    e2e::Press(w, 1);
                }
            }
            return program.WaitExit(0, &code);
        },
        60000))
        << program.Describe();
    const DWORD took = ::GetTickCount() - start;
    EXPECT_EQ(code, 0u);
    EXPECT_GE(took, 1000u) << "closing waited for the download";
    EXPECT_TRUE(testsupport::PathExists(partial)) << "the partial download stays for a resume";
}
