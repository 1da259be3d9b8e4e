/*
 * Runs a thread's message loop with a pre-translate step, and keeps string and integer settings in
 * the registry under HKEY_CURRENT_USER. Main goes through InitInstance, Run and ExitInstance,
 * leaving out Run when start-up fails. Run and the message hook both lead to PreTranslateMessage,
 * so filters and modeless dialogs see a message before normal dispatch or a modal dialog does. The
 * static hook finds its object through g_current. The profile readers and writers build their key
 * with ProfileKeyPath and need a non-empty key from SetRegistryKey first.
 */
#include "base/app.h"

#include <algorithm>

#include "base/handles.h"

namespace tomelo {

namespace {

// Head of a chain linked through previous_: constructing A and then B makes B current, and
// destroying B makes A current again.
App* g_current = nullptr;

std::wstring ModuleBaseName(HINSTANCE module) {
    wchar_t path[MAX_PATH * 2];
    DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    // A returned length equal to the buffer size means the path was cut off, so the name becomes
    // empty rather than a partial one.
    std::wstring name(path, length < std::size(path) ? length : 0);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    // Only the last extension goes: "C:\Apps\tool.v2.exe" gives "tool.v2".
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        name.erase(dot);
    }
    return name;
}

}  // namespace

App::App() : instance_(::GetModuleHandleW(nullptr)), previous_(g_current) {
    programName_ = ModuleBaseName(instance_);
    g_current = this;
    // The hook covers only the constructing thread, so the App must be created on the thread that
    // runs its message and dialog loops.
    messageHook_ =
        ::SetWindowsHookExW(WH_MSGFILTER, &App::MessageFilterHook, nullptr, ::GetCurrentThreadId());
}

App::~App() {
    if (messageHook_ != nullptr) {
        ::UnhookWindowsHookEx(messageHook_);
    }
    if (g_current == this) {
        g_current = previous_;
    }
}

LRESULT CALLBACK App::MessageFilterHook(int code, WPARAM wparam, LPARAM lparam) {
    // Inside a modal dialog's loop (the main window runs as one) the message gets the same first
    // look as in Run. Menus and other modal loops keep their own keyboard handling.
    if (code == MSGF_DIALOGBOX && g_current != nullptr && lparam != 0 &&
        g_current->PreTranslateMessage(*reinterpret_cast<MSG*>(lparam))) {
        // A nonzero result tells the modal loop that the message is dealt with, so it neither
        // translates nor dispatches it.
        return 1;
    }
    HHOOK hook = g_current != nullptr ? g_current->messageHook_ : nullptr;
    return ::CallNextHookEx(hook, code, wparam, lparam);
}

bool App::PreTranslateMessage(MSG& message) {
    // Copies: a filter may add or remove filters or dialogs.
    const std::vector<Filter> filters = filters_;
    // Filters run in the order they were added and the first to return true ends the search. One
    // removed by an earlier filter during this pass is still called, because the copy holds it.
    for (const Filter& entry : filters) {
        if (entry.filter && entry.filter(message)) {
            return true;
        }
    }
    // Modeless dialogs are offered keyboard messages only; mouse, paint and other messages go
    // straight to normal dispatch.
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) {
        return false;
    }
    const std::vector<HWND> dialogs = modeless_;
    for (HWND dialog : dialogs) {
        // The handle may belong to a dialog destroyed since the copy was made, hence IsWindow.
        // Only the dialog that has the target window is asked, and IsDialogMessageW does its own
        // dispatching, so true must stop further handling.
        if (::IsWindow(dialog) && (dialog == message.hwnd || ::IsChild(dialog, message.hwnd)) &&
            ::IsDialogMessageW(dialog, &message)) {
            return true;
        }
    }
    return false;
}

int App::AddMessageFilter(MessageFilter filter) {
    // Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer
    // filter.
    const int id = ++nextFilterId_;
    filters_.push_back(Filter{id, std::move(filter)});
    return id;
}

void App::RemoveMessageFilter(int id) {
    std::erase_if(filters_, [id](const Filter& entry) { return entry.id == id; });
}

