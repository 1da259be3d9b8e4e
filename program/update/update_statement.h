// The signed statement of an update package: what the publisher signs beside each package, so
// that the signature covers what is installed and as what. It names the package's version, its
// file name and the SHA-256 of its bytes; the publisher's signature (RSASSA-PKCS1-v1_5 with
// SHA-256) covers exactly that text. The file "<package>.statement" holds the text followed by
// one line with the signature in hex:
//
//   tomelo update statement 1
//   version 112
//   package tomelo112.rar
//   sha256 <64 lower-case hex digits>
//   signature <the signature bytes in hex, big-endian as PKCS #1 writes them>
//
// Lines end in a line feed alone; nothing else may appear. Portable code (no platform calls): the
// program reads it, the release command writes it and the service checks it before it offers a
// package.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace update {

// Where a package's statement lives: its address (or file) followed by this.
constexpr const char* kStatementSuffix = ".statement";
// The longest statement file accepted (a signature of a key of up to 16384 bits fits).
constexpr size_t kMaxStatementBytes = 8 * 1024;

struct Statement {
    std::string version;  // 1 to 19 decimal digits
    std::string
        package;  // the package's file name: letters, digits, ".", "_", "-", not first "-" or "."
    std::string sha256;  // 64 lower-case hex digits
};

// Whether each field has its form (above).
bool IsValidStatement(const Statement& statement);

// The text the signature covers, from its first line to the line feed after the digest.
std::string StatementText(const Statement& statement);

// The whole statement file: the text and the signature line.
std::string StatementFile(const Statement& statement, std::string_view signature);

// Reads a statement file: its fields, the text its signature covers and the signature's bytes.
// False unless the file is exactly a valid statement and a signature line of 1 to 1024 bytes in
// hex (then the outputs are left as they were).
bool ParseStatement(std::string_view file, Statement& statement, std::string& signedText,
                    std::string& signature);

// Lower-case hex of bytes.
std::string HexOf(std::string_view bytes);

}  // namespace update
