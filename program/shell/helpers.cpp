/*
 * Small helpers that cut paths, format sizes, times and durations, and ask Windows about
 * resources, files, adapters, its version and the screen. They keep no state between calls and can
 * be called in any order. Handles and memory they get from Windows are released before they
 * return, except the icon that ShellFileIcon hands to its caller.
 */
#include "shell/helpers.h"

#include <iphlpapi.h>
#include <shlobj.h>

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <memory>

#include "base/handles.h"

// Appends to target without clearing it and returns how many arguments were added, 0 on failure.
// For an empty command line Windows supplies the path of the running program as the one argument.
int SplitCommandLineText(const std::wstring& commandLine, std::vector<std::wstring>& target) {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(commandLine.c_str(), &count);
    if (arguments == nullptr) {
        std::fputs("CommandLineToArgvW failed\n", stdout);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        target.emplace_back(arguments[i]);
    }
    ::LocalFree(arguments);
    return count;
}

// Keeps the trailing backslash, so a file name can be appended directly: "C:\App\run.exe" gives
// "C:\App\". Without a backslash the result is empty.
std::wstring FolderOfProgram(const std::wstring& programPath) {
    const size_t slash = programPath.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : programPath.substr(0, slash + 1);
}

// Returns 1 on success and 0 on failure; a null module means the running program. The resource is
// located before the file is created, so a missing resource leaves an existing file at path as it
// was.
int ExtractResourceToFile(WORD id, const wchar_t* type, const std::wstring& path, HMODULE module) {
    if (module == nullptr) {
        module = ::GetModuleHandleW(nullptr);
    }
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) {
        return 0;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    // An empty resource is accepted and gives an empty file. The data belongs to the module and is
    // not freed here.
    if (data == nullptr && size != 0) {
        return 0;
    }
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return 0;
    }
    DWORD written = 0;
    if (size != 0 && (!::WriteFile(file.Get(), data, size, &written, nullptr) || written != size)) {
        return 0;
    }
    return 1;
}

std::wstring FileNameOfPath(const std::wstring& path, wchar_t separator, bool stripExtension) {
    const size_t at = path.rfind(separator);
    std::wstring name = at == std::wstring::npos ? path : path.substr(at + 1);
    if (stripExtension) {
        // The dot is looked for in the name alone, so one in a folder's name does not count. Only
        // the last extension goes: "a.tar.gz" becomes "a.tar", and ".config" becomes empty.
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) {
            name.erase(dot);
        }
    }
    return name;
}

// The dot is part of the result: "report.pdf" gives ".pdf". Without a dot the whole path comes
// back, not an empty text.
std::wstring FileExtOfPath(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? path : path.substr(dot);
}

// Creates each folder that is followed by a backslash, outermost first, because CreateDirectoryW
// makes one level at a time. "C:\a\b\f.txt" creates "C:\a" and "C:\a\b"; a last folder needs a
// trailing backslash to be created. Results are ignored, since a folder that already exists also
// makes the call fail.
void CreateFolderPath(const std::wstring& path) {
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        // A leading backslash has an empty prefix, which names no folder.
        if (at == 0) {
            continue;
        }
        const std::wstring folder = path.substr(0, at);
        if (folder.size() == 2 && folder[1] == L':') {
            continue;  // a drive, not a folder
        }
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
}

// Asks for a directory entry without opening the file. A folder counts too, and so does a wildcard
// pattern with a match.
bool FileExists(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    tomelo::FindHandle find(::FindFirstFileW(path.c_str(), &data));
    return find.Valid();
}

