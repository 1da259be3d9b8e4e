// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320) as RAR archives store it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unpack {

// Continues a CRC: pass 0 to start, then the previous result for each further piece.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

}  // namespace unpack
