// Package: the updater. Started in the program's "Update" folder with the package file name as
// its only argument, it ends the running program, unpacks the package over the program folder
// with the extractor "UnPack.bin" of this folder, removes the extractor and starts the new
// program. Whatever happens it ends with exit code 0.
#include <windows.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

std::wstring FullPath(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    out.resize(n);
    return out;
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\windows\\system32");
}

// Starts `program` (a full path, never searched for) with `args`; no command interpreter is
// involved, so no character of an argument can act as a command separator or redirection.
// Waits up to `wait_ms` (0: not at all) for it to end.
void Start(const std::wstring& program, const std::vector<std::wstring>& args, DWORD flags,
           DWORD wait_ms) {
    std::vector<std::wstring> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = package::CommandLine(all);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &si, &pi)) {
        return;  // the result of every step is ignored
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (wait_ms != 0) WaitForSingleObject(process.get(), wait_ms);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 0;
    const std::wstring package_name = argv[1];

    // End every running copy of the program so that its files can be replaced.
    Start(SystemFolder() + L"\\taskkill.exe", {L"/f", L"/im", L"tomelo.exe"}, CREATE_NO_WINDOW,
          30000);
    Sleep(500);

    // Unpack the package over the program folder, one argument each.
    Start(FullPath(L"UnPack.bin"), {L"-y", L"x", package_name, L"..\\"}, CREATE_NO_WINDOW,
          INFINITE);
    DeleteFileW(L"UnPack.bin");

    // Start the new program; its current folder stays this update folder.
    Start(FullPath(L"..\\tomelo.exe"), {}, 0, 0);
    return 0;
}
