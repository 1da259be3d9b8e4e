// A hostile book through the real tomelo.exe against tomelo-service: a page that names a program
// as a link would is clicked through the X display (xdotool, as a user's mouse) and starts
// nothing; a page whose picture is wider than the text column shows it whole; a page with a
// picture bomb (12000 x 12000 pixels declared in 140 KB) shows at once, the bomb left out.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <tlhelp32.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "ids.h"
#include "main_e2e_support.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "shell/text.h"
#include "support.h"

namespace {

using e2e::Query;

using e2e::Program;
using e2e::ProgramFolder;

// Whether the window's thread answers within the time (a window frozen by a decode does not).
bool Answers(HWND window, UINT milliseconds) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, milliseconds, &result) !=
           0;
}

std::wstring PageBoxText(HWND window) {
    return e2e::WindowText(::GetDlgItem(window, ids::ctl::PageBox));
}

// The text of another process's rich edit, its paragraphs ending in CR alone as the control
// counts its characters (WM_GETTEXT ends them in CR LF).
std::wstring PageText(HWND page) {
    const LRESULT length = Query(page, WM_GETTEXTLENGTH);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(page, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) {
        text.erase(at + 1, 1);
    }
    return text;
}

// The page view: the rich edit whose control id is 0.
HWND PageView(HWND window) {
    struct Search {
        HWND found = nullptr;
    } search;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            if (e2e::ClassName(child) == L"RichEdit20W" &&
                ::GetDlgCtrlID(child) == ids::ctl::PageView) {
                reinterpret_cast<Search*>(data)->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The image names of the running Windows processes, by process id.
std::map<DWORD, std::wstring> Processes() {
    std::map<DWORD, std::wstring> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        found[entry.th32ProcessID] = entry.szExeFile;
    }
    ::CloseHandle(snapshot);
    return found;
}

// Moves the pointer of the X display to the screen point and clicks the left button, as a
// user's mouse does (xdotool, a program of the host started from here).
bool ClickOnScreen(POINT screen) {
    using DosName = wchar_t*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* tool = dosName != nullptr ? dosName("/usr/bin/xdotool") : nullptr;
    if (tool == nullptr) {
        ADD_FAILURE() << "no xdotool (Debian package xdotool) or not under Wine";
        return false;
    }
    std::wstring command = L"\"" + std::wstring(tool) + L"\" mousemove " +
                           std::to_wstring(screen.x) + L" " + std::to_wstring(screen.y) +
                           L" click 1";
    ::HeapFree(::GetProcessHeap(), 0, tool);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << "xdotool did not start: " << ::GetLastError();
        return false;
    }
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
    return true;
}

// Turns to the next page and measures until the page view shows a text of it and the window
// answers again.
DWORD NextPageTimed(HWND window, HWND page, const std::wstring& text) {
    const DWORD start = ::GetTickCount();
    e2e::Command(window, ids::cmd::PageNext);
    e2e::WaitFor(
        [&] { return Answers(window, 120000) && PageText(page).find(text) != std::wstring::npos; },
        180000);
    return ::GetTickCount() - start;
}

// The book file of the user folder, once it is whole (no partial file beside it).
bool BookDownloaded(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::wstring name = data.cFileName;
    ::FindClose(find);
    return !testsupport::PathExists(userFolder + name.substr(0, name.size() - 7) + L".~tomelo");
}

