// The standard filters of RAR 2.9: the encoder sends each as a small program for a virtual
// machine; we recognise the programs by length and CRC and run native versions of them.
#include <cstdlib>
#include <cstring>

#include "crc32.h"
#include "rar4/unpacker.h"

namespace unpack::rar4 {
namespace {

// Assembles the value bytewise as little-endian, so neither host byte order nor alignment matters.
uint32_t Get4(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put4(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Turns the absolute targets of x86 calls (and jumps with e9) back into relative ones. With the
// operand at offset 0x101, a stored 0x500 becomes 0x3FF.
bool RunE8(uint8_t* data, uint32_t size, uint32_t file_offset, bool e9) {
    if (size > kVmMemSize || size < 4) return false;
    const uint32_t file_size = 0x1000000;
    const uint8_t cmp2 = e9 ? 0xE9 : 0xE8;
    // Size is at least 4 here, so the subtraction cannot wrap, and the last operand read ends
    // exactly at the block's end.
    for (uint32_t pos = 0; pos < size - 4;) {
        uint8_t b = data[pos++];
        if (b == 0xE8 || b == cmp2) {
            uint32_t offset = pos + file_offset;
            uint32_t addr = Get4(data + pos);
            // A negative value is changed only if adding the offset makes it non-negative:
            // 0xFFFFFFF0 at offset 0x101 gives 0xF1, so 0x00FFFFF0 is stored. A non-negative value
            // is changed only below file_size.
            if (addr & 0x80000000u) {
                if (((addr + offset) & 0x80000000u) == 0) Put4(data + pos, addr + file_size);
            } else if ((addr - file_size) & 0x80000000u) {
                Put4(data + pos, addr - offset);
            }
            // Steps over the operand so that its bytes are not taken for opcodes.
            pos += 4;
        }
    }
    return true;
}

// Bits count from the least significant end. Only four bytes are loaded, so bit_pos % 8 plus
// bit_count must not exceed 32, and bit_count must not be 0.
uint32_t ItaniumGetBits(const uint8_t* data, uint32_t bit_pos, uint32_t bit_count) {
    uint32_t v = Get4(data + bit_pos / 8) >> (bit_pos & 7);
    return v & (0xFFFFFFFFu >> (32 - bit_count));
}

// The value must already fit in bit_count bits, as it is merged without masking. Ones shifted into
// the top of the mask preserve the neighbouring bits.
void ItaniumSetBits(uint8_t* data, uint32_t value, uint32_t bit_pos, uint32_t bit_count) {
    uint32_t addr = bit_pos / 8;
    uint32_t bit = bit_pos & 7;
    uint32_t and_mask = ~((0xFFFFFFFFu >> (32 - bit_count)) << bit);
    value <<= bit;
    for (int i = 0; i < 4; ++i) {
        data[addr + i] &= uint8_t(and_mask);
        data[addr + i] |= uint8_t(value);
        and_mask = (and_mask >> 8) | 0xFF000000u;
        value >>= 8;
    }
}

bool RunItanium(uint8_t* data, uint32_t size, uint32_t file_offset) {
    if (size > kVmMemSize || size < 21) return false;
    static const uint8_t kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    // Branch distances count 16-byte bundles, so the file offset is converted to the same unit.
    file_offset >>= 4;
    // The furthest field starts at bit 124, byte 15, and its four-byte load reaches byte 18, which
    // the margin of 21 keeps inside the block.
    for (uint32_t pos = 0; pos < size - 21; pos += 16, data += 16, file_offset++) {
        int b = (data[0] & 0x1F) - 0x10;
        if (b < 0) continue;
        // Bit i of the mask selects slot i of the bundle: 4 means the last slot only, 6 the last
        // two, 7 all three.
        uint8_t mask = kMasks[b];
        if (!mask) continue;
        for (uint32_t i = 0; i <= 2; ++i) {
            if (!(mask & (1 << i))) continue;
            // Five template bits come first, then three slots of 41 bits, starting at bits 5, 46
            // and 87.
            uint32_t start = i * 41 + 5;
            if (ItaniumGetBits(data, start + 37, 4) == 5) {
                uint32_t offset = ItaniumGetBits(data, start + 13, 20);
                ItaniumSetBits(data, (offset - file_offset) & 0xFFFFF, start + 13, 20);
            }
        }
    }
    return true;
}

// The input holds one channel after another; the output, written right behind it, interleaves
// them. With two channels, 1 2 3 4 becomes 255 253 253 249. The size limit of half the memory
// leaves room for both copies.
bool RunDelta(uint8_t* mem, uint32_t size, uint32_t channels) {
    if (size > kVmMemSize / 2 || channels > 1024 || channels == 0) return false;
    uint32_t src = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t prev = 0;
        for (uint32_t dst = size + c; dst < 2 * size; dst += channels)
            mem[dst] = prev = uint8_t(prev - mem[src++]);
    }
    return true;
}

bool RunRgb(uint8_t* mem, uint32_t size, uint32_t width_param, uint32_t pos_r) {
    // A parameter below 3 wraps to a huge width, which the next check refuses.
    uint32_t width = width_param - 3;
    if (size > kVmMemSize / 2 || size < 3 || width > size || pos_r > 2) return false;
    const uint8_t* src = mem;
    uint8_t* dst = mem + size;
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t prev = 0;
        for (uint32_t i = c; i < size; i += 3) {
            uint32_t predicted;
            // Before this point there is no complete pixel above and to the left, so only the
            // previous value of the same colour can predict.
            if (i >= width + 3) {
                const uint8_t* upper = dst + i - width;
                uint32_t up = upper[0];
                uint32_t up_left = upper[-3];
                // Picks the neighbour closest to prev + up - up_left, ties going to prev, then up.
                // For 10, 20 and 12 the estimate is 18, so up wins; a source byte of 5 then yields
                // 15.
                predicted = prev + up - up_left;
                int pa = std::abs(int(predicted - prev));
                int pb = std::abs(int(predicted - up));
                int pc = std::abs(int(predicted - up_left));
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = up;
                else
                    predicted = up_left;
            } else {
                predicted = prev;
            }
            prev = uint8_t(predicted - *src++);
            dst[i] = uint8_t(prev);
        }
    }
    // The middle byte of each triple was subtracted from its neighbours and is added back, after
    // all three planes are decoded.
    for (uint32_t i = pos_r; i + 2 < size; i += 3) {
        uint8_t g = dst[i + 1];
        dst[i] = uint8_t(dst[i] + g);
        dst[i + 2] = uint8_t(dst[i + 2] + g);
    }
    return true;
}

// Predicts each sample from the previous one and three weighted differences, with fresh state per
// channel. Input is stored by channel and output interleaved, as in RunDelta.
bool RunAudio(uint8_t* mem, uint32_t size, uint32_t channels) {
    if (size > kVmMemSize / 2 || channels > 128 || channels == 0) return false;
    const uint8_t* src = mem;
    uint8_t* dst = mem + size;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t prev_byte = 0;
        uint32_t prev_delta = 0;
        uint32_t dif[7] = {};
        int d1 = 0, d2 = 0, d3;
        int k1 = 0, k2 = 0, k3 = 0;
        for (uint32_t i = c, count = 0; i < size; i += channels, ++count) {
            d3 = d2;
            // Uses the old d1, so this line must precede the next. With prev_byte 100, prev_delta
            // 4, old d1 2, k1 2 and the other weights 0, the prediction is 808 >> 3 = 101.
            d2 = int(prev_delta) - d1;
            d1 = int(prev_delta);
            uint32_t predicted =
                8 * prev_byte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
            predicted = (predicted >> 3) & 0xFF;
            uint32_t cur = *src++;
            predicted -= cur;
            dst[i] = uint8_t(predicted);
            prev_delta = uint32_t(int8_t(uint8_t(predicted - prev_byte)));
            prev_byte = uint8_t(predicted);
            int d = int(int8_t(uint8_t(cur))) * 8;
            // dif[0] sums the error under the current weights; the others sum what it would be
            // with one weight lowered or raised by one.
            dif[0] += uint32_t(std::abs(d));
            dif[1] += uint32_t(std::abs(d - d1));
            dif[2] += uint32_t(std::abs(d + d1));
            dif[3] += uint32_t(std::abs(d - d2));
            dif[4] += uint32_t(std::abs(d + d2));
            dif[5] += uint32_t(std::abs(d - d3));
            dif[6] += uint32_t(std::abs(d + d3));
            // Every 32 samples, starting with the first, the best candidate moves one weight by
            // one. Ties favour dif[0], which changes nothing.
            if ((count & 0x1F) == 0) {
                uint32_t min_dif = dif[0];
                uint32_t num_min = 0;
                dif[0] = 0;
                for (uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < min_dif) {
                        min_dif = dif[j];
                        num_min = j;
                    }
                    dif[j] = 0;
                }
                switch (num_min) {
                    case 1:
                        // The test precedes the step, so weights range from -17 to 16. Altering
                        // either bound would change the decoded output.
                        if (k1 >= -16) k1--;
                        break;
                    case 2:
                        if (k1 < 16) k1++;
                        break;
                    case 3:
                        if (k2 >= -16) k2--;
                        break;
                    case 4:
                        if (k2 < 16) k2++;
                        break;
                    case 5:
                        if (k3 >= -16) k3--;
                        break;
                    case 6:
                        if (k3 < 16) k3++;
                        break;
                    default:
                        break;
                }
            }
        }
    }
    return true;
}

}  // namespace

