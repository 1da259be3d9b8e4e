// Checking that a downloaded update package comes from the program's publisher: a detached
// RSASSA-PKCS1-v1_5 signature with SHA-256 over the whole package file, checked with the
// platform's cryptography (CNG) against the publisher's public key that is installed with the
// program. The key is never taken from the service.
#pragma once

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdint>
#include <string>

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

enum class Verdict {
    Valid,         // the signature is the publisher's, over exactly these bytes
    BadSignature,  // signed by someone else, or the file was changed
    NoSignature,   // no signature bytes at all
    Unreadable,    // the package file cannot be read
};

// Hashes the file (streamed, not held whole) and checks the signature bytes (big-endian, as
// PKCS #1 writes them) against the key.
Verdict VerifyPackageFile(const std::wstring& path, const std::string& signature,
                          BCRYPT_KEY_HANDLE key);

}  // namespace update
