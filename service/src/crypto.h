// Random values, password hashing and the publisher's signing key, over OpenSSL's libcrypto.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tomelo::service {

// Cryptographically random bytes; aborts the process when the generator fails.
std::string RandomBytes(size_t count);
// Random bytes as lower-case hex text (2 × count characters).
std::string RandomToken(size_t count);
// A random number in [low, high].
uint64_t RandomNumber(uint64_t low, uint64_t high);

std::string Sha256(std::string_view data);
// PBKDF2-HMAC-SHA256 of the secret, 32 bytes.
std::string Pbkdf2(std::string_view secret, std::string_view salt, int iterations);
// Compares in time independent of where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// MD5 of the bytes as 32 lower-case hex digits: the password digest the client sends.
std::string Md5Hex(std::string_view data);

// The publisher's key, which signs the statements of update packages: RSA 3072, signatures
// RSASSA-PKCS1-v1_5 with SHA-256. It lives in a key folder of the publisher's (the release
// command's, never the service's data folder): the private key (PEM, mode 0600, in a folder of
// mode 0700) and the public key as DER (SubjectPublicKeyInfo), which the program installs.
struct PublisherKeyFiles {
    std::filesystem::path private_pem;
    std::filesystem::path public_der;
};
PublisherKeyFiles PublisherKeyPaths(const std::filesystem::path& folder);
// Creates the key files in the folder (made when missing); false (with a message in `error`) on
// failure and when the folder holds a key already.
bool CreatePublisherKey(const std::filesystem::path& folder, std::string* error);
// Signs bytes with the private key; the signature bytes (big-endian, as PKCS#1 writes them).
std::optional<std::string> SignBytes(const std::filesystem::path& private_pem,
                                     std::string_view data, std::string* error);
// Verifies a signature of the bytes against a public key in DER form (SubjectPublicKeyInfo).
bool VerifySignature(std::string_view public_der, std::string_view data,
                     std::string_view signature);

}  // namespace tomelo::service
