// CRC-32 (IEEE 802.3, reflected, the checksum of zip and RAR archives).
#pragma once

#include <cstddef>
#include <cstdint>

namespace unpack::rar4 {

// Continues `crc` (start with 0) over `length` bytes and returns the new value.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

}  // namespace unpack::rar4
