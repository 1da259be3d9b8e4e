#include "real_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/handles.h"
#include "shell/text.h"
#include "support.h"
#include "ui/toolkit.h"

namespace realinput {

namespace {

thread_local std::string t_lastError;

// xdotool's time for one call (a typed text gets more, by its length).
constexpr DWORD kCallTimeout = 15000;
// How long a menu item under the pointer is given to light up before the place is taken for a
// separator.
constexpr DWORD kUnlitWait = 100;
// Past the double-click time, for the clock steps of the program's and our own time.
constexpr DWORD kDoubleClickMargin = 50;
// How long an open popup is given to be painted before its items are looked for.
constexpr DWORD kSettleWait = 1000;

bool Fail(std::string reason) {
    t_lastError = std::move(reason);
    return false;
}

bool Succeed() {
    t_lastError.clear();
    return true;
}

std::mutex& InputLock() {
    static std::mutex lock;
    return lock;
}

// Wine's own exports for the names of host files; both null off Wine.
struct WineNames {
    using UnixName = char*(CDECL*)(const wchar_t*);
    using DosName = wchar_t*(CDECL*)(const char*);
    UnixName unixName = nullptr;
    DosName dosName = nullptr;
};

const WineNames& Wine() {
    static const WineNames names = [] {
        WineNames n;
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        n.unixName = reinterpret_cast<WineNames::UnixName>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
        n.dosName = reinterpret_cast<WineNames::DosName>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
        return n;
    }();
    return names;
}

// The host path of a Windows path (empty when Wine cannot say); the returned buffer is Wine's,
// freed from the process heap.
std::string UnixPath(const std::wstring& path) {
    char* converted = Wine().unixName(path.c_str());
    std::string text = converted != nullptr ? converted : "";
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return text;
}

std::wstring DosPath(const char* path) {
    wchar_t* converted = Wine().dosName(path);
    std::wstring text = converted != nullptr ? converted : L"";
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return text;
}

// A word of a shell command in single quotes.
std::string ShellQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// An argument of a Windows command line as the C runtime (and Wine, for a host program) splits
// it: in quotes, a quote escaped, the backslashes before a quote doubled.
std::wstring CommandLineQuoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The files of one call in the temporary folder: its result (xdotool's exit status), its output
// and, for a typed text, the text. Removed when the call is over.
class CallFiles {
public:
    CallFiles() {
        wchar_t base[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, base);
        static LONG counter = 0;
        stem_ = std::wstring(base) + L"realinput-" + std::to_wstring(::GetCurrentProcessId()) +
                L"-" + std::to_wstring(::InterlockedIncrement(&counter));
    }
    CallFiles(const CallFiles&) = delete;
    CallFiles& operator=(const CallFiles&) = delete;
    ~CallFiles() {
        for (const wchar_t* suffix : {L".result", L".output", L".text"}) {
            ::DeleteFileW((stem_ + suffix).c_str());
        }
    }
    std::wstring Path(const wchar_t* suffix) const { return stem_ + suffix; }

private:
    std::wstring stem_;
};

// Runs xdotool with the arguments on the host and waits for it to end; its standard output in
// output. The caller holds the input lock.
bool RunXdotool(const std::vector<std::string>& arguments, DWORD timeout,
                std::string* output = nullptr) {
    const DWORD start = ::GetTickCount();
    if (Wine().unixName == nullptr || Wine().dosName == nullptr) {
        return Fail("not running under Wine (no wine_get_unix_file_name)");
    }
    CallFiles files;
    const std::string result = UnixPath(files.Path(L".result"));
    const std::string out = UnixPath(files.Path(L".output"));
    if (result.empty() || out.empty()) {
        return Fail("the temporary folder has no host path");
    }
    // The status goes to a file of its own, renamed into place, so that a half-written status
    // is never read.
    std::string script = "xdotool";
    for (const std::string& argument : arguments) {
        script.append(" ").append(ShellQuoted(argument));
    }
    const std::string part = result + ".part";
    script.append(" >").append(ShellQuoted(out)).append(" 2>&1 </dev/null; echo $? >");
    script.append(ShellQuoted(part)).append("; mv ").append(ShellQuoted(part)).append(" ");
    script.append(ShellQuoted(result));
    const std::wstring shell = DosPath("/bin/sh");
    if (shell.empty()) {
        return Fail("the host's /bin/sh has no Windows path");
    }
    std::wstring command =
        CommandLineQuoted(shell) + L" -c " + CommandLineQuoted(Utf8ToWide(script.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return Fail("the host shell did not start (error " + std::to_string(::GetLastError()) +
                    ")");
    }
    // A host program gives no handle that tells its end; what there is goes at once.
    tomelo::KernelHandle(process.hThread).Reset();
    tomelo::KernelHandle(process.hProcess).Reset();
    std::string status;
    while ((status = testsupport::ReadBytes(files.Path(L".result"))).empty()) {
        if (::GetTickCount() - start > timeout) {
            return Fail("xdotool did not end within " + std::to_string(timeout) + " ms: " + script);
        }
        ::Sleep(2);
    }
    const std::string printed = testsupport::ReadBytes(files.Path(L".output"));
    if (std::atoi(status.c_str()) != 0) {
        return Fail("xdotool failed (exit status " + status.substr(0, status.find('\n')) +
                    "): " + printed);
    }
    if (output != nullptr) {
        *output = printed;
    }
    return Succeed();
}

bool Run(const std::vector<std::string>& arguments, DWORD timeout = kCallTimeout,
         std::string* output = nullptr) {
    std::lock_guard<std::mutex> hold(InputLock());
    return RunXdotool(arguments, timeout, output);
}

std::vector<std::string> PointerTo(POINT screen) {
    // No --sync: the server takes the move before the events after it, and xdotool ends only
    // once the server has them all.
    return {"mousemove", std::to_string(screen.x), std::to_string(screen.y)};
}

// The screen point of a client point of the control, when a person could click the control
// there: the control is visible and WindowFromPoint gives it (or one of its children).
bool ControlPoint(HWND control, std::optional<POINT> offset, POINT* screen) {
    if (!::IsWindow(control)) {
        return Fail("no such window");
    }
    if (!::IsWindowVisible(control)) {
        return Fail("the control is hidden");
    }
    RECT client{};
    ::GetClientRect(control, &client);
    POINT point = offset.value_or(POINT{client.right / 2, client.bottom / 2});
    ::ClientToScreen(control, &point);
    HWND hit = ::WindowFromPoint(point);
    if (hit != control && !::IsChild(control, hit)) {
        wchar_t name[128] = {};
        ::GetClassNameW(hit, name, static_cast<int>(std::size(name)));
        return Fail("the control is covered at (" + std::to_string(point.x) + "," +
                    std::to_string(point.y) + ") by a window of class \"" + WideToUtf8(name) +
                    "\" (id " + std::to_string(::GetDlgCtrlID(hit)) + ")");
    }
    *screen = point;
    return true;
}

bool ClickControlWith(HWND control, std::optional<POINT> offset, Button button, int count) {
    POINT screen{};
    return ControlPoint(control, offset, &screen) && Click(screen, button, count);
}

// Key names and their modifiers: letters, digits, '_' and '+' only, so that nothing in them is
// read as an option of xdotool.
bool IsKeyName(const std::string& name) {
    if (name.empty() || name.front() == '-') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '+';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

const std::string& LastError() {
    return t_lastError;
}

bool Available() {
    static const std::string problem = [] {
        if (Wine().unixName == nullptr || Wine().dosName == nullptr) {
            return std::string("not running under Wine (no wine_get_unix_file_name)");
        }
        if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
            return std::string("no DISPLAY in the environment");
        }
        std::string output;
        if (!Run({"getmouselocation"}, kCallTimeout, &output)) {
            return LastError();
        }
        return std::string();
    }();
    return problem.empty() ? Succeed() : Fail(problem);
}

bool Xdotool(const std::vector<std::string>& arguments, std::string* output) {
    return Run(arguments, kCallTimeout, output);
}

bool MoveTo(POINT screen) {
    return Run(PointerTo(screen));
}

bool Click(POINT screen, Button button, int count) {
    if (count < 1) {
        return Fail("a click needs a count of at least 1");
    }
    std::lock_guard<std::mutex> hold(InputLock());
    // A click soon after another of the same button at about the same place would be taken for
    // the second half of a double click (an owner-drawn button then reports BN_DOUBLECLICKED, not
    // BN_CLICKED): it waits until the double-click time is over.
    static struct {
        Button button;
        POINT at;
        DWORD time;
        bool valid;
    } last{};
    const DWORD doubleClickTime = ::GetDoubleClickTime();
    const DWORD since = ::GetTickCount() - last.time;
    if (last.valid && last.button == button &&
        std::abs(last.at.x - screen.x) <= ::GetSystemMetrics(SM_CXDOUBLECLK) &&
        std::abs(last.at.y - screen.y) <= ::GetSystemMetrics(SM_CYDOUBLECLK) &&
        since < doubleClickTime + kDoubleClickMargin) {
        ::Sleep(doubleClickTime + kDoubleClickMargin - since);
    }
    std::vector<std::string> arguments = PointerTo(screen);
    // xdotool pauses the delay after the last click too: a click returns some 90 ms after the
    // button went up, about when a person would act next. Tests that look at the program right
    // after a click (is a dialog open?) rely on that moment.
    arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(count), "--delay", "80",
                                       std::to_string(static_cast<int>(button))});
    const bool delivered = RunXdotool(arguments, kCallTimeout);
    last = {button, screen, ::GetTickCount(), delivered};
    return delivered;
}

bool Reachable(HWND control, std::optional<POINT> offsetInClient) {
    POINT screen{};
    return ControlPoint(control, offsetInClient, &screen) && Succeed();
}

bool ClickControl(HWND control, std::optional<POINT> offsetInClient) {
    return ClickControlWith(control, offsetInClient, Button::Left, 1);
}

bool RightClickControl(HWND control, std::optional<POINT> offsetInClient) {
    return ClickControlWith(control, offsetInClient, Button::Right, 1);
}

bool DoubleClickControl(HWND control, std::optional<POINT> offsetInClient) {
    return ClickControlWith(control, offsetInClient, Button::Left, 2);
}

bool Key(const std::string& xdotoolKeyNames) {
    std::vector<std::string> arguments{"key", "--delay", "30"};
    size_t at = 0;
    while (at < xdotoolKeyNames.size()) {
        const size_t end = std::min(xdotoolKeyNames.find(' ', at), xdotoolKeyNames.size());
        const std::string name = xdotoolKeyNames.substr(at, end - at);
        if (!name.empty()) {
            if (!IsKeyName(name)) {
                return Fail("not a key name: \"" + name + "\"");
            }
            arguments.push_back(name);
        }
        at = end + 1;
    }
    if (arguments.size() == 3) {
        return Fail("no key named");
    }
    return Run(arguments);
}

bool Type(const std::wstring& text) {
    if (text.empty()) {
        return Succeed();
    }
    for (wchar_t c : text) {
        if ((c < 0x20 || c > 0x7E) && c != L'\t' && c != L'\n') {
            return Fail("a character outside printable ASCII (" + std::to_string(c) +
                        ") cannot be typed: xdotool would change the keyboard mapping, and Wine "
                        "then delivers no more keys to the running program");
        }
    }
    std::lock_guard<std::mutex> hold(InputLock());
    CallFiles files;
    const std::wstring path = files.Path(L".text");
    if (!testsupport::WriteBytes(path, WideToUtf8(text.c_str()))) {
        return Fail("the text could not be written to the temporary folder");
    }
    const std::string unixPath = UnixPath(path);
    const DWORD timeout = kCallTimeout + static_cast<DWORD>(text.size()) * 100;
    return RunXdotool({"type", "--delay", "30", "--file", unixPath}, timeout);
}

HWND WaitPopupMenu(DWORD pid, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        HWND found = nullptr;
        for (HWND menu = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr;
             menu = ::FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(menu, &owner);
            if (::IsWindowVisible(menu) && (pid == 0 || owner == pid)) {
                found = menu;
                break;
            }
        }
        if (found != nullptr) {
            return found;
        }
        ::Sleep(20);
    } while (::GetTickCount() - start < milliseconds);
    return nullptr;
}

namespace {

// The pixels of a screen rectangle, top row first, one 0x00RRGGBB value each.
std::vector<DWORD> ScreenPixels(const RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    tomelo::WindowDc screen(nullptr);
    tomelo::MemoryDc memory(::CreateCompatibleDC(screen.Get()));
    void* bits = nullptr;
    tomelo::UniqueBitmap bitmap(ui::CreateDib32(width, height, &bits));
    if (bitmap && !pixels.empty()) {
        tomelo::SelectedObject selected(memory.Get(), bitmap.Get());
        ::BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY);
        ::GdiFlush();
        std::memcpy(pixels.data(), bits, pixels.size() * sizeof(DWORD));
    }
    return pixels;
}

// The band of pixel rows [first, last] where two pictures of one rectangle differ; false when
// they are alike.
bool ChangedRows(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int width, int* first,
                 int* last) {
    *first = -1;
    const int height = width > 0 ? static_cast<int>(a.size()) / width : 0;
    for (int y = 0; y < height; ++y) {
        if (!std::equal(a.begin() + y * width, a.begin() + (y + 1) * width,
                        b.begin() + y * width)) {
            if (*first < 0) *first = y;
            *last = y;
        }
    }
    return *first >= 0;
}

}  // namespace

