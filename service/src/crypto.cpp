/*
 * Wraps OpenSSL's libcrypto for random values, digests, password stretching and RSA signatures.
 * The random, digest and stretching helpers have no way to report an error, so they abort the
 * process and a caller never gets a half-filled buffer; the key and signature functions report
 * failure by their return value instead. The key pair goes through files: CreateSigningKey writes
 * the names that SigningKeyPaths fixes, SignFile takes the path of a private key, and
 * VerifySignature takes the public key as text in memory. No state is shared, and keys, contexts
 * and files sit in unique_ptrs so that early returns release them.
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
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using File = std::unique_ptr<FILE, FileClose>;

// The buffer has room for OpenSSL's longest digest, and `length` cuts the result to the real size:
// 32 bytes for SHA-256, 16 for MD5.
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
    // A count of 0 skips the generator and gives an empty string. The count is passed on as an
    // int, so it must fit one.
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        std::abort();
    return bytes;
}

std::string RandomToken(size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string bytes = RandomBytes(count), text;
    // Read as unsigned so that bytes from 0x80 up cannot give a negative index. 0xA7 gives digit
    // 10, "a", then digit 7.
    for (unsigned char b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// Draws 64 random bits until they fall below a multiple of the span, then takes the remainder.
// `low` must not exceed `high`, and the range must be smaller than all 64-bit values, because the
// span would wrap to 0.
uint64_t RandomNumber(uint64_t low, uint64_t high) {
    uint64_t span = high - low + 1;
    // Without this cut-off the low remainders would come up slightly more often. For 1 to 6 the
    // span is 6 and UINT64_MAX % 6 is 3, so the top values from UINT64_MAX - 3 on are drawn again.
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

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Different lengths return at once; the constant time covers the contents of texts of equal
    // length.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

SigningKeyFiles SigningKeyPaths(const std::filesystem::path& data_dir) {
    return {data_dir / "update-signing-key.pem", data_dir / "update-public-key.pem",
            data_dir / "update-public-key.der"};
}

bool CreateSigningKey(const std::filesystem::path& data_dir, std::string* error) {
    SigningKeyFiles files = SigningKeyPaths(data_dir);
    Pkey key(EVP_RSA_gen(3072));
    if (!key) {
        *error = "cannot generate the signing key";
        return false;
    }
    // The private key file is created readable by its owner only.
    mode_t old_mask = umask(077);
    // The mask turns fopen's default mode 0666 into 0600. It belongs to the whole process, so it
    // is put back before the result is checked, on the failing path too.
    File priv = OpenFile(files.private_pem, "wb");
    umask(old_mask);
    if (!priv ||
        !PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        *error = "cannot write " + files.private_pem.string();
        return false;
    }
    File pub = OpenFile(files.public_pem, "wb");
    if (!pub || !PEM_write_PUBKEY(pub.get(), key.get())) {
        *error = "cannot write " + files.public_pem.string();
        return false;
    }
    File der = OpenFile(files.public_der, "wb");
    if (!der || !i2d_PUBKEY_fp(der.get(), key.get())) {
        *error = "cannot write " + files.public_der.string();
        return false;
    }
    return true;
}

std::optional<std::string> SignFile(const std::filesystem::path& private_pem,
                                    const std::filesystem::path& file, std::string* error) {
    File key_file = OpenFile(private_pem, "rb");
    if (!key_file) {
        *error = "cannot open the signing key " + private_pem.string();
        return std::nullopt;
    }
    Pkey key(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
    if (!key) {
        *error = "cannot read the signing key " + private_pem.string();
        return std::nullopt;
    }
    File input = OpenFile(file, "rb");
    if (!input) {
        *error = "cannot open " + file.string();
        return std::nullopt;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    // The null options leave RSA at its default PKCS#1 v1.5 padding. VerifySignature starts with
    // the same digest and defaults, and the two must change together.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        *error = "cannot start signing";
        return std::nullopt;
    }
    std::string buffer(1 << 16, '\0');
    size_t got;
    // Hashes the file in pieces of 65536 bytes, so its size does not matter for memory. fread
    // returns 0 both at the end and on an error, which is why ferror is asked afterwards.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), input.get())) > 0)
        EVP_DigestSignUpdate(ctx.get(), buffer.data(), got);
    if (std::ferror(input.get())) {
        *error = "cannot read " + file.string();
        return std::nullopt;
    }
    size_t length = 0;
    // With a null buffer this only asks for the largest signature size, 384 bytes for a 3072-bit
    // key. The second call writes the signature and sets the length actually used.
    EVP_DigestSignFinal(ctx.get(), nullptr, &length);
    std::string signature(length, '\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()),
                            &length) != 1) {
        *error = "signing failed";
        return std::nullopt;
    }
    signature.resize(length);
    return signature;
}

bool VerifySignature(std::string_view public_pem, std::string_view data,
                     std::string_view signature) {
    // The BIO reads the caller's bytes in place, without a copy, so they must stay alive until the
    // key is parsed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(public_pem.data(), int(public_pem.size())));
    if (!bio) return false;
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // A mismatch gives 0 and other errors may give a negative value, so only exactly 1 counts as
    // valid.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

}  // namespace tomelo::service
