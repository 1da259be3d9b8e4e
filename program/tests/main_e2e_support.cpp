// Winsock 2 before windows.h (which the header brings), for the service relay.
#include "main_e2e_support.h"

#include <commctrl.h>
#include <winsock2.h>

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/app.h"
#include "base/handles.h"
#include "service/account.h"
#include "service/session.h"
#include "service_support.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "store/language.h"
#include "ui/images.h"

namespace e2e {

namespace {

// The login key lies beneath the profile key, so ResetProfile, which deletes the profile key as a
// tree, also removes whatever SetProfileValue and SetProfileNumber stored.
constexpr const wchar_t* kProfileKey = L"Software\\Tomelo\\tomelo";
constexpr const wchar_t* kLoginKey = L"Software\\Tomelo\\tomelo\\Login";

// Each byte becomes one wide character without decoding, so the text must be plain ASCII, as a
// service address is.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Writes a text file as UTF-8.
bool WriteUtf8(const std::wstring& path, const std::wstring& text) {
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted and none reaches the file.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                          size, nullptr, nullptr);
    return testsupport::WriteBytes(path, bytes);
}

// A byte order mark at the start of the file is kept as the first character. The callers search
// for a substring and write the text back, so it survives the round trip.
std::wstring ReadUtf8(const std::wstring& path) {
    const std::string bytes = testsupport::ReadBytes(path);
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                          size);
    return text;
}

}  // namespace

// Builds a private copy of the program beside which the configuration can be edited freely: the
// originals in the test's own folder are only read.
ProgramFolder::ProgramFolder(const std::string& serviceAddress) {
    const std::wstring bin = testsupport::ExecutableFolder();
    for (const wchar_t* name : {L"tomelo.exe", L"tomelodll.dll"}) {
        testsupport::CopyTo(bin + name, folder_ / name);
    }
    ::CreateDirectoryW((folder_ / L"lang").c_str(), nullptr);
    for (const wchar_t* pack : {L"Chinese.xml", L"English.xml"}) {
        testsupport::CopyTo(bin + L"lang\\" + pack, folder_ / (std::wstring(L"lang\\") + pack));
    }
    // The configuration pointed at the service, and English by default so that texts compare
    // the same under every locale.
    WriteUtf8(folder_ / L"tomelo.xml", ReadUtf8(bin + L"tomelo.xml"));
    // Both setters edit the copied tomelo.xml in place, so they must come after the copy has been
    // written.
    SetServiceAddress(serviceAddress);
    SetLanguage(L"English.xml");
}

namespace {

// Replaces the value of an attribute of the configuration's root element.
void SetRootAttribute(const std::wstring& path, const std::wstring& name,
                      const std::wstring& value) {
    // Works on the raw text, not through an XML parser, so the value must already be fit for an
    // attribute: no quotes and no bare ampersand. With <tomelo service="a:1"> and the name
    // service, root is 0, at is 8, start is 8 + 7 + 2 = 17 and end is 20, so the three characters
    // a:1 are replaced.
    std::wstring config = ReadUtf8(path);
    const size_t root = config.find(L"<tomelo ");
    // A step that finds nothing hands npos on to the next one, so a missing root or attribute ends
    // at the check below and the file is left as it was.
    const size_t at = root == std::wstring::npos ? root : config.find(name + L"=\"", root);
    const size_t start = at == std::wstring::npos ? at : at + name.size() + 2;
    const size_t end = start == std::wstring::npos ? start : config.find(L'"', start);
    if (end != std::wstring::npos) {
        config.replace(start, end - start, value);
        WriteUtf8(path, config);
    }
}

}  // namespace

void ProgramFolder::SetLanguage(const std::wstring& pack) {
    SetRootAttribute(folder_ / L"tomelo.xml", L"langure", pack);
}

void ProgramFolder::SetReceiveTimeout(int seconds) {
    const std::wstring path = folder_ / L"tomelo.xml";
    std::wstring config = ReadUtf8(path);
    // SetRootAttribute only replaces a value that is there. An absent attribute is therefore first
    // added with an empty value and then filled in by the call at the end.
    if (config.find(L"receivetimeout=\"") == std::wstring::npos) {
        const size_t root = config.find(L"<tomelo ");
        if (root == std::wstring::npos) {
            return;
        }
        // The 8 is the length of "<tomelo " with its space: <tomelo a="1"> becomes <tomelo
        // receivetimeout="" a="1">.
        config.insert(root + 8, L"receivetimeout=\"\" ");
        WriteUtf8(path, config);
    }
    SetRootAttribute(path, L"receivetimeout", std::to_wstring(seconds));
}

