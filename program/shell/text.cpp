/*
 * Converts between UTF-16 and narrow text. The pointer versions turn null into the empty text,
 * pick a code page and pass on to the two counted versions, which measure first and convert
 * second. The ANSI pair reads its code page anew at each call, so a change applies from the next
 * conversion on.
 */
#include "shell/text.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>

namespace {

std::atomic<UINT> g_narrowCodePage{0};

}  // namespace

void SetNarrowCodePage(UINT codePage) {
    g_narrowCodePage.store(codePage);
}

UINT NarrowCodePage() {
    UINT codePage = g_narrowCodePage.load();
    return codePage != 0 ? codePage : CP_ACP;
}

std::wstring MultiByteToWide(UINT codePage, std::string_view text) {
    // The system functions take the length as an int and treat a length of 0 as an error, so both
    // cases end here.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // Without a buffer the call only returns the size needed. As the length is explicit, no
    // terminator is counted: "abc" gives 3, not 4.
    int needed = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring result(static_cast<size_t>(needed), L'\0');
    needed = ::MultiByteToWideChar(codePage, 0, text.data(), length, result.data(), needed);
    // If the second call fails, the result is empty and not a run of NULs.
    result.resize(needed > 0 ? static_cast<size_t>(needed) : 0);
    return result;
}

std::string WideToMultiByte(UINT codePage, std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    int needed =
        ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string result(static_cast<size_t>(needed), '\0');
    needed = ::WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), needed, nullptr,
                                   nullptr);
    result.resize(needed > 0 ? static_cast<size_t>(needed) : 0);
    return result;
}

std::wstring AnsiToWide(const char* text) {
    // The view made from the pointer ends at the first NUL; text with NULs inside has to use the
    // counted version.
    return text != nullptr ? MultiByteToWide(NarrowCodePage(), text) : std::wstring();
}

std::string WideToAnsi(const wchar_t* text) {
    return text != nullptr ? WideToMultiByte(NarrowCodePage(), text) : std::string();
}

std::wstring Utf8ToWide(const char* text) {
    return text != nullptr ? MultiByteToWide(CP_UTF8, text) : std::wstring();
}

std::string WideToUtf8(const wchar_t* text) {
    return text != nullptr ? WideToMultiByte(CP_UTF8, text) : std::string();
}
