// The urlencoded form reader over arbitrary bodies: accepted fields are UTF-8 and come back the
// same after encoding them again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "form.h"

using namespace tomelo::service;

namespace {

// Encodes even letters and digits ("a" becomes "%61"), so a "&" or "=" inside a name or value
// can't be taken for a separator when the text is read again.
std::string Encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto form = ParseUrlEncodedForm(body);
    if (form) {
        std::string again;
        for (const auto& [name, value] : *form) {
            if (!IsUtf8Text(name) || !IsUtf8Text(value)) abort();
            again += (again.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
        }
        // Names, values and their order must all survive the round trip; a form without fields
        // must come back from an empty body.
        auto reread = ParseUrlEncodedForm(again);
        if (!reread || *reread != *form) abort();
    }
    // Runs on the raw body even if the form was rejected; decoding may shorten text but never
    // lengthen it.
    auto decoded = PercentDecode(body);
    if (decoded && decoded->size() > size) abort();
    return 0;
}
