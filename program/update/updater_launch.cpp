/*
 * Puts the updater and its extractor into the update folder, starts the updater hidden, and keeps
 * a small note of the version handed over. The files must be written before the start, since the
 * start only builds the path and runs what is there. The note is independent of both: callers
 * write, read and delete it themselves.
 */
#include "update/updater_launch.h"

#include "base/handles.h"
#include "ids.h"
#include "shell/helpers.h"
#include "update/update_reply.h"

namespace update {

std::wstring UpdateFolderOf(const std::wstring& programFolder) {
    return programFolder + kUpdateFolder;
}

bool WriteUpdaterFiles(const std::wstring& updateFolder, HMODULE module) {
    // Extraction reports success as 1; if the extractor fails, the updater is not written at all.
    return ExtractResourceToFile(static_cast<WORD>(ids::res::ExtractorBinary), L"BIN",
                                 updateFolder + kExtractorName, module) == 1 &&
           ExtractResourceToFile(static_cast<WORD>(ids::res::UpdaterBinary), L"BIN",
                                 updateFolder + kUpdaterName, module) == 1;
}

std::wstring UpdaterCommandLine(const std::wstring& updaterPath, const std::wstring& packageName) {
    // Neither text can hold a double quote (paths and stored package names never do), and
    // neither ends in a backslash, so plain quotes keep each one argument.
    return L"\"" + updaterPath + L"\" \"" + packageName + L"\"";
}

bool StartUpdater(const std::wstring& updateFolder, const std::wstring& packageName) {
    const std::wstring updater = updateFolder + kUpdaterName;
    // A quote inside either text would end its argument early and shift the rest, so such names
    // are refused before the command line is built.
    if (packageName.find(L'"') != std::wstring::npos || updater.find(L'"') != std::wstring::npos) {
        return false;
    }
    // CreateProcessW may modify the command line in place, so it needs a writable buffer of its
    // own.
    std::wstring commandLine = UpdaterCommandLine(updater, packageName);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(updater.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, updateFolder.c_str(), &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

std::string HandedOverVersion(const std::wstring& updateFolder) {
    tomelo::FileHandle file(::CreateFileW((updateFolder + kHandOverName).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return {};
    }
    // One byte more than the longest version: a note of 20 bytes or more fills the buffer, reads
    // as 20 and is refused, where a 19-byte buffer would silently cut it.
    char text[kMaxVersionLength + 1] = {};
    DWORD read = 0;
    if (!::ReadFile(file.Get(), text, sizeof(text), &read, nullptr) || read > kMaxVersionLength) {
        return {};
    }
    return std::string(text, read);
}

bool NoteHandedOver(const std::wstring& updateFolder, const std::string& version) {
    tomelo::FileHandle file(::CreateFileW((updateFolder + kHandOverName).c_str(), GENERIC_WRITE, 0,
                                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // An unopened file or a short write both give false, but a partly written note is left in
    // place.
    return file &&
           ::WriteFile(file.Get(), version.data(), static_cast<DWORD>(version.size()), &written,
                       nullptr) &&
           written == version.size();
}

void ForgetHandedOver(const std::wstring& updateFolder) {
    ::DeleteFileW((updateFolder + kHandOverName).c_str());
}

}  // namespace update
