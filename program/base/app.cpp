#include "base/app.h"

#include "base/handles.h"

namespace tomelo {

namespace {

App* g_current = nullptr;

std::wstring ModuleBaseName(HINSTANCE module) {
    wchar_t path[MAX_PATH * 2];
    DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    std::wstring name(path, length < std::size(path) ? length : 0);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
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
}

App::~App() {
    if (g_current == this) {
        g_current = previous_;
    }
}

App* App::Current() {
    return g_current;
}

int App::Main() {
    if (!InitInstance()) {
        return ExitInstance();
    }
    exitCode_ = Run();
    return ExitInstance();
}

int App::Run() {
    MSG message;
    BOOL status;
    while ((status = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (status == -1) {
            return -1;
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
    if (::RegQueryValueExW(key.Get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return fallback;
    }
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
    DWORD data = static_cast<DWORD>(value);
    return ::RegSetValueExW(key.Get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof(data)) == ERROR_SUCCESS;
}

}  // namespace tomelo
