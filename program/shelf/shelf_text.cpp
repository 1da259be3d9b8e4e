#include "shelf/shelf_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "shell/text.h"

namespace shelf {

namespace {

constexpr UINT kLegacyCodePage = 936;
constexpr int kWholeBelow = 27;  // bytes: shorter texts are shown whole
// With the dots a cut text has at most 23 + 3 = 26 bytes, the longest length still shown whole.
constexpr int kCutTo = 23;       // bytes kept before "..."

UINT LegacyCodePage() {
    static const UINT page =
        ::IsValidCodePage(kLegacyCodePage) ? kLegacyCodePage : NarrowCodePage();
    return page;
}

// Bytes of one character (a surrogate pair counts as one) in the legacy code page.
int CharacterBytes(std::wstring_view character) {
    if (character.size() == 1 && character[0] < 0x80) {
        return 1;
    }
    const int bytes =
        ::WideCharToMultiByte(LegacyCodePage(), 0, character.data(),
                              static_cast<int>(character.size()), nullptr, 0, nullptr, nullptr);
    return bytes > 0 ? bytes : 1;
}

}  // namespace

std::string LegacyBytes(std::wstring_view text) {
    return WideToMultiByte(LegacyCodePage(), text);
}

int LegacyLength(std::wstring_view text) {
    // ASCII characters take one byte each, so a pure ASCII text is measured without converting it.
    bool ascii = true;
    for (const wchar_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    return ascii ? static_cast<int>(text.size()) : static_cast<int>(LegacyBytes(text).size());
}

std::wstring ShortenForDisplay(const std::wstring& text, bool* shortened) {
    if (LegacyLength(text) < kWholeBelow) {
        if (shortened != nullptr) *shortened = false;
        return text;
    }
    std::wstring result;
    int used = 0;
    for (size_t i = 0; i < text.size();) {
        // Both halves of a surrogate pair are kept or dropped together; a high half at the very
        // end stands alone.
        const size_t length = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() ? 2 : 1;
        const int bytes = CharacterBytes(std::wstring_view(text).substr(i, length));
        // Of 14 Chinese characters (28 bytes) eleven are kept: they take 22 bytes, and a twelfth
        // would make 24.
        if (used + bytes > kCutTo) {
            break;
        }
        used += bytes;
        result.append(text, i, length);
        i += length;
    }
    if (shortened != nullptr) *shortened = true;
    return result + L"...";
}

SortKey MakeSortKey(std::wstring_view text, SortKind kind) {
    SortKey key;
    if (kind == SortKind::Integer) {
        key.number = std::wcstoll(std::wstring(text).c_str(), nullptr, 10);
    } else if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; })) {
        key.bytes.assign(text.begin(), text.end());  // ASCII is the same in every code page
    } else {
        key.bytes = LegacyBytes(text);
    }
    return key;
}

int CompareSortKeys(const SortKey& a, const SortKey& b, SortKind kind) {
    if (kind == SortKind::Integer) {
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    }
    // Unsigned bytes, so that double-byte characters sort after ASCII.
    const size_t common = a.bytes.size() < b.bytes.size() ? a.bytes.size() : b.bytes.size();
    const int order = std::memcmp(a.bytes.data(), b.bytes.data(), common);
    if (order != 0) {
        return order;
    }
    // With an equal common part the shorter text comes first: "ab" before "abc".
    return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
}

}  // namespace shelf
