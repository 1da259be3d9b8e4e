// MD5 message digest (RFC 1321), used for the password digest of the sign-in request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tomelo {

class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    // Finishes the digest; the object must not be updated afterwards.
    void Final(uint8_t digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bit_count_ = 0;
    uint8_t buffer_[64];
    size_t buffered_ = 0;
};

// The digest of `length` bytes as 32 lower-case hex characters plus a NUL.
void Md5Hex(const void* data, size_t length, char hex[33]);

}  // namespace tomelo
