// The program's own line files (the marks of a book, the books of this computer): one record a
// line, its fields parted by tabs, each text field UTF-8 with backslash, tab, CR and LF escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A text as a field: UTF-8, "\\" "\t" "\r" "\n" written as two characters each.
std::string EscapeField(const std::wstring& text);
// The text of a field written by EscapeField; an unknown escape stands for the character after
// the backslash, a lone backslash at the end for itself.
std::wstring UnescapeField(std::string_view field);
// The parts of a text between separators (one more than the separators; views into the text).
std::vector<std::string_view> SplitAt(std::string_view text, char separator);
