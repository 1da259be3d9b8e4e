// The query texts of the client requests and the hex fields of the sign-in replies.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tomelo::service {

// Parses a body of the form key=HEX&key=HEX. Every key of `keys` must appear exactly once and
// no other key may appear; every value is an even number of hex digits (either case) whose
// bytes contain no NUL and are at most `max_value_bytes` long. Returns the decoded values by
// key, or nothing when the body breaks any of these rules.
std::optional<std::map<std::string, std::string>> ParseHexQuery(
    std::string_view body, std::initializer_list<std::string_view> keys,
    size_t max_value_bytes = 256);

// Lower-case hex text of the bytes, two digits per byte, high nibble first.
std::string HexText(std::string_view bytes);

// Hex text for the machine list of a "no free machine" reply. The client values a letter in
// that list by its distance from 'a' or 'A' (so "2d" reads as '#'). Writing the nibbles 10-15
// as 'K'-'P' makes that reading give back exactly these bytes; digits stay digits.
std::string MachineListHexText(std::string_view bytes);

// The value of a hex digit (either case), -1 for any other character.
int HexDigitValue(char c);

// Decodes hex text (either case); nothing when it is not an even run of hex digits.
std::optional<std::string> DecodeHex(std::string_view text);

}  // namespace tomelo::service
