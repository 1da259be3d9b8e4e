// Reading of application/x-www-form-urlencoded bodies: "key=value" pairs joined by "&", with
// "+" for a space and "%XX" for any byte.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tomelo::service {

// Decodes one percent-encoded text ("+" is a space); nothing when a "%" is not followed by two
// hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

// The fields of the body by name. A pair without "=" is a field with an empty value; empty
// pairs ("&&") are skipped. Nothing when a name or value is badly encoded, a name repeats or
// a decoded name or value is not UTF-8.
std::optional<std::map<std::string, std::string>> ParseUrlEncodedForm(std::string_view body);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8Text(std::string_view text);

}  // namespace tomelo::service
