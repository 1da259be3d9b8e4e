// Conversions between UTF-16 and the narrow texts the program exchanges: the ANSI code page
// (the system's unless a setting fixes it) and UTF-8. A null argument gives the empty text.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The code page of AnsiToWide and WideToAnsi: 0 means the system's ANSI code page (CP_ACP);
// 936 fixes Simplified Chinese.
void SetNarrowCodePage(UINT codePage);
UINT NarrowCodePage();

std::wstring AnsiToWide(const char* text);
std::string WideToAnsi(const wchar_t* text);
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const wchar_t* text);

// The same over counted texts (which may hold NULs).
std::wstring MultiByteToWide(UINT codePage, std::string_view text);
std::string WideToMultiByte(UINT codePage, std::wstring_view text);
