// A stand-in program for the updater's tests. It appends a line to "<its file name>.log" in its
// current folder: its arguments separated by '|'. With the first argument "--wait" it then
// stays alive for a minute (a running program for the updater to end); with "--linger MS" it
// stays that long and then ends on its own, writing "<its file name>.ended" (a program that
// finishes closing while the updater waits).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
    std::wstring line;
    for (int i = 1; i < argc; ++i) line += std::wstring(i > 1 ? L"|" : L"") + argv[i];
    line += L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    HANDLE log = CreateFileW((name + L".log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(log, utf8.data(), DWORD(utf8.size()), &written, nullptr);
        CloseHandle(log);
    }
    if (argc > 1 && std::wstring(argv[1]) == L"--wait") Sleep(60000);
    if (argc > 2 && std::wstring(argv[1]) == L"--linger") {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        HANDLE ended = CreateFileW((name + L".ended").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ended != INVALID_HANDLE_VALUE) CloseHandle(ended);
    }
    return 0;
}
