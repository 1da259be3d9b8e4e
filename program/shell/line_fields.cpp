/*
 * Turns texts into tab-separated line fields and back. Escaping leaves no raw tab or line end
 * inside a field, so a line must be split at its tabs first and each part unescaped afterwards.
 */
#include "shell/line_fields.h"

#include "shell/text.h"

std::string EscapeField(const std::wstring& text) {
    const std::string utf8 = WideToUtf8(text.c_str());
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::wstring UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // Stepping past the escaped character keeps pairs apart: backslash, backslash, t gives a
        // backslash and the letter t, not a tab.
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return Utf8ToWide(out.c_str());
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Empty parts are kept, so a tab between two others yields an empty field and an empty
        // text yields one empty part.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}
