#include "update/update_reply.h"

#include <algorithm>
#include <string_view>

namespace update {
namespace {

bool IsSpace(char c) {
    // The white space of the C library's scanf in the "C" locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads white space, the word and a token that ends at white space; false when the word does not
// follow or the token is empty or too long.
bool ReadField(std::string_view text, size_t& at, std::string_view word, size_t limit,
               std::string& token) {
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    if (text.substr(at, word.size()) != word) {
        return false;
    }
    at += word.size();
    const size_t start = at;
    while (at < text.size() && !IsSpace(text[at])) {
        ++at;
    }
    if (at == start || at - start > limit) {
        return false;
    }
    token.assign(text.substr(start, at - start));
    return true;
}

// Equal but for the case of ASCII letters (the names compared here are ASCII).
bool EqualsNoCase(const std::wstring& a, std::wstring_view b) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with or without an extension.
bool IsDeviceName(const std::wstring& name) {
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
        if (EqualsNoCase(stem, device)) {
            return true;
        }
    }
    if (stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9') {
        const std::wstring prefix = stem.substr(0, 3);
        return EqualsNoCase(prefix, L"COM") || EqualsNoCase(prefix, L"LPT");
    }
    return false;
}

}  // namespace

bool ParseUpdateReply(std::string_view reply, UpdateOffer& offer) {
    // The reply is text: whatever follows a NUL byte is not read.
    reply = reply.substr(0, reply.find('\0'));
    std::string text;
    text.reserve(reply.size());
    for (size_t i = 0; i < reply.size();) {
        if (reply.compare(i, 3, "<p>") == 0) {
            text += ' ';
            i += 3;
        } else if (reply.compare(i, 4, "</p>") == 0) {
            text += ' ';
            i += 4;
        } else {
            text += reply[i++];
        }
    }
    UpdateOffer read;
    size_t at = 0;
    if (!ReadField(text, at, "LastVersion:", kMaxVersionLength, read.version) ||
        !ReadField(text, at, "DownloadURL:", kMaxAddressLength, read.address)) {
        return false;
    }
    offer = std::move(read);
    return true;
}

bool IsNewerVersion(const std::string& offered, const std::string& running) {
    return offered.compare(running) > 0;
}

std::wstring PackageFileName(const std::wstring& name) {
    const size_t slash = name.find_last_of(L"/\\");
    std::wstring file = slash == std::wstring::npos ? name : name.substr(slash + 1);
    const bool dotsOnly = file.find_first_not_of(L'.') == std::wstring::npos;
    const bool badCharacter = std::any_of(file.begin(), file.end(), [](wchar_t c) {
        return c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos;
    });
    const bool badEnd = !file.empty() && (file.back() == L'.' || file.back() == L' ');
    // A name the extractor could take for a switch.
    const bool switchLike = !file.empty() && file.front() == L'-';
    const bool ownFile = EqualsNoCase(file, kExtractorName) || EqualsNoCase(file, kUpdaterName) ||
                         EqualsNoCase(file, kHandOverName);
    if (dotsOnly || badCharacter || badEnd || switchLike || ownFile || IsDeviceName(file) ||
        file.size() > 200) {
        return kFallbackPackageName;
    }
    return file;
}

}  // namespace update