std::vector<RECT> MenuRows(HWND popup) {
    std::vector<RECT> rows;
    RECT frame{};
    if (!::IsWindowVisible(popup) || !::GetWindowRect(popup, &frame)) {
        Fail("the popup is not open");
        return rows;
    }
    const int width = frame.right - frame.left;
    const int x = frame.left + width / 2;
    // The pointer off the popup, and the popup painted: no item lit (a menu opened by a click
    // starts so), the picture the lit items are told from.
    if (!MoveTo(POINT{std::max(0L, frame.left - 8), std::max(0L, frame.top - 8)})) {
        return rows;
    }
    ::UpdateWindow(popup);
    std::vector<DWORD> unlit = ScreenPixels(frame);
    for (const DWORD start = ::GetTickCount(); ::GetTickCount() - start < kSettleWait;) {
        ::Sleep(30);
        std::vector<DWORD> again = ScreenPixels(frame);
        if (again == unlit) break;
        unlit = std::move(again);
    }
    int y = frame.top + 1;
    while (y < frame.bottom - 1) {
        if (!MoveTo(POINT{x, y})) {
            return {};
        }
        // The lit item once the program has painted it; the band must hold the pointer (an item
        // lit before, still on the screen, does not).
        int first = -1;
        int last = -1;
        const DWORD start = ::GetTickCount();
        bool lit = false;
        do {
            ::Sleep(10);
            lit = ChangedRows(unlit, ScreenPixels(frame), width, &first, &last) &&
                  frame.top + first <= y && y <= frame.top + last;
        } while (!lit && ::GetTickCount() - start < kUnlitWait);
        if (!lit) {
            // A separator or the popup's border. Items are far taller than two pixels, and one
            // is always entered at its top, so stepping by two misses none.
            y += 2;
            continue;
        }
        if (first == 0 || last == frame.bottom - frame.top - 1) {
            // An item lies inside the popup's border: the whole popup changed, it was still being
            // painted when it was first read.
            Fail("the popup changed as a whole (it was not painted yet, or it moved)");
            return {};
        }
        rows.push_back(RECT{frame.left, frame.top + first, frame.right, frame.top + last + 1});
        y = frame.top + last + 1;
    }
    if (rows.empty()) {
        Fail("no item of the popup lit up under the pointer");
    } else {
        Succeed();
    }
    return rows;
}

bool ChooseMenuRow(int row, DWORD pid) {
    HWND popup = WaitPopupMenu(pid, 0);
    if (popup == nullptr) {
        return Fail("no popup menu is open");
    }
    const std::vector<RECT> rows = MenuRows(popup);
    if (rows.empty()) {
        return false;
    }
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        return Fail("the popup has " + std::to_string(rows.size()) + " items, not an item " +
                    std::to_string(row));
    }
    const RECT& item = rows[static_cast<size_t>(row)];
    return Click(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
}

std::string HostPath(const std::wstring& windowsPath) {
    return Wine().unixName == nullptr ? std::string() : UnixPath(windowsPath);
}

}  // namespace realinput
