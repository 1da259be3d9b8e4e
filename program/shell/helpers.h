// The common helpers of the program: command-line splitting, resources, paths and files, display
// formats, device facts and shell services. Free functions, so that every layer above the shell
// can use them without the application object.
#pragma once

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

int SplitCommandLineText(const std::wstring& commandLine, std::vector<std::wstring>& target);
// The folder of a program path: the text up to and including its last backslash.
std::wstring FolderOfProgram(const std::wstring& programPath);

// Writes the raw bytes of a resource to a file (created or truncated); 1 on success, 0 when
// the resource is missing or the file cannot be written.
int ExtractResourceToFile(WORD id, const wchar_t* type, const std::wstring& path,
                          HMODULE module = nullptr);

std::wstring FileNameOfPath(const std::wstring& path, wchar_t separator, bool stripExtension);
std::wstring FileExtOfPath(const std::wstring& path);
// Creates every folder whose path is a prefix of the argument ending before a backslash.
void CreateFolderPath(const std::wstring& path);
// True when at least one entry matches (wildcards allowed).
bool FileExists(const std::wstring& path);
// Size of the file in bytes; 0 when it does not exist or cannot be examined.
uint64_t FileLength(const std::wstring& path);

// "512.0B", "1.5KB", "1,023.9KB", ...; "?" beyond the last unit.
std::wstring FormatByteSize(uint64_t count, std::initializer_list<const wchar_t*> units);
// With the units "B" "KB" "MB" "GB" "TB".
std::wstring FormatByteSize(uint64_t count);
// "999毫秒", "59秒", "3分20秒", "1天1小时", ...
std::wstring FormatDuration(int32_t milliseconds);
// The local time in the strftime pattern; empty when it cannot be made or exceeds 127
// characters.
std::wstring FormatNow(const wchar_t* pattern);

// Hardware address of the first network adapter as six upper-case hex pairs joined by the
// separator; empty when the adapters cannot be listed.
std::wstring MacAddressText(const wchar_t* separator);
// "Microsoft Windows 7", "Microsoft Windows 10", ... of the running system.
std::wstring OsNameText();
std::wstring OsNameOfVersion(DWORD major, DWORD minor, DWORD build);
void ScreenSize(int& width, int& height);

// Opens the file manager on the file's folder with the file selected.
bool ShowInFolder(const std::wstring& path);
// The shell icon and type name of a file by its name and attributes (the file is not
// opened); the caller destroys info.hIcon.
bool ShellFileIcon(const std::wstring& path, SHFILEINFOW& info, bool large);
// The first file of a drop.
std::wstring DroppedFileName(HDROP drop);