// Returns 0 both for an empty file and when the attributes cannot be read.
uint64_t FileLength(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Divides by 1024 until the count is below 1024, moving one unit on each time. 1536 leaves 512, so
// tenths is 5120 / 1024 = 5 and the count 1: "1.5KB". Tenths are cut, not rounded. A count still
// too large after the last unit gives "?".
std::wstring FormatByteSize(uint64_t count, std::initializer_list<const wchar_t*> units) {
    uint64_t tenths = 0;
    for (const wchar_t* unit : units) {
        if (count < 1024) {
            wchar_t text[64];
            // Counts from 1000 to 1023 stay in their unit and get a thousands comma: 1023 bytes
            // reads "1,023.0B".
            if (count / 1000 != 0) {
                std::swprintf(text, std::size(text), L"%d,%03d.%d%ls",
                              static_cast<int>(count / 1000), static_cast<int>(count % 1000),
                              static_cast<int>(tenths), unit);
            } else {
                std::swprintf(text, std::size(text), L"%d.%d%ls", static_cast<int>(count),
                              static_cast<int>(tenths), unit);
            }
            return text;
        }
        tenths = ((count % 1024) * 10) / 1024;
        count /= 1024;
    }
    return L"?";
}

std::wstring FormatByteSize(uint64_t count) {
    return FormatByteSize(count, {L"B", L"KB", L"MB", L"GB", L"TB"});
}

// Each divisor turns the previous step's unit into the next, and the first quotient below its
// limit is shown. From minutes on, the remainder follows in the smaller unit: 90000 ms becomes 90
// seconds, then quotient 1 and remainder 30, shown as "1分30秒". Milliseconds and seconds stand
// alone, so 1500 gives "1秒".
std::wstring FormatDuration(int32_t milliseconds) {
    static const wchar_t* const kUnits[] = {L"毫秒", L"秒", L"分", L"小时", L"天", L"月", L"年"};
    static const int32_t kDivisors[] = {1, 1000, 60, 60, 24, 30, 12};
    static const int32_t kLimits[] = {1000, 60, 60, 24, 30, 12, 0};
    constexpr int kSteps = 7;
    int32_t value = milliseconds;
    wchar_t text[64];
    for (int step = 0; step < kSteps; ++step) {
        const int32_t quotient = value / kDivisors[step];
        if (step == kSteps - 1 || quotient < kLimits[step]) {
            if (step <= 1) {
                std::swprintf(text, std::size(text), L"%d%ls", quotient, kUnits[step]);
            } else {
                std::swprintf(text, std::size(text), L"%d%ls%d%ls", quotient, kUnits[step],
                              value % kDivisors[step], kUnits[step - 1]);
            }
            return text;
        }
        value = quotient;
    }
    return {};
}

std::wstring FormatNow(const wchar_t* pattern) {
    if (pattern == nullptr) {
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_s(&local, &now) != 0) {
        return {};
    }
    // Room beyond the limit: the runtime may cut a long result short instead of failing.
    wchar_t text[512];
    const size_t length = std::wcsftime(text, std::size(text), pattern, &local);
    // wcsftime returns 0 when the text does not fit or is empty. A result of 127 characters is
    // still accepted; a longer one gives an empty text.
    if (length == 0 || length > 127) {
        return {};
    }
    return std::wstring(text, length);
}

std::wstring MacAddressText(const wchar_t* separator) {
    // Room for 16 adapters first; a longer list gets the size the platform asks for.
    ULONG size = 16 * sizeof(IP_ADAPTER_INFO);
    std::unique_ptr<BYTE[]> buffer;
    DWORD result = ERROR_BUFFER_OVERFLOW;
    // Starts as if the buffer had been too small, to enter the loop. A failed call stores the
    // needed size in size for the next attempt; the list can grow in between, hence more than one
    // retry.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<BYTE[]>(size);
        result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    }
    if (result != ERROR_SUCCESS) {
        return {};
    }
    // Only the first adapter in the list is used. With "-" as separator the text looks like
    // "00-1A-2B-3C-4D-5E"; null joins the bytes directly.
    const auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.get());
    const wchar_t* join = separator != nullptr ? separator : L"";
    wchar_t text[128];
    std::swprintf(text, std::size(text), L"%02X%ls%02X%ls%02X%ls%02X%ls%02X%ls%02X",
                  adapter->Address[0], join, adapter->Address[1], join, adapter->Address[2], join,
                  adapter->Address[3], join, adapter->Address[4], join, adapter->Address[5]);
    return text;
}

// Goes by the numbers alone: any 5.x above 5.0 is named XP, and any 6.x above 6.2 is named 8.1.
std::wstring OsNameOfVersion(DWORD major, DWORD minor, DWORD build) {
    switch (major) {
        case 4:
            return minor == 0 ? L"Microsoft Windows NT" : L"Microsoft Windows 98";
        case 5:
            return minor == 0 ? L"Microsoft Windows 2000" : L"Microsoft Windows XP";
        case 6:
            switch (minor) {
                case 0:
                    return L"Microsoft Windows Vista";
                case 1:
                    return L"Microsoft Windows 7";
                case 2:
                    return L"Microsoft Windows 8";
                default:
                    return L"Microsoft Windows 8.1";
            }
        case 10:
            // Windows 11 kept the version number 10.0 and is told apart by its build.
            return build >= 22000 ? L"Microsoft Windows 11" : L"Microsoft Windows 10";
        default:
            return L"Unknown";
    }
}

std::wstring OsNameText() {
    // GetVersionEx reports 6.2 to programs without a compatibility manifest; the system's own
    // version call does not.
    using RtlGetVersionRoutine = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // ntdll is loaded in every Windows process, so its handle is only looked up and needs no
    // release.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto routine = ntdll != nullptr
                       ? reinterpret_cast<RtlGetVersionRoutine>(
                             reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                       : nullptr;
    // RtlGetVersion returns 0 on success. The fallback unpacks GetVersion's low word, major in the
    // low byte and minor in the high one: 0x0106 is 6.1. Build 0 makes version 10 read as Windows
    // 10.
    if (routine == nullptr || routine(&version) != 0) {
        const DWORD packed = ::GetVersion();
        version.dwMajorVersion = LOBYTE(LOWORD(packed));
        version.dwMinorVersion = HIBYTE(LOWORD(packed));
        version.dwBuildNumber = 0;
    }
    return OsNameOfVersion(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
}

// The desktop window spans the primary monitor. Should the call fail, the zeroed rectangle gives 0
// by 0.
void ScreenSize(int& width, int& height) {
    RECT rect{};
    ::GetWindowRect(::GetDesktopWindow(), &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

bool ShowInFolder(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(path.c_str());
    if (item == nullptr) {
        return false;
    }
    // With no child items given, the shell opens the parent folder and selects the item itself.
    // The calling thread must have initialised COM.
    const HRESULT result = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ::ILFree(item);
    return SUCCEEDED(result);
}

// With SHGFI_USEFILEATTRIBUTES the file need not exist: icon and type name follow from the name's
// extension. On success the caller owns info.hIcon and must destroy it; clearing info first leaves
// no old handle there after a failure.
bool ShellFileIcon(const std::wstring& path, SHFILEINFOW& info, bool large) {
    info = SHFILEINFOW{};
    const UINT flags = SHGFI_ICON | SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES |
                       (large ? SHGFI_LARGEICON : SHGFI_SMALLICON);
    return ::SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags) != 0;
}

// Takes only the first file of the drop. The drop handle is not released here; DragFinish remains
// with the caller.
std::wstring DroppedFileName(HDROP drop) {
    wchar_t name[1025] = {};
    const UINT length = ::DragQueryFileW(drop, 0, name, 1024);
    // The length is capped so that the copy stays inside the buffer.
    return std::wstring(name, length < 1024 ? length : 1024);
}