void App::AddModelessDialog(HWND dialog) {
    // Null and duplicate handles are ignored, so adding a dialog twice still needs only one
    // removal.
    if (dialog != nullptr &&
        std::find(modeless_.begin(), modeless_.end(), dialog) == modeless_.end()) {
        modeless_.push_back(dialog);
    }
}

void App::RemoveModelessDialog(HWND dialog) {
    std::erase(modeless_, dialog);
}

App* App::Current() {
    return g_current;
}

int App::Main() {
    if (!InitInstance()) {
        // ExitInstance also runs after a failed start, so an override must cope with a partly
        // initialised object. The default returns exitCode_, which is 0 unless InitInstance
        // changed it.
        return ExitInstance();
    }
    exitCode_ = Run();
    return ExitInstance();
}

int App::Run() {
    MSG message;
    BOOL status;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error. As -1 is nonzero, it needs its own test
    // inside the loop.
    while ((status = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (status == -1) {
            return -1;
        }
        if (PreTranslateMessage(message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void App::SetRegistryKey(const wchar_t* key) {
    registryKey_ = key != nullptr ? key : L"";
}

std::wstring App::ProfileKeyPath(const wchar_t* section) const {
    std::wstring path = L"Software\\" + registryKey_ + L"\\" + programName_;
    // A null or empty section names the program's own key: with key "Key" and program "tool" the
    // path is Software\Key\tool, and section "Window" adds \Window.
    if (section != nullptr && *section != L'\0') {
        path += L"\\";
        path += section;
    }
    return path;
}

std::wstring App::GetProfileString(const wchar_t* section, const wchar_t* entry,
                                   const wchar_t* defaultValue) const {
    std::wstring fallback = defaultValue != nullptr ? defaultValue : L"";
    if (registryKey_.empty() || section == nullptr || entry == nullptr) {
        return fallback;
    }
    RegKey key;
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, KEY_QUERY_VALUE,
                        &opened) != ERROR_SUCCESS) {
        return fallback;
    }
    key.Reset(opened);
    DWORD type = 0;
    DWORD size = 0;
    // The first query fetches only type and size. A value that is not text counts as absent;
    // REG_EXPAND_SZ is accepted, but its variables are returned unexpanded.
    if (::RegQueryValueExW(key.Get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return fallback;
    }
    // One spare character is added. "ab" stored with its terminator takes 6 bytes, so the buffer
    // holds 4 characters; the second query sets size back to 6, and the 3 characters left are
    // trimmed to "ab".
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key.Get(), entry, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) != ERROR_SUCCESS) {
        return fallback;
    }
    // The stored text may or may not carry its terminator.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') {
        value.pop_back();
    }
    return value;
}

bool App::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    if (registryKey_.empty() || section == nullptr) {
        return false;
    }
    // The whole section goes, subkeys included. Here and for a single entry, something already
    // absent counts as success.
    if (entry == nullptr) {
        LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, ProfileKeyPath(section).c_str());
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    HKEY created = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegKey key(created);
    if (value == nullptr) {
        LSTATUS status = ::RegDeleteValueW(key.Get(), entry);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    // The byte count includes the terminator, as REG_SZ data should: "ab" is written as 6 bytes.
    DWORD bytes = static_cast<DWORD>((::lstrlenW(value) + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key.Get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            bytes) == ERROR_SUCCESS;
}

UINT App::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) const {
    if (registryKey_.empty() || section == nullptr || entry == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    // The type flag makes the call fail for anything but a DWORD, so a number stored as text
    // yields the default.
    if (::RegGetValueW(HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), entry, RRF_RT_REG_DWORD,
                       &type, &value, &size) != ERROR_SUCCESS) {
        return static_cast<UINT>(defaultValue);
    }
    return value;
}

bool App::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
    if (registryKey_.empty() || section == nullptr || entry == nullptr) {
        return false;
    }
    HKEY created = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, ProfileKeyPath(section).c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &created, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegKey key(created);
    // Negative values keep their bit pattern: -1 is stored as 0xFFFFFFFF, and GetProfileInt
    // returns it as a UINT that converts back to -1.
    DWORD data = static_cast<DWORD>(value);
    return ::RegSetValueExW(key.Get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof(data)) == ERROR_SUCCESS;
}

}  // namespace tomelo
