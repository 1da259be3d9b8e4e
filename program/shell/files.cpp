/*
 * Replaces a file by writing a sibling file and renaming it over the target, and reads whole files
 * into memory. A replacement first takes a named mutex derived from the path, then writes,
 * flushes, closes and moves, and a failed step skips those after it. The write call goes through
 * an atomic pointer so that it can be swapped.
 */
#include "shell/files.h"

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <iterator>

#include "base/handles.h"

namespace {

BOOL PlatformWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written) {
    return ::WriteFile(file, data, size, written, nullptr);
}

std::atomic<WriteFileRoutine> g_writeFile{&PlatformWriteFile};

// Writers of one file take turns, across the copies of the program too (two copies of one
// account save the same shelf document): each holds a mutex named after the file while it
// writes the replacement and moves it into place.
std::wstring WriterMutexName(const std::wstring& path) {
    // Folded to lower case so that spellings that differ only in case share one mutex.
    std::wstring folded = path;
    if (!folded.empty()) {
        ::CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    }
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
    for (wchar_t unit : folded) {
        hash = (hash ^ static_cast<uint16_t>(unit)) * 1099511628211ull;
    }
    // The path is hashed because a mutex name may not hold further backslashes after its "Local\"
    // prefix. The name is 23 characters plus 16 hex digits.
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Local\\TomeloFileWriter-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

class WriterTurn {
public:
    explicit WriterTurn(const std::wstring& path)
        : mutex_(::CreateMutexW(nullptr, FALSE, WriterMutexName(path).c_str())) {
        if (mutex_) {
            // A writer that died holding the mutex leaves it abandoned: the turn is ours then.
            const DWORD waited = ::WaitForSingleObject(mutex_.Get(), kLongestWait);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    // Releases only a mutex this thread got; after a timeout held_ is still false. The body runs
    // before mutex_ closes its handle.
    ~WriterTurn() {
        if (held_) {
            ::ReleaseMutex(mutex_.Get());
        }
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    static constexpr DWORD kLongestWait = 30000;
    tomelo::KernelHandle mutex_;
    bool held_ = false;
};

}  // namespace

void SetWriteFileRoutineForTesting(WriteFileRoutine routine) {
    g_writeFile.store(routine != nullptr ? routine : &PlatformWriteFile);
}

std::wstring ReplacementFileName(const std::wstring& path) {
    return path + L".saving";
}

DWORD ReplaceFileContents(const std::wstring& path, const void* data, size_t size) {
    // Taken before the temporary file is opened, since writers of one target share its name, and
    // held until the move or the deletion is over.
    const WriterTurn turn(path);
    const std::wstring temporary = ReplacementFileName(path);
    DWORD error = ERROR_SUCCESS;
    {
        tomelo::FileHandle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return ::GetLastError();
        }
        const auto* bytes = static_cast<const BYTE*>(data);
        const WriteFileRoutine write = g_writeFile.load();
        while (size > 0) {
            // WriteFile counts in a DWORD, so large data goes in pieces of up to 1 GiB: 2.5 GiB
            // takes 1, 1 and 0.5. Size 0 skips the loop and yields an empty file.
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            // A write that succeeds with 0 bytes also counts as failed, or the loop would never
            // end.
            if (!write(file.Get(), bytes, chunk, &written) || written == 0) {
                error = ::GetLastError();
                if (error == ERROR_SUCCESS) {
                    error = ERROR_WRITE_FAULT;
                }
                break;
            }
            bytes += written;
            size -= written;
        }
        // The data must be on disk before the rename, or a crash could leave the target's name on
        // incomplete content.
        if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.Get())) {
            error = ::GetLastError();
        }
        // Closed by hand to see the error, and before the move, because the handle shares nothing.
        // Release keeps the destructor from closing it again.
        if (error == ERROR_SUCCESS && !::CloseHandle(file.Release())) {
            error = ::GetLastError();
        }
    }
    if (error == ERROR_SUCCESS &&
        !::MoveFileExW(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        ::DeleteFileW(temporary.c_str());
    }
    return error;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size{};
    // The 1 GiB limit also keeps the DWORD cast in the read below exact.
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > (1LL << 30)) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                        &read, nullptr)) {
            bytes.clear();
            return false;
        }
        // The file became shorter after its size was taken: with 60 of 100 bytes read, the result
        // is cut to 60.
        if (read == 0) {
            break;
        }
        done += read;
    }
    bytes.resize(done);
    return true;
}
