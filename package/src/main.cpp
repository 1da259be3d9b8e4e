// Package: the updater. Started in the program's "Update" folder with the package file name as
// its only argument, it waits for the running program of this installation to end (the program
// starts it once its closing save is done; after a few seconds a copy that is still running is
// ended by force; a tomelo.exe of another folder is left alone),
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

// The full path of a process's image; empty when it cannot be read.
std::wstring ImagePath(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
    path.resize(size);
    return FullPath(path);
}

// Every running copy of the program of this installation (its image is the given program
// file), opened to be waited for and ended. A program of the same name elsewhere (another
// installation) is left alone.
std::vector<HANDLE> OpenProgramCopies(const std::wstring& program) {
    std::vector<HANDLE> copies;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return copies;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"tomelo.exe") != 0) continue;
        HANDLE process =
            OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                        entry.th32ProcessID);
        if (process == nullptr) continue;
        const std::wstring image = ImagePath(process);
        if (!image.empty() &&
            CompareStringOrdinal(image.c_str(), -1, program.c_str(), -1, TRUE) == CSTR_EQUAL) {
            copies.push_back(process);
        } else {
            CloseHandle(process);
        }
    }
    return copies;
}

// Waits up to the bound for every copy of the program to end, then ends the rest by force and
// waits until they are gone, so that their files can be replaced.
void EndProgram(const std::wstring& program, DWORD wait_ms) {
    std::vector<HANDLE> copies = OpenProgramCopies(program);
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

    const std::wstring program = FullPath(L"..\\tomelo.exe");

    // Let the program of this installation finish closing, end what still runs, then pause a
    // moment.
    EndProgram(program, kProgramEndWaitMs);
    Sleep(500);

    // Unpack the package over the program folder, one argument each; "--" ends the switches, so
    // that no package name (one starting with "-") is taken for one.
    Start(FullPath(L"UnPack.bin"), {L"-y", L"x", L"--", package_name, L"..\\"}, CREATE_NO_WINDOW,
          INFINITE);
    DeleteFileW(L"UnPack.bin");

    // Start the new program; its current folder stays this update folder.
    Start(program, {}, 0, 0);
    return 0;
}
