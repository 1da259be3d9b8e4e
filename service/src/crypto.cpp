/*
 * Wraps OpenSSL's libcrypto for random values, hashing and an RSA signing key. OpenSSL objects and
 * open files are held by unique_ptr with a matching deleter, so early error returns release them.
 * The random and hashing functions abort the process when OpenSSL fails, since their results have
 * no way to carry an error; the key functions report failure through their return value. SignBytes
 * reads the private PEM that CreatePublisherKey writes, and VerifySignature takes the bytes of the
 * public DER.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace tomelo::service {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using File = std::unique_ptr<FILE, FileClose>;

// The buffer has room for the longest digest and `length` receives the part in use: 32 raw bytes
// for SHA-256, 16 for MD5.
std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &length, md, nullptr)) std::abort();
    return std::string(reinterpret_cast<char*>(out), length);
}

File OpenFile(const std::filesystem::path& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode));
}

}  // namespace

std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    // A count of zero skips the generator and gives an empty string. The count must fit an int,
    // the type RAND_bytes takes.
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        std::abort();
    return bytes;
}

std::string RandomToken(size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string bytes = RandomBytes(count), text;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f becomes "3", then "f".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// `low` must not exceed `high`, and the range must be smaller than all 64-bit values, or the span
// would wrap to 0 and be divided by.
uint64_t RandomNumber(uint64_t low, uint64_t high) {
    uint64_t span = high - low + 1;
    // A multiple of the span; draws at or above it are repeated, because they would favour the
    // small remainders. For 1 to 6 the span is 6 and UINT64_MAX % 6 is 3, so the top four values
    // are rejected, and a draw of 10 gives 1 + 10 % 6 = 5.
    uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    for (;;) {
        uint64_t value = 0;
        std::string bytes = RandomBytes(sizeof value);
        for (unsigned char b : bytes) value = value << 8 | b;
        if (value < limit) return low + value % span;
    }
}

std::string Sha256(std::string_view data) {
    return Digest(EVP_sha256(), data);
}

std::string Md5Hex(std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digest = Digest(EVP_md5(), data), text;
    for (unsigned char b : digest) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::string Pbkdf2(std::string_view secret, std::string_view salt, int iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          iterations, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        std::abort();
    return out;
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PublisherKeyFiles PublisherKeyPaths(const std::filesystem::path& folder) {
    return {folder / "publisher-key.pem", folder / "publisher-key.der"};
}

bool CreatePublisherKey(const std::filesystem::path& folder, std::string* error) {
    PublisherKeyFiles files = PublisherKeyPaths(folder);
    std::error_code ec;
    if (std::filesystem::exists(files.private_pem, ec)) {
        *error = files.private_pem.string() + " exists already: a key is never replaced";
        return false;
    }
    std::filesystem::create_directories(folder, ec);
    // The chmod also covers a folder that existed before, whose mode create_directories leaves
    // alone.
    if (ec || chmod(folder.c_str(), 0700) != 0) {
        *error = "cannot make the key folder " + folder.string();
        return false;
    }
    Pkey key(EVP_RSA_gen(3072));
    if (!key) {
        *error = "cannot generate the publisher's key";
        return false;
    }
    // The private key file is created readable by its owner only.
    mode_t old_mask = umask(077);
    // The "x" makes fopen fail if the file has appeared since the check above. The mask belongs to
    // the whole process, so it is put back as soon as the file is created.
    File priv = OpenFile(files.private_pem, "wbx");
    umask(old_mask);
    if (!priv ||
        !PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        *error = "cannot write " + files.private_pem.string();
        return false;
    }
    File der = OpenFile(files.public_der, "wb");
    if (!der || !i2d_PUBKEY_fp(der.get(), key.get())) {
        *error = "cannot write " + files.public_der.string();
        return false;
    }
    return true;
}

std::optional<std::string> SignBytes(const std::filesystem::path& private_pem,
                                     std::string_view data, std::string* error) {
    File key_file = OpenFile(private_pem, "rb");
    if (!key_file) {
        *error = "cannot open the publisher's key " + private_pem.string();
        return std::nullopt;
    }
    Pkey key(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
    if (!key) {
        *error = "cannot read the publisher's key " + private_pem.string();
        return std::nullopt;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // Given a null buffer, EVP_DigestSign only reports the room a signature needs: 384 bytes for a
    // 3072-bit key. The second call signs and sets `length` to the bytes written.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        *error = "cannot start signing";
        return std::nullopt;
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        *error = "signing failed";
        return std::nullopt;
    }
    signature.resize(length);
    return signature;
}

bool VerifySignature(std::string_view public_der, std::string_view data,
                     std::string_view signature) {
    // d2i_PUBKEY moves the pointer it is given, so it gets a local one.
    const auto* der = reinterpret_cast<const unsigned char*>(public_der.data());
    Pkey key(d2i_PUBKEY(nullptr, &der, long(public_der.size())));
    if (!key) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so a
    // plain truth test would accept an error as a match.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

}  // namespace tomelo::service
