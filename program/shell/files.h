// Whole-file reads and the crash-safe replacement of a file's content.
#pragma once

#include <windows.h>

#include <string>

// Writes the bytes to a temporary file in the same folder, flushes it and only then moves it
// over the target. Returns ERROR_SUCCESS or the Win32 error; on failure the target is untouched
// and the temporary file is removed.
DWORD ReplaceFileContents(const std::wstring& path, const void* data, size_t size);
// The temporary file name ReplaceFileContents uses for a target.
std::wstring ReplacementFileName(const std::wstring& path);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// Lets a test stand in for WriteFile inside ReplaceFileContents (null restores it).
using WriteFileRoutine = BOOL (*)(HANDLE file, const void* data, DWORD size, DWORD* written);
void SetWriteFileRoutineForTesting(WriteFileRoutine routine);
