// Checking that a downloaded update package comes from the program's publisher, as the version
// it claims: the publisher's signature (RSASSA-PKCS1-v1_5 with SHA-256) over the package's signed
// statement (update_statement.h: its version, file name and SHA-256), checked with the
// platform's cryptography (CNG) against the publisher's public key that is installed with the
// program, and the package file's digest. The key is never taken from the service.
#pragma once

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <string>
#include <string_view>

#include "base/handles.h"

namespace update {

// The smallest RSA key accepted as the publisher's key.
constexpr ULONG kMinimumKeyBits = 2048;

struct BCryptKeyTraits {
    using Handle = BCRYPT_KEY_HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::BCryptDestroyKey(h); }
};
using PublisherKey = tomelo::UniqueHandle<BCryptKeyTraits>;

// Where the publisher's key lives: the file that the configuration's "updatekey" setting names
// (default "update-key.der"), taken relative to the program folder.
constexpr const wchar_t* kKeySetting = L"updatekey";
constexpr const wchar_t* kDefaultKeyFile = L"update-key.der";
std::wstring PublisherKeyPath(const std::wstring& programFolder, const std::wstring& setting);

// Loads an RSA public key of at least kMinimumKeyBits from a DER SubjectPublicKeyInfo file; an
// empty key when the file is missing, unreadable, not such a key or too weak.
PublisherKey LoadPublisherKey(const std::wstring& path);

// Whether the signature (big-endian, as PKCS #1 writes it) is the key's over exactly these bytes.
bool VerifySignedText(std::string_view text, const std::string& signature, BCRYPT_KEY_HANDLE key);

// The SHA-256 of the file (streamed, not held whole) as 64 lower-case hex digits; empty when the
// file cannot be read.
std::string FileSha256(const std::wstring& path);

}  // namespace update
