/*
 * Loads the publisher's RSA key, checks a signature over a text with it, and computes the SHA-256
 * of a file. PublisherKeyPath gives the path for LoadPublisherKey, whose key goes to
 * VerifySignedText; FileSha256 works apart from them and needs no key. Failures come back as an
 * empty key, an empty string or false, without a reason, and an empty key makes VerifySignedText
 * refuse. Each CNG handle is wrapped as soon as it is opened, so the early returns release it.
 */
#include "update/package_signature.h"

#include <wincrypt.h>

#include <vector>

#include "update/update_statement.h"

namespace update {
namespace {

// Negative NTSTATUS values are warnings and errors; zero and the positive, informational ones
// count as success.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

struct AlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
using Algorithm = tomelo::UniqueHandle<AlgorithmTraits>;

struct HashTraits {
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::BCryptDestroyHash(h); }
};
using Hash = tomelo::UniqueHandle<HashTraits>;

// Memory that CryptDecodeObjectEx allocated.
struct LocalTraits {
    using Handle = void*;
    static Handle Empty() { return nullptr; }
    static void Close(Handle h) { ::LocalFree(h); }
};
using LocalBlock = tomelo::UniqueHandle<LocalTraits>;

bool ReadSmallFile(const std::wstring& path, std::vector<BYTE>& bytes) {
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // The size is checked before the buffer is allocated: an empty file is refused, 65536 bytes
    // are accepted and 65537 are not.
    if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 ||
        size.QuadPart > 64 * 1024) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
           read == bytes.size();
}

// The SHA-256 of the file's bytes, read in pieces.
bool HashFile(const std::wstring& path, BYTE (&digest)[32], bool& readable) {
    // Stays false until the whole file has been read and hashed. If it is true and the function
    // still returns false, finishing the hash failed.
    readable = false;
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return false;
    }
    BCRYPT_ALG_HANDLE algorithmHandle = nullptr;
    if (!Succeeded(
            ::BCryptOpenAlgorithmProvider(&algorithmHandle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    Algorithm algorithm(algorithmHandle);
    BCRYPT_HASH_HANDLE hashHandle = nullptr;
    if (!Succeeded(::BCryptCreateHash(algorithm.Get(), &hashHandle, nullptr, 0, nullptr, 0, 0))) {
        return false;
    }
    // Declared after algorithm, so it is destroyed first and the hash goes before its provider.
    Hash hash(hashHandle);
    // Memory use stays the same for a file of any size. A 600 KiB file is typically read as 256,
    // 256 and 88 KiB, and a read of 0 bytes then ends the loop. An empty file still gets a digest,
    // that of no data.
    std::vector<BYTE> piece(256 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &read,
                        nullptr)) {
            return false;
        }
        if (read == 0) {
            break;
        }
        if (!Succeeded(::BCryptHashData(hash.Get(), piece.data(), read, 0))) {
            return false;
        }
    }
    readable = true;
    return Succeeded(::BCryptFinishHash(hash.Get(), digest, sizeof(digest), 0));
}

}  // namespace

std::wstring PublisherKeyPath(const std::wstring& programFolder, const std::wstring& setting) {
    const std::wstring name = setting.empty() ? kDefaultKeyFile : setting;
    // A drive colon at index 1 (D:\keys\k.der) or two leading backslashes (\\server\share\k.der)
    // mark a full path. Anything else is appended without a separator, so programFolder must end
    // with one.
    const bool absolute =
        name.size() > 1 && (name[1] == L':' || (name[0] == L'\\' && name[1] == L'\\'));
    return absolute ? name : programFolder + name;
}

PublisherKey LoadPublisherKey(const std::wstring& path) {
    std::vector<BYTE> der;
    if (!ReadSmallFile(path, der)) {
        return {};
    }
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoSize = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                               static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               &info, &infoSize)) {
        return {};
    }
    // The decoder allocated this block, and info points into it, so it must live until the key has
    // been imported.
    LocalBlock infoBlock(info);
    // The null check comes first because a std::string cannot be built from a null pointer.
    if (info->Algorithm.pszObjId == nullptr ||
        std::string(info->Algorithm.pszObjId) != szOID_RSA_RSA) {
        return {};
    }
    // The length is 0 when it cannot be determined, so that case is refused along with short keys.
    if (::CertGetPublicKeyLength(X509_ASN_ENCODING, info) < kMinimumKeyBits) {
        return {};
    }
    BCRYPT_KEY_HANDLE keyHandle = nullptr;
    if (!::CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &keyHandle)) {
        return {};
    }
    return PublisherKey(keyHandle);
}

bool VerifySignedText(std::string_view text, const std::string& signature, BCRYPT_KEY_HANDLE key) {
    if (key == nullptr || signature.empty()) {
        return false;
    }
    BYTE digest[32] = {};
    BCRYPT_ALG_HANDLE algorithmHandle = nullptr;
    if (!Succeeded(
            ::BCryptOpenAlgorithmProvider(&algorithmHandle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    Algorithm algorithm(algorithmHandle);
    BCRYPT_HASH_HANDLE hashHandle = nullptr;
    if (!Succeeded(::BCryptCreateHash(algorithm.Get(), &hashHandle, nullptr, 0, nullptr, 0, 0))) {
        return false;
    }
    Hash hash(hashHandle);
    // Copied because the CNG calls take pointers to non-const bytes.
    std::vector<UCHAR> bytes(text.begin(), text.end());
    if (!Succeeded(
            ::BCryptHashData(hash.Get(), bytes.data(), static_cast<ULONG>(bytes.size()), 0)) ||
        !Succeeded(::BCryptFinishHash(hash.Get(), digest, sizeof(digest), 0))) {
        return false;
    }
    // PKCS #1 v1.5 padding carries the identifier of the hash, so the algorithm named here must be
    // the one that made the digest.
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    std::vector<UCHAR> signatureBytes(signature.begin(), signature.end());
    // A signature that does not match and a call that fails for another reason both give false.
    return Succeeded(
        ::BCryptVerifySignature(key, &padding, digest, sizeof(digest), signatureBytes.data(),
                                static_cast<ULONG>(signatureBytes.size()), BCRYPT_PAD_PKCS1));
}

std::string FileSha256(const std::wstring& path) {
    BYTE digest[32] = {};
    bool readable = false;
    // A failure in the hashing itself also gives the empty string, so a caller must not take an
    // empty result for a digest. On success the 32 bytes become 64 digits.
    if (!HashFile(path, digest, readable)) {
        return {};
    }
    return HexOf(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

}  // namespace update
