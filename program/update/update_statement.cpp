#include "update/update_statement.h"

#include <algorithm>

namespace update {
namespace {

constexpr std::string_view kFirstLine = "tomelo update statement 1\n";
constexpr size_t kMaxSignatureBytes = 1024;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLowerHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

bool IsNameCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '-';
}

// Reads "<word> <value>\n" at the position; false when the line is not there.
bool ReadLine(std::string_view file, size_t& at, std::string_view word, std::string& value) {
    if (file.substr(at, word.size()) != word || at + word.size() >= file.size() ||
        file[at + word.size()] != ' ') {
        return false;
    }
    const size_t start = at + word.size() + 1;
    const size_t end = file.find('\n', start);
    if (end == std::string_view::npos) {
        return false;
    }
    value.assign(file.substr(start, end - start));
    at = end + 1;
    return true;
}

int HexValue(char c) {
    return IsDigit(c) ? c - '0' : c - 'a' + 10;
}

}  // namespace

bool IsValidStatement(const Statement& statement) {
    const std::string& version = statement.version;
    const std::string& name = statement.package;
    const std::string& digest = statement.sha256;
    return !version.empty() && version.size() <= 19 &&
           std::all_of(version.begin(), version.end(), IsDigit) && !name.empty() &&
           name.size() <= 200 && name.front() != '-' && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), IsNameCharacter) && digest.size() == 64 &&
           std::all_of(digest.begin(), digest.end(), IsLowerHex);
}

std::string StatementText(const Statement& statement) {
    std::string text(kFirstLine);
    text += "version " + statement.version + "\n";
    text += "package " + statement.package + "\n";
    text += "sha256 " + statement.sha256 + "\n";
    return text;
}

std::string StatementFile(const Statement& statement, std::string_view signature) {
    return StatementText(statement) + "signature " + HexOf(signature) + "\n";
}

bool ParseStatement(std::string_view file, Statement& statement, std::string& signedText,
                    std::string& signature) {
    if (file.size() > kMaxStatementBytes || file.substr(0, kFirstLine.size()) != kFirstLine) {
        return false;
    }
    Statement read;
    size_t at = kFirstLine.size();
    if (!ReadLine(file, at, "version", read.version) ||
        !ReadLine(file, at, "package", read.package) ||
        !ReadLine(file, at, "sha256", read.sha256) || !IsValidStatement(read)) {
        return false;
    }
    const size_t signedEnd = at;
    std::string hex;
    if (!ReadLine(file, at, "signature", hex) || at != file.size() || hex.empty() ||
        hex.size() % 2 != 0 || hex.size() > 2 * kMaxSignatureBytes ||
        !std::all_of(hex.begin(), hex.end(), IsLowerHex)) {
        return false;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1])));
    }
    statement = std::move(read);
    signedText.assign(file.substr(0, signedEnd));
    signature = std::move(bytes);
    return true;
}

std::string HexOf(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

}  // namespace update
