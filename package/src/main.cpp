// Package: the updater. Started in the program's "Update" folder with the package file name as
// its only argument, it waits for the running program to end (the program starts it once its
// closing save is done; after a few seconds a copy that is still running is ended by force),
// unpacks the package over the program folder with the extractor "UnPack.bin" of this folder,
// removes the extractor and starts the new program. Whatever happens it ends with exit code 0.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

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

// How long the program may take to finish closing before it is ended by force.
constexpr DWORD kProgramEndWaitMs = 10000;

// Every running copy of the program (by its image name), opened to be waited for and ended.
std::vector<HANDLE> OpenProgramCopies() {
    std::vector<HANDLE> copies;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return copies;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"tomelo.exe") != 0) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (process != nullptr) copies.push_back(process);
    }
    return copies;
}

// Waits up to the bound for every copy of the program to end, then ends the rest by force and
// waits until they are gone, so that their files can be replaced.
void EndProgram(DWORD wait_ms) {
    std::vector<HANDLE> copies = OpenProgramCopies();
    const DWORD start = GetTickCount();
    for (HANDLE copy : copies) {
        const DWORD spent = GetTickCount() - start;
        WaitForSingleObject(copy, spent < wait_ms ? wait_ms - spent : 0);
    }
    for (HANDLE copy : copies) {
        if (WaitForSingleObject(copy, 0) == WAIT_TIMEOUT) {
            TerminateProcess(copy, 0);
            WaitForSingleObject(copy, 5000);
        }
        CloseHandle(copy);
    }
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

    // Let the program finish closing, end what still runs, then pause a moment.
    EndProgram(kProgramEndWaitMs);
    Sleep(500);

    // Unpack the package over the program folder, one argument each.
    Start(FullPath(L"UnPack.bin"), {L"-y", L"x", package_name, L"..\\"}, CREATE_NO_WINDOW,
          INFINITE);
    DeleteFileW(L"UnPack.bin");

    // Start the new program; its current folder stays this update folder.
    Start(FullPath(L"..\\tomelo.exe"), {}, 0, 0);
    return 0;
}
