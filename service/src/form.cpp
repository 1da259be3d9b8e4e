/*
 * Turns a URL-encoded form body into a map from field names to values. ParseUrlEncodedForm cuts
 * the body at "&" and "=" before PercentDecode runs, so an encoded %26 or %3D stays part of its
 * text, and IsUtf8Text then checks both halves. One malformed or repeated field refuses the whole
 * form.
 */
#include "form.h"

#include <cstdint>

#include "hex_query.h"

namespace tomelo::service {

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must be present: "a%4" is refused, while "a%41" gives "aA".
            if (i + 2 >= text.size()) return std::nullopt;
            int high = HexDigitValue(text[i + 1]), low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsUtf8Text(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return uint8_t(text[k]); };
        uint8_t c = byte(i);
        size_t n;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            code = code << 6 | (byte(i + k) & 0x3F);
        }
        // The smallest code that needs n bytes, indexed by n. The bytes C0 80 decode to 0, below
        // 0x80, so this overlong form is refused, as are surrogates and codes above 0x10FFFF.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::optional<std::map<std::string, std::string>> ParseUrlEncodedForm(std::string_view body) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // After the last pair `start` is size + 1, which ends the loop. An empty body or a trailing
    // "&" gives an empty pair, which is skipped.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        // Without "=" the whole pair is the name and the value is empty; later "=" signs belong to
        // the value.
        auto name = PercentDecode(pair.substr(0, equals));
        auto value = PercentDecode(equals == std::string_view::npos ? std::string_view()
                                                                    : pair.substr(equals + 1));
        if (!name || !value || !IsUtf8Text(*name) || !IsUtf8Text(*value)) return std::nullopt;
        // emplace does not overwrite, so its false result reveals a name already seen, compared
        // after decoding.
        if (!fields.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    }
    return fields;
}

}  // namespace tomelo::service
