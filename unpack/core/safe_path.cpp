/*
 * Splits an archive entry's name into path components and refuses names that could leave the
 * target directory or that Windows cannot hold as plain files. SafeComponents first checks the
 * whole name, then cuts it at either slash and tests the pieces one by one. Printable prepares a
 * name for display and does no checking.
 */
#include "safe_path.h"

#include <cctype>
#include <cstdint>

namespace unpack {
namespace {

bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is refused before its bytes are read.
        if (s.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            uint8_t d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin holds the smallest value that needs each length, so overlong forms fail: C0 AF
        // decodes to 0x2F, a slash, which is below 0x80. Surrogates are refused too.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits), CONIN$, CONOUT$: with or
// without an extension, they name devices on Windows.
bool IsDeviceName(const std::string& component) {
    // Cuts at the first dot and then drops trailing spaces, so "nul .txt" is tested as "NUL".
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base = Upper(base);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$") {
        return true;
    }
    if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        std::string digit = base.substr(3);
        if (digit.size() == 1 && std::isdigit(static_cast<unsigned char>(digit[0]))) return true;
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

}  // namespace

// On failure, reason is set and components may still hold the pieces accepted so far.
bool SafeComponents(const std::string& name, std::vector<std::string>& components,
                    std::string& reason) {
    components.clear();
    if (name.empty()) {
        reason = "empty name";
        return false;
    }
    if (!ValidUtf8(name)) {
        reason = "the name is not valid UTF-8";
        return false;
    }
    // Tested up front because the split drops empty pieces and would turn "/a" into "a".
    if (name[0] == '/' || name[0] == '\\') {
        reason = "absolute path";
        return false;
    }
    if (name.find(':') != std::string::npos) {
        reason = "drive letter or stream name (':') in the path";
        return false;
    }
    std::string current;
    // Closes the current piece. Empty and "." pieces vanish, so "a//b/./c" gives a, b, c.
    auto finish = [&]() {
        if (current.empty() || current == ".") {
            current.clear();
            return true;
        }
        // Must come before the trailing dot test, which would also match ".." but give another
        // reason.
        if (current == "..") {
            reason = "'..' in the path";
            return false;
        }
        if (current.back() == '.' || current.back() == ' ') {
            reason = "a name ending in a dot or space";
            return false;
        }
        if (IsDeviceName(current)) {
            reason = "device name";
            return false;
        }
        if (current.size() > 255) {
            reason = "a name longer than 255 bytes";
            return false;
        }
        components.push_back(current);
        current.clear();
        return true;
    };
    // Going byte by byte is enough, since the bytes of multi-byte UTF-8 characters are all 0x80 or
    // above.
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\') {
            if (!finish()) return false;
            continue;
        }
        if (c < 0x20 || c == 0x7F || ch == '<' || ch == '>' || ch == '"' || ch == '|' ||
            ch == '?' || ch == '*') {
            reason = "a character that file names cannot hold";
            return false;
        }
        current += ch;
    }
    // The last piece has no separator after it to close it.
    if (!finish()) return false;
    // Names such as "./" consist only of dropped pieces.
    if (components.empty()) {
        reason = "empty name";
        return false;
    }
    return true;
}

// Replaces control bytes such as newlines by '?' and leaves bytes from 0x80 up alone, so UTF-8
// text survives.
std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

}  // namespace unpack