TEST(ProgramHostileBookTest, ALinkStartsNothingAWidePictureShowsWholeABombIsLeftOut) {
    const testsupport::RunningService& service = testsupport::Service();
    ASSERT_FALSE(service.url.empty()) << service.problem;
    e2e::ResetProfile();
    ProgramFolder folder(service.url);
    ASSERT_TRUE(e2e::SignInProfile(folder, service.url, L"hostile", L"hostile-pass-1"));
    e2e::TurnGuideOff();
    Program program(folder);
    HWND window = program.WaitWindowWithChild(ids::cmd::TabShelf, 60000);
    ASSERT_TRUE(window != nullptr && e2e::WaitStarted(window)) << program.Describe();
    HWND view = ::GetDlgItem(window, shelf::kShelfViewId);
    ASSERT_NE(view, nullptr);

    // The book comes from the service, is downloaded and opened.
    e2e::Command(window, ids::cmd::SyncShelf);
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 1; }, 60000))
        << program.Describe();
    ASSERT_TRUE(e2e::WaitFor([&] { return ::IsWindowEnabled(window) != FALSE; }));
    e2e::ClickAt(view, POINT{65, 90});
    HWND ask = program.WaitWindow([window](HWND w) {
        return w != window && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
               ::GetDlgItem(w, 1) != nullptr;
    });
    ASSERT_NE(ask, nullptr) << program.Describe();
    e2e::Press(ask, 1);
    ASSERT_TRUE(e2e::WaitFor(
        [&] { return BookDownloaded(folder.UserFolder(e2e::ProfileValue(L"Id"))); }, 60000))
        << "the book arrives in the user folder";
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            e2e::ClickAt(view, POINT{65, 90});
            return e2e::WaitFor([&] { return PageBoxText(window) == L"1"; }, 3000);
        },
        90000))
        << program.Describe();
    HWND page = PageView(window);
    ASSERT_NE(page, nullptr) << program.Describe();

    // Page 1: the text that names a program, clicked where the program shows it.
    const std::wstring link = L"file:///C:/windows/notepad.exe";
    ASSERT_TRUE(e2e::WaitFor([&] { return PageText(page).find(link) != std::wstring::npos; }))
        << WideToUtf8(PageText(page).c_str());
    const size_t at = PageText(page).find(link) + 12;
    Query(page, EM_SETSEL, 0, 0);
    const LRESULT point = Query(page, EM_POSFROMCHAR, at, 0);
    POINT screen{static_cast<short>(LOWORD(point)) + 2, static_cast<short>(HIWORD(point)) + 6};
    ::ClientToScreen(page, &screen);
    const std::map<DWORD, std::wstring> before = Processes();
    e2e::SaveShot(window, L"hostile_link_page");
    ASSERT_TRUE(ClickOnScreen(screen));
    // The click lands: the caret moves into the text.
    RECT placed{};
    ::GetWindowRect(page, &placed);
    EXPECT_TRUE(e2e::WaitFor([&] { return LOWORD(Query(page, EM_GETSEL)) != 0; }, 10000))
        << "the click did not reach the page at " << screen.x << "," << screen.y << " (character "
        << at << " at " << LOWORD(point) << "," << HIWORD(point) << " of the page view at "
        << placed.left << "," << placed.top << ")";
    const DWORD caret = LOWORD(Query(page, EM_GETSEL));
    EXPECT_NEAR(static_cast<double>(caret), static_cast<double>(at), 3.0);
    // Whatever a link would have started has had time to start.
    ::Sleep(3000);
    std::string started;
    for (const auto& [pid, name] : Processes()) {
        if (before.count(pid) == 0) started += WideToUtf8(name.c_str()) + " ";
    }
    EXPECT_TRUE(started.empty()) << "started by the click: " << started;
    EXPECT_TRUE(program.Running());

    // Page 2: the wide picture, whole (the picture is looked at in the shot).
    const DWORD plain = NextPageTimed(window, page, L"wider than the text column");
    ::Sleep(300);
    e2e::SaveShot(window, L"hostile_wide_picture");

    // Page 3: the bomb. The page shows, and the window answers, about as fast as the plain one.
    const DWORD bomb = NextPageTimed(window, page, L"declares 12000 x 12000");
    std::printf("page with a wide picture: %lu ms, page with a picture bomb: %lu ms (ratio %.1f)\n",
                static_cast<unsigned long>(plain), static_cast<unsigned long>(bomb),
                static_cast<double>(bomb) / std::max<DWORD>(plain, 1));
    EXPECT_EQ(PageBoxText(window), L"3");
    EXPECT_LT(bomb, 10000u) << "the window froze on the picture bomb";
    EXPECT_NE(PageText(page).find(L"declares 12000 x 12000"), std::wstring::npos);
    e2e::SaveShot(window, L"hostile_bomb_page");

    e2e::Command(window, ids::cmd::CloseWindow);
    EXPECT_TRUE(program.WaitExit(60000)) << program.Describe();
    for (const auto& [pid, name] : Processes()) {
        if (before.count(pid) == 0 && ::lstrcmpiW(name.c_str(), L"notepad.exe") == 0) {
            HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
            if (process != nullptr) {
                ::TerminateProcess(process, 1);
                ::CloseHandle(process);
            }
        }
    }
}

}  // namespace
