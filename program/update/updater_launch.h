// Handing a verified package to the updater: the extractor and the updater written from the
// program's resources into the update folder, the updater started there without a command
// interpreter, and the note of the version handed over.
#pragma once

#include <windows.h>

#include <string>

namespace update {

// "<program folder>Update\".
std::wstring UpdateFolderOf(const std::wstring& programFolder);

// Writes "UnPack.bin" (resource 226) and "Package.exe" (resource 228) of the module into the
// update folder; false when either is missing or cannot be written.
bool WriteUpdaterFiles(const std::wstring& updateFolder, HMODULE module = nullptr);

// The updater's command line: its own path and the package name, each quoted.
std::wstring UpdaterCommandLine(const std::wstring& updaterPath, const std::wstring& packageName);

// Starts "<update folder>Package.exe" with the package name as its only argument and the update
// folder as its current folder, without a window; the application is named explicitly, so no
// other program can stand in for it. False when it could not be started.
bool StartUpdater(const std::wstring& updateFolder, const std::wstring& packageName);

// The version last handed to the updater ("handed-over.txt" in the update folder): written just
// before the updater starts. A check that is offered that same version again finds that the
// update did not take (the program still runs its old version), so it does not hand it over a
// second time in a row.
std::string HandedOverVersion(const std::wstring& updateFolder);
bool NoteHandedOver(const std::wstring& updateFolder, const std::string& version);
void ForgetHandedOver(const std::wstring& updateFolder);

}  // namespace update
