// Texts of the shelf views measured, cut and compared the way the views show them: in the legacy
// double-byte code page, where a Chinese character takes two bytes and an ASCII character one.
#pragma once

#include <string>
#include <string_view>

namespace shelf {

// The text in the legacy double-byte code page (Simplified Chinese), or in the program's narrow
// code page where the system lacks it. Characters the code page lacks become one byte each.
std::string LegacyBytes(std::wstring_view text);
// Its length in those bytes.
int LegacyLength(std::wstring_view text);

// The text as the grid shows it under a cover: whole when shorter than 27 bytes, otherwise the
// longest prefix of whole characters that fits in 23 bytes followed by "...". shortened (may be
// null) tells whether it was cut.
std::wstring ShortenForDisplay(const std::wstring& text, bool* shortened = nullptr);

// How a shelf view column sorts: the pages column as decimal integers, every other column as
// byte strings in the legacy code page.
enum class SortKind { Bytes, Integer };

// A column text prepared once for many comparisons.
struct SortKey {
    std::string bytes;
    long long number = 0;
};
SortKey MakeSortKey(std::wstring_view text, SortKind kind);
// Negative, zero or positive like strcmp, ascending.
int CompareSortKeys(const SortKey& a, const SortKey& b, SortKind kind);

}  // namespace shelf
