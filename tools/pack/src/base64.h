// Standard Base64 (RFC 4648, with padding, without line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tomelo::service {

std::string EncodeBase64(std::string_view bytes);
// Nothing when the text is not valid Base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace tomelo::service