void ProgramFolder::SetServiceAddress(const std::string& address) {
    SetRootAttribute(folder_ / L"tomelo.xml", L"service", Widen(address));
}

void ResetProfile() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kProfileKey);
}

// Returns an empty string when the value is missing, is a number, or does not fit in 1023
// characters and a null. A caller can't tell these from a value that is itself empty.
std::wstring ProfileValue(const wchar_t* name) {
    wchar_t value[1024] = {};
    // The size is in bytes, not characters: 2048 for this buffer.
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, kLoginKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return value;
}

// Creates the login key when it is missing, so it works straight after ResetProfile. The stored
// size is in bytes and includes the terminator: "abc" takes 8 bytes. When the key can't be opened
// nothing is stored and the caller isn't told.
void SetProfileValue(const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kLoginKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return;
    }
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

// The window belongs to another process, which may hang, so the wait is limited to 5 seconds. A
// message that goes unanswered gives 0, the same as a real answer of 0.
LRESULT Query(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

// IsWindowVisible also looks at the parents: a control with its own visible style still counts as
// hidden while its dialog is hidden.
bool Visible(HWND window) {
    return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

// Hidden counts as gone as well as destroyed, because a window may be put away without being
// destroyed. A null handle is gone too.
bool Gone(HWND window) {
    return !::IsWindow(window) || !::IsWindowVisible(window);
}

// GetDlgItem sees direct children only, while EnumChildWindows goes through the nested ones as
// well. The callback can't capture, so the id and the result travel in a local struct through its
// LPARAM. It returns TRUE even after a match, which lets a later match replace an earlier one.
HWND Descendant(HWND parent, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(child) == s->id) {
                s->found = child;  // children come after their parent: the last is the deepest
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ShelfEntryAttribute(const std::wstring& shelfFile, const std::wstring& bookId,
                                const std::string& name) {
    const std::string xml = testsupport::ReadBytes(shelfFile);
    const std::string id(bookId.begin(), bookId.end());
    // The space after the id keeps book 12 from matching <book_123. The id is narrowed character
    // by character, so it must be ASCII.
    const size_t open = xml.find("<book_" + id + " ");
    if (open == std::string::npos) {
        return {};
    }
    const std::string element = xml.substr(open, xml.find('>', open) - open);
    // The leading space makes the whole attribute name match: id is not found inside bookid. For
    // <book_7 size="10" and the name size, at is 7, start is 7 + 4 + 3 = 14 and the closing quote
    // is at 16, which gives 10. XML entities in the value are returned undecoded.
    const size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

// Windows does not carry the LVITEMW of this message across processes, so the structure and its
// text buffer are placed in the memory of the list's own process, and the text is copied back
// afterwards. The structure contains a pointer, so the test and the program must have the same
// bitness.
std::wstring ListCellText(HWND list, int row, int column) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    // VM_OPERATION is for allocating and freeing there, VM_WRITE for placing the item and VM_READ
    // for fetching the text.
    HANDLE process =
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr || row < 0) {
        if (process != nullptr) ::CloseHandle(process);
        return {};
    }
    constexpr int kChars = 256;
    // One block holds both parts: the item first, and the 256 characters straight after it.
    const SIZE_T size = sizeof(LVITEMW) + kChars * sizeof(wchar_t);
    auto* remote = static_cast<BYTE*>(
        ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::wstring text;
    if (remote != nullptr) {
        LVITEMW item{};
        item.iSubItem = column;
        // This address is valid in the list's process only. It must never be dereferenced here.
        item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
        item.cchTextMax = kChars;
        ::WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
        DWORD_PTR length = 0;
        ::SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                              reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000, &length);
        std::wstring buffer(kChars, L'\0');
        if (::ReadProcessMemory(process, remote + sizeof(LVITEMW), buffer.data(),
                                kChars * sizeof(wchar_t), nullptr)) {
            // The list answers with the number of characters copied, without the terminator. The
            // cut drops the unused tail of the buffer, and the limit keeps the size within what
            // was read. When the message times out the length stays 0 and the cell reads as empty.
            buffer.resize(std::min<size_t>(static_cast<size_t>(length), kChars));
            text = buffer;
        }
        ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    ::CloseHandle(process);
    return text;
}

// The counterpart of SetProfileValue for numbers. ProfileValue accepts strings only and returns an
// empty text for a value written here.
void SetProfileNumber(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kLoginKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return;
    }
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    ::RegCloseKey(key);
}

void TurnGuideOff() {
    // The value lies under the key that ResetProfile deletes, so call this after ResetProfile, not
    // before.
    SetProfileNumber(L"View", 1);
}

Program::Program(const ProgramFolder& folder, const std::wstring& arguments) {
    // The program's path is quoted because it may hold spaces. The arguments are appended as they
    // are, so the caller must quote those that need it. CreateProcessW may write into the command
    // line, which is why it is a modifiable string.
    std::wstring commandLine = L"\"" + folder.Exe() + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The program starts with the test's folder as its current directory. Only the process handle
    // is kept; it stays open until the destructor, so the process can be waited for even after it
    // has exited.
    if (::CreateProcessW(folder.Exe().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                         nullptr, folder.Path().c_str(), &startup, &info)) {
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    } else {
        // Said where the test's own failure (Started() false) cannot say why.
        std::fprintf(stderr, "the program did not start: error %lu\n", ::GetLastError());
    }
}

// A test that ends early must not leave its program behind to disturb the next one. The program
// gets no chance to close in order here; a test of a normal exit has to bring it about and call
// WaitExit first.
Program::~Program() {
    if (process_ != nullptr) {
        if (Running()) {
            Kill();
        }
        ::CloseHandle(process_);
    }
}

// A program that never started counts as exited: the result is true and the code is left
// untouched. It is also untouched on a timeout, so the caller should initialise it.
bool Program::WaitExit(DWORD milliseconds, DWORD* code) {
    if (process_ == nullptr) {
        return true;
    }
    if (::WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    if (code != nullptr) {
        ::GetExitCodeProcess(process_, code);
    }
    return true;
}

bool Program::Running() const {
    // A zero wait only asks for the state: the process handle becomes signalled when the process
    // ends.
    return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Program::Kill() {
    // TerminateProcess returns before the process has gone, so the wait gives it up to 10 seconds
    // to disappear. A later WaitExit on a program ended here reports the code 99.
    if (process_ != nullptr) {
        ::TerminateProcess(process_, 99);
        ::WaitForSingleObject(process_, 10000);
    }
}

// EnumWindows lists top-level windows only, so the children of a dialog do not appear here.
// Windows are matched by the process that owns them, which leaves out other programs on the
// desktop.
std::vector<HWND> VisibleWindows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && ::IsWindowVisible(window)) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> Program::Windows() const {
    return VisibleWindows(pid_);
}

HWND Program::WaitWindow(const std::function<bool(HWND)>& match, DWORD milliseconds) const {
    // The unsigned difference of two tick counts stays right when the counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 milliseconds.
    const DWORD start = ::GetTickCount();
    // The windows are looked at before the time is, so even a wait of 0 milliseconds makes one
    // attempt.
    do {
        for (HWND window : Windows()) {
            if (match(window)) {
                return window;
            }
        }
        // Once the program has exited no window can come, so the wait ends at once instead of
        // running out its time.
        if (!Running()) {
            return nullptr;
        }
        ::Sleep(50);
    } while (::GetTickCount() - start < milliseconds);
    return nullptr;
}

HWND Program::WaitWindowWithChild(int childId, DWORD milliseconds) const {
    // Direct children count, hidden ones too, so a match does not mean that the control can be
    // used yet.
    return WaitWindow([childId](HWND w) { return ::GetDlgItem(w, childId) != nullptr; },
                      milliseconds);
}

HWND Program::WaitWindowTitled(const std::wstring& title, DWORD milliseconds) const {
    // The whole title must be equal. Reading it can take up to 5 seconds for a window that does
    // not answer, so the total wait may exceed the given time.
    return WaitWindow([&title](HWND w) { return WindowText(w) == title; }, milliseconds);
}

// Text for failure messages, one line for each visible window, such as "[Login] children: 101
// 102(hidden)". Nested controls are listed flat beside the direct ones. Titles are narrowed
// character by character, so only ASCII ones read correctly.
std::string Program::Describe() const {
    std::string text;
    for (HWND window : Windows()) {
        const std::wstring title = WindowText(window);
        text.append("[").append(title.begin(), title.end()).append("] children:");
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                auto* out = reinterpret_cast<std::string*>(data);
                out->append(" ").append(std::to_string(::GetDlgCtrlID(child)));
                out->append(::IsWindowVisible(child) ? "" : "(hidden)");
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        text += "\n";
    }
    return text;
}

// GetWindowText does not fetch the text of a control in another process, but a sent WM_GETTEXT
// does, since the system carries its buffer across. Up to 4095 characters are returned, and an
// empty string when the window does not answer.
std::wstring WindowText(HWND window) {
    wchar_t text[4096] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

void Click(HWND dialog, int id) {
    // A window that has just appeared may not have made its buttons yet.
    HWND control = nullptr;
    // The button must also be enabled, as a user could not press it before. The result of the wait
    // is not checked: after 10 seconds the command is posted anyway.
    WaitFor(
        [&] {
            control = ::GetDlgItem(dialog, id);
            return control != nullptr && ::IsWindowEnabled(control);
        },
        10000);
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(control));
}

// Click tells the dialog that a button was pressed; this gives the control itself the mouse
// messages, so its own press handling runs too. The point (5, 5) is in the control's client area.
// Posting returns at once, so a modal dialog opened by the press does not block the test.
void Press(HWND dialog, int id) {
    HWND control = nullptr;
    WaitFor(
        [&] {
            control = ::GetDlgItem(dialog, id);
            return control != nullptr && ::IsWindowEnabled(control);
        },
        10000);
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// A notification code of 0 and no control handle are what a menu choice looks like. The message is
// posted, so the call returns before the command has been carried out.
void Command(HWND window, UINT id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// Sent rather than posted: the pointer needs the system to carry the text across, and a control
// that answers has its new text when this returns.
void SetText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageTimeoutW(::GetDlgItem(dialog, id), WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, nullptr);
}

bool WaitStarted(HWND mainWindow, DWORD milliseconds) {
    // The mark is a window property, which can be read from another process; a non-null value is
    // enough.
    return WaitFor([mainWindow] { return ::GetPropW(mainWindow, L"TomeloStarted") != nullptr; },
                   milliseconds);
}

void ClickAt(HWND window, POINT client) {
    // The point is in client coordinates. The move goes first so that a window that tracks
    // hovering knows what lies under the mouse before the press. The real cursor stays where it
    // is.
    const LPARAM at = MAKELPARAM(client.x, client.y);
    ::PostMessageW(window, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

// The last arguments mimic the keyboard: a repeat count of 1 for the press, and for the release
// also the bits for "was down" and "going up". Posted keys do not change the keyboard state, so a
// modifier can't be held down this way.
void Key(HWND window, UINT key) {
    ::PostMessageW(window, WM_KEYDOWN, key, 1);
    ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// Several descendants may share a class, so the largest visible one is taken: 300 by 200 wins over
// 100 by 20. Of equal ones the first stays. The area starts at -1 so that a child without any
// extent can still be found.
HWND FindChild(HWND window, const wchar_t* className) {
    struct Search {
        const wchar_t* name;
        HWND found = nullptr;
        LONG area = -1;
    } search{className};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            RECT rect{};
            if (::IsWindowVisible(child) && ClassName(child) == s->name &&
                ::GetWindowRect(child, &rect)) {
                const LONG area = (rect.right - rect.left) * (rect.bottom - rect.top);
                if (area > s->area) {
                    s->found = child;
                    s->area = area;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool SignInProfile(const ProgramFolder& folder, const std::string& serviceAddress,
                   const std::wstring& name, const std::wstring& password) {
    // The program's own registry key and the machine's own identity: the program's requests
    // then come from the machine the session was opened on.
    tomelo::App app;
    // The names go into the app before the session is built on it.
    app.SetProgramName(L"tomelo");
    app.SetRegistryKey(L"Tomelo");
    AccountSession session(app);
    LanguagePacks texts;
    texts.LoadPack(testsupport::ExecutableFolder() + L"lang\\English.xml");
    testsupport::RecordingMessages messages;
    ServiceContext context;
    context.baseAddress = serviceAddress;
    context.programFolder = folder.Path();
    // The context holds plain pointers to the locals above, so they must stay alive until SignIn
    // has returned.
    context.session = &session;
    context.texts = &texts;
    context.messages = &messages;
    context.device = CurrentDeviceIdentity();
    const SignInOutcome outcome = SignIn(context, name, password);
    if (outcome.result == SignInResult::SignedIn) {
        return true;
    }
    // The reason goes to the error output with the texts gathered during the attempt, since the
    // caller gets only false.
    std::fprintf(stderr, "sign-in of the profile refused (result %d, device \"%s\"):",
                 static_cast<int>(outcome.result), context.device.deviceid.c_str());
    for (const std::wstring& text : messages.Texts()) {
        std::fprintf(stderr, " [%ls]", text.c_str());
    }
    std::fprintf(stderr, "\n");
    return false;
}

bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    // The condition is tested again after each pause and before the clock, so a change during the
    // last pause still counts. The condition is called at least once and may run many times, so
    // repeated calls must do no harm.
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) {
            return false;
        }
        ::Sleep(50);
    }
    return true;
}

std::wstring SaveShot(HWND window, const std::wstring& name) {
    // GDI+ is started once, at the first shot, and stays up for the rest of the process. A static
    // initialiser runs only once, even when several threads get here together.
    static ULONG_PTR token = [] {
        ULONG_PTR t = 0;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&t, &input, nullptr);
        return t;
    }();
    (void)token;
    // A skinned window fades in: it is layered until it is opaque.
    WaitFor([window] { return (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0; },
            5000);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // Let the program answer (and so paint) before the screen is read.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    ::Sleep(500);
    RECT rect{};
    if (!::GetWindowRect(window, &rect)) {
        return {};
    }
    // CreateDirectoryW makes one level at a time, so shots must be created before main. If they
    // exist already the calls fail without consequence.
    const std::wstring folder = testsupport::ExecutableFolder() + L"shots\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"main").c_str(), nullptr);
    const std::wstring path = folder + L"main\\" + name + L".png";
    tomelo::UniqueBitmap bitmap(ui::CaptureScreenRect(rect));
    // The path is returned only when the picture was saved, so an empty result means there is no
    // shot to look at.
    return ui::SaveBitmapAsPng(bitmap.Get(), path) ? path : std::wstring();
}

}  // namespace e2e

namespace e2e {

namespace {

struct RelayWinsock {
    // Winsock counts its start-ups, so each relay can pair its own with a clean-up whatever else
    // in the process uses sockets.
    RelayWinsock() {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~RelayWinsock() { ::WSACleanup(); }
};

// A socket closed when it goes.
class RelaySocket {
public:
    explicit RelaySocket(SOCKET s = INVALID_SOCKET) : socket_(s) {}
    // A copy would close the same handle twice, and by then the number may belong to another
    // socket.
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;
    ~RelaySocket() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    SOCKET Get() const { return socket_; }

private:
    SOCKET socket_;
};

bool SendAll(SOCKET s, const char* bytes, size_t size) {
    while (size > 0) {
        // send may take fewer bytes than offered, hence the loop. The limit also keeps the size
        // within an int: 150000 bytes are offered as 65536, 65536 and 18928 when each piece is
        // taken whole.
        const int n = ::send(s, bytes, static_cast<int>(std::min<size_t>(size, 65536)), 0);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One HTTP message from the socket: its head and as many body bytes as its Content-Length says
// (or, without one, what comes until the peer closes). False when the head did not arrive.
bool ReadMessage(SOCKET s, std::string& message, size_t& headEnd) {
    message.clear();
    headEnd = std::string::npos;
    // npos means that no length is known yet; the loop then reads until the peer closes.
    size_t want = std::string::npos;
    char buffer[65536];
    for (;;) {
        // With a head of 100 bytes and a Content-Length of 50, the message is complete at 150
        // bytes. Stopping there matters, because a peer that keeps the connection open would
        // otherwise hold the read until its time limit.
        if (headEnd != std::string::npos && want != std::string::npos &&
            message.size() >= headEnd + want) {
            return true;
        }
        const int got = ::recv(s, buffer, sizeof(buffer), 0);
        // A close, an error and a timeout all end here. With the head in hand the result is true
        // even if the body is shorter than announced, so callers must go by the size of the
        // message.
        if (got <= 0) {
            return headEnd != std::string::npos;
        }
        message.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
            // The whole message is searched each time, since the blank line may be split between
            // two receives.
            const size_t end = message.find("\r\n\r\n");
            if (end != std::string::npos) {
                headEnd = end + 4;
                const std::string head = message.substr(0, headEnd);
                const size_t length = head.find("Content-Length:");
                if (length != std::string::npos) {
                    // 15 is the length of "Content-Length:", and strtoul skips the space after it.
                    // The match is case-sensitive; another spelling is treated as no length at
                    // all.
                    want = std::strtoul(head.c_str() + length + 15, nullptr, 10);
                }
            }
        }
    }
}

// Whether the peer has closed its end (or reset it): the socket is readable and holds nothing.
bool PeerClosed(SOCKET s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    // A zero time makes select a mere question that does not wait.
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) <= 0) {
        return false;
    }
    char byte = 0;
    // Peeking leaves a byte that did arrive in place for a later read. 0 means an orderly close, a
    // negative result an error such as a reset.
    return ::recv(s, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace

// Shared by the test's thread, the accepting thread and one thread per connection. The lock guards
// counts, heldPaths and servers. The ports and the listener are set before the accepting thread
// starts and are only read while threads run, so they need no lock. Winsock is the first member
// and so is destroyed last.
struct ServiceRelay::State {
    RelayWinsock winsock;
    std::string serviceHost = "127.0.0.1";
    int servicePort = 0;
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    // Both events are manual-reset: once set they stay set, so one signal reaches every waiting
    // thread.
    tomelo::KernelHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    tomelo::KernelHandle released{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    mutable std::mutex lock;
    std::map<std::string, int> counts;
    std::vector<std::string> heldPaths;
    std::vector<std::thread> servers;
    // Exchanges paused in the middle of a reply at this moment; atomic because Held reads it
    // without the lock.
    std::atomic<int> held{0};
};

ServiceRelay::ServiceRelay(const std::string& serviceAddress) : state_(std::make_shared<State>()) {
    const size_t colon = serviceAddress.rfind(':');
    state_->servicePort =
        colon == std::string::npos ? 80 : std::atoi(serviceAddress.c_str() + colon + 1);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so the system picks a free one and relays can run side by side.
    // getsockname then writes the chosen port back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The port in the state remains 0 and no thread is started, so Url returns an empty
        // string; that is how a caller learns of the failure.
        if (s != INVALID_SOCKET) ::closesocket(s);
        return;
    }
    state_->listener = s;
    state_->port = ::ntohs(address.sin_port);
    // Started last, when the listener and the port are in place. The thread uses this object, so
    // the destructor must join it.
    acceptor_ = std::thread([this] { Accept(); });
}

ServiceRelay::~ServiceRelay() {
    ::SetEvent(state_->stop.Get());
    // The accepting thread is joined first: after that no new server can be added, and the
    // listener can be closed without anyone using it.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    if (state_->listener != INVALID_SOCKET) {
        ::closesocket(state_->listener);
    }
    // The threads are moved out under the lock but joined without it, because Serve takes the same
    // lock and joining while holding it could deadlock. A server waiting in recv does not see the
    // stop event, so a join can last until its 60-second receive limit.
    std::vector<std::thread> servers;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        servers.swap(state_->servers);
    }
    for (std::thread& server : servers) {
        server.join();
    }
}

std::string ServiceRelay::Url() const {
    return state_->port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(state_->port);
}

int ServiceRelay::Count(const std::string& path) const {
    std::lock_guard<std::mutex> hold(state_->lock);
    // find adds no entry for an unknown path, which operator[] would. Requests are counted when
    // read, so one the service never answered is included.
    const auto found = state_->counts.find(path);
    return found == state_->counts.end() ? 0 : found->second;
}

std::string ServiceRelay::Describe() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    std::string text;
    // Sorted by path, as in "/client/book x2; ".
    for (const auto& [path, count] : state_->counts) {
        text += path + " x" + std::to_string(count) + "; ";
    }
    return text;
}

// The event may still be set from an earlier Release and would let the reply through at once, so
// it is reset before the path is added. The path is compared exactly and without a query.
void ServiceRelay::Hold(const std::string& path) {
    std::lock_guard<std::mutex> hold(state_->lock);
    ::ResetEvent(state_->released.Get());
    state_->heldPaths.push_back(path);
}

// Frees all the held paths, not just one. The event stays set until the next Hold, so replies
// already paused go on and new requests pass straight through.
void ServiceRelay::Release() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->heldPaths.clear();
    ::SetEvent(state_->released.Get());
}

// Counts replies whose first part has already been sent, so a test can wait for this before it
// acts in the middle of a download.
int ServiceRelay::Held() const {
    return state_->held.load();
}

void ServiceRelay::Accept() {
    while (::WaitForSingleObject(state_->stop.Get(), 0) != WAIT_OBJECT_0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(state_->listener, &readable);
        // 50000 microseconds: the loop comes back to the stop event about 20 times a second even
        // when nobody connects.
        timeval slice{0, 50000};
        if (::select(0, &readable, nullptr, nullptr, &slice) <= 0) {
            continue;
        }
        const SOCKET peer = ::accept(state_->listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET) {
            continue;
        }
        // A server may start before emplace_back has finished; it then waits at its own use of the
        // lock. Finished threads stay in the list until the destructor joins them.
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->servers.emplace_back([this, peer] { Serve(static_cast<uintptr_t>(peer)); });
    }
}

// Handles one exchange per connection: it reads the request, sends it unchanged to the service,
// reads the whole reply and only then passes it on. The two RelaySocket objects close their
// sockets on every early return.
void ServiceRelay::Serve(uintptr_t peerSocket) {
    RelaySocket peer(static_cast<SOCKET>(peerSocket));
    // A silent client or service ends the exchange rather than the test.
    const DWORD limit = 60000;
    ::setsockopt(peer.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof(limit));
    std::string request;
    size_t requestHead = 0;
    if (!ReadMessage(peer.Get(), request, requestHead)) {
        return;
    }
    // "POST /client/book HTTP/1.1": the path, without a query.
    const size_t start = request.find(' ') + 1;
    // For "POST /client/book?id=7 HTTP/1.1" start is 5 and end is 17, which gives /client/book.
    const size_t end = request.find_first_of(" ?", start);
    const std::string path = request.substr(start, end - start);
    bool held = false;
    {
        // Whether to hold is settled here, before the service is asked: a Hold made later does not
        // affect this exchange.
        std::lock_guard<std::mutex> hold(state_->lock);
        ++state_->counts[path];
        for (const std::string& heldPath : state_->heldPaths) {
            held = held || heldPath == path;
        }
    }
    RelaySocket service(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ::setsockopt(service.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    address.sin_port = ::htons(static_cast<u_short>(state_->servicePort));
    if (::connect(service.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        !SendAll(service.Get(), request.data(), request.size())) {
        return;
    }
    std::string reply;
    size_t replyHead = 0;
    if (!ReadMessage(service.Get(), reply, replyHead)) {
        return;
    }
    // The number of bytes to send at once: the whole reply unless the path is held.
    size_t first = reply.size();
    if (held) {
        // The head and up to half of the body, limited by kHeldBodyBytes: of a 10-byte body at
        // most 5 bytes. The client has then begun to receive but can't be finished. A reply
        // without a body leaves nothing back and is not paused.
        first = replyHead + std::min(kHeldBodyBytes, (reply.size() - replyHead) / 2);
    }
    if (!SendAll(peer.Get(), reply.data(), first)) {
        return;
    }
    if (first < reply.size()) {
        ++state_->held;
        // The order matters: the wait reports the lowest index that is set, so WAIT_OBJECT_0 means
        // released, and stop is seen only without a release.
        HANDLE events[] = {state_->released.Get(), state_->stop.Get()};
        DWORD woke = WAIT_TIMEOUT;
        // The wait is cut into 50-millisecond slices so that a client which gives up ends the
        // pause as well. In that case woke is still WAIT_TIMEOUT, and the rest is not sent.
        while (woke == WAIT_TIMEOUT && !PeerClosed(peer.Get())) {
            woke = ::WaitForMultipleObjects(2, events, FALSE, 50);
        }
        --state_->held;
        if (woke != WAIT_OBJECT_0) {
            return;
        }
        // The remainder goes out in small pieces with a pause before each, so the client sees the
        // download advance gradually and has time to react in between.
        for (size_t at = first; at < reply.size(); at += kReleasedPiece) {
            ::Sleep(kReleasedPause);
            if (!SendAll(peer.Get(), reply.data() + at,
                         std::min(kReleasedPiece, reply.size() - at))) {
                return;
            }
        }
    }
    ::shutdown(peer.Get(), SD_SEND);
    // The socket goes once the program has read the reply and closed its end.
    char buffer[4096];
    // Closing a socket with unread bytes can reset the connection and cost the client the end of
    // the reply, so what still arrives is read and dropped. A close, an error or the receive limit
    // ends the loop.
    while (::recv(peer.Get(), buffer, sizeof(buffer), 0) > 0) {
    }
}

HWND FileNameBox(HWND chooser) {
    HWND combo = ::GetDlgItem(chooser, 0x47C);  // cmb13
    if (combo != nullptr) {
        // Only direct children of the combo are searched. Without an Edit among them the combo
        // itself stands in for it.
        HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr);
        return edit != nullptr ? edit : combo;
    }
    return ::GetDlgItem(chooser, 0x480);  // edt1
}

// Returns the helper's exit code, or -1 when the drop could not be made or reported. The helper
// runs on the host: its own path is converted from the host's form to start it, and the paths it
// is given are converted to that form.
int DropFiles(HWND window, const std::vector<std::wstring>& files) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    using DosName = wchar_t*(CDECL*)(const char*);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    char helper[1024] = {};
    if (unixName == nullptr || dosName == nullptr ||
        ::GetEnvironmentVariableA("TOMELO_XDND_DROP", helper, sizeof(helper)) == 0) {
        ADD_FAILURE() << "no drop helper (Wine and TOMELO_XDND_DROP are needed)";
        return -1;
    }
    // Wine allocates the converted name on the process heap, so it is copied and then released
    // with HeapFree, not with free or delete.
    auto unixText = [&](const std::wstring& path) {
        char* converted = unixName(path.c_str());
        std::string text = converted != nullptr ? converted : "";
        ::HeapFree(::GetProcessHeap(), 0, converted);
        return text;
    };
    wchar_t* helperPath = dosName(helper);
    if (helperPath == nullptr) {
        ADD_FAILURE() << "the helper's path could not be converted";
        return -1;
    }
    // The result file is named after the first file, so there has to be one.
    if (files.empty()) {
        return -1;
    }
    // A program of the host gives its Wine parent no handle to wait on: it leaves its exit code
    // in a file.
    const std::wstring result = files.front() + L".drop-result";
    ::DeleteFileW(result.c_str());
    RECT rect{};
    ::GetWindowRect(window, &rect);
    // The command is the quoted helper, --result with its file, the centre of the window in screen
    // coordinates and then the files. A window from 100 to 500 across gives 300.
    std::wstring command = L"\"" + std::wstring(helperPath) + L"\" --result \"" +
                           Utf8ToWide(unixText(result).c_str()) + L"\" " +
                           std::to_wstring((rect.left + rect.right) / 2) + L" " +
                           std::to_wstring((rect.top + rect.bottom) / 2);
    for (const std::wstring& file : files) {
        command += L" \"" + Utf8ToWide(unixText(file).c_str()) + L"\"";
    }
    ::HeapFree(::GetProcessHeap(), 0, helperPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Without a separate application name the program is taken from the first quoted part of the
    // command line.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << "the drop helper did not start: " << ::GetLastError();
        return -1;
    }
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
    std::string code;
    // A result file with content is the sign that the helper has finished. The condition keeps
    // what it read in code, so after 30 seconds without a result code is empty and -1 is returned.
    e2e::WaitFor([&] { return !(code = testsupport::ReadBytes(result)).empty(); }, 30000);
    ::DeleteFileW(result.c_str());
    return code.empty() ? -1 : std::atoi(code.c_str());
}

}  // namespace e2e
