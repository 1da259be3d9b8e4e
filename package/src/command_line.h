// Building Windows command lines that the C runtime splits back into the same arguments.
#pragma once

#include <string>
#include <vector>

namespace package {

// Quotes one argument when it holds white space or quotes (or is empty); backslashes are doubled
// only where they precede a quote, as the runtime's splitting rules require.
inline std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(2 * backslashes + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

inline std::wstring CommandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (!line.empty()) line += L' ';
        line += QuoteArgument(a);
    }
    return line;
}

}  // namespace package