StdFilter RecogniseFilter(const uint8_t* code, size_t size) {
    if (size == 0) return StdFilter::None;
    uint8_t x = 0;
    // The first byte is the XOR of all the others, a cheap test made before the CRC.
    for (size_t i = 1; i < size; ++i) x ^= code[i];
    if (x != code[0]) return StdFilter::None;
    struct Known {
        size_t length;
        uint32_t crc;
        StdFilter type;
    };
    static const Known kKnown[] = {
        {53, 0xAD576887u, StdFilter::E8},       {57, 0x3CD7E57Eu, StdFilter::E8E9},
        {120, 0x3769893Fu, StdFilter::Itanium}, {29, 0x0E06077Du, StdFilter::Delta},
        {149, 0x1C2C5DC8u, StdFilter::Rgb},     {216, 0xBC85E701u, StdFilter::Audio},
    };
    uint32_t crc = Crc32(0, code, size);
    for (const Known& k : kKnown)
        if (k.length == size && k.crc == crc) return k.type;
    return StdFilter::None;
}

// Returns where in mem the result starts and sets its length. In-place filters return 0; the
// others write behind their input, so a Delta block of 1000 bytes returns 1000.
uint32_t RunFilter(StdFilter type, const uint32_t r[7], uint8_t* mem, uint32_t& size) {
    const uint32_t block = r[4] & (kVmMemSize - 1);
    size = block;
    bool ok = false;
    switch (type) {
        case StdFilter::E8:
        case StdFilter::E8E9:
            // The result is ignored because a refused block is left unchanged and still starts at
            // 0.
            RunE8(mem, r[4], r[6], type == StdFilter::E8E9);
            return 0;
        case StdFilter::Itanium:
            RunItanium(mem, r[4], r[6]);
            return 0;
        case StdFilter::Delta:
            ok = RunDelta(mem, r[4], r[0]);
            break;
        case StdFilter::Rgb:
            ok = RunRgb(mem, r[4], r[0], r[1]);
            break;
        case StdFilter::Audio:
            ok = RunAudio(mem, r[4], r[0]);
            break;
        case StdFilter::None:
            return 0;
    }
    // A refused filter has written nothing, so 0 points the caller at the unfiltered input.
    return (2 * block > kVmMemSize || !ok) ? 0 : block;
}

}  // namespace unpack::rar4
