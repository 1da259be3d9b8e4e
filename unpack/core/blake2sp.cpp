/*
 * Computes the BLAKE2sp digest by dealing the input in 64-byte blocks to eight BLAKE2s leaves in
 * turn and hashing their digests with a ninth BLAKE2s, the root. Data passes through two buffers:
 * one gathers a 512-byte stripe for the leaves, and each leaf keeps its own last block back until
 * more data or Final() arrives. Final() consumes the state at both levels, so it must be the last
 * call on an object.
 */
#include "blake2sp.h"

#include <cstring>

namespace unpack {
namespace {

constexpr uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// Assembles the word byte by byte in little-endian order, so the result does not depend on the
// host or on alignment: 01 02 03 04 gives 0x04030201.
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

// Lays out the 32-byte parameter block and mixes it into the initial state, so nodes at different
// places in the tree hash equal data differently. Bytes not set here must stay zero, and
// node_offset contributes its low 48 bits.
Blake2s::Blake2s(const Params& params) : last_node_(params.last_node) {
    uint8_t block[32] = {};
    block[0] = 32;  // digest length
    block[1] = 0;   // no key
    block[2] = params.fanout;
    block[3] = params.depth;
    for (int i = 0; i < 6; ++i) block[8 + i] = uint8_t(params.node_offset >> (8 * i));
    block[14] = params.node_depth;
    block[15] = params.inner_length;
    for (int i = 0; i < 8; ++i) h_[i] = kIv[i] ^ Load32(block + 4 * i);
}

// Mixes one 64-byte block into h_. The caller must have advanced t_ past this block first, since
// the byte count goes into v[12] and v[13]. Flipping v[14] marks a node's final block, and
// flipping v[15] as well marks the last node of its tree level.
void Blake2s::Compress(const uint8_t* block, bool last) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = Load32(block + 4 * i);
    uint32_t v[16];
    for (int i = 0; i < 8; ++i) v[i] = h_[i];
    for (int i = 0; i < 8; ++i) v[8 + i] = kIv[i];
    v[12] ^= t_[0];
    v[13] ^= t_[1];
    if (last) {
        v[14] = ~v[14];
        if (last_node_) v[15] = ~v[15];
    }
    auto g = [&](int a, int b, int c, int d, uint32_t x, uint32_t y) {
        v[a] = v[a] + v[b] + x;
        v[d] = Rotr(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = Rotr(v[b] ^ v[c], 12);
        v[a] = v[a] + v[b] + y;
        v[d] = Rotr(v[d] ^ v[a], 8);
        v[c] = v[c] + v[d];
        v[b] = Rotr(v[b] ^ v[c], 7);
    };
    // Each round mixes the four columns of the 4x4 state and then its four diagonals, taking every
    // message word once in the order of its kSigma row.
    for (const auto& s : kSigma) {
        g(0, 4, 8, 12, m[s[0]], m[s[1]]);
        g(1, 5, 9, 13, m[s[2]], m[s[3]]);
        g(2, 6, 10, 14, m[s[4]], m[s[5]]);
        g(3, 7, 11, 15, m[s[6]], m[s[7]]);
        g(0, 5, 10, 15, m[s[8]], m[s[9]]);
        g(1, 6, 11, 12, m[s[10]], m[s[11]]);
        g(2, 7, 8, 13, m[s[12]], m[s[13]]);
        g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[8 + i];
}

void Blake2s::Update(const uint8_t* data, size_t length) {
    // The last block is held back so that Final() can compress it with the final flag.
    while (length > 0) {
        // A full buffer is compressed only once more data is known to follow. After exactly 64
        // bytes nothing has been compressed; byte 65 triggers it with t_[0] = 64.
        if (buffered_ == 64) {
            t_[0] += 64;
            // A sum below 64 means the low word wrapped, so the carry goes into the high word.
            if (t_[0] < 64) ++t_[1];
            Compress(buffer_, false);
            buffered_ = 0;
        }
        size_t take = 64 - buffered_;
        if (take > length) take = length;
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
    }
}

std::array<uint8_t, 32> Blake2s::Final() {
    // Counts only the real bytes, not the zero padding added next. Empty input still compresses
    // one all-zero block, with a count of 0.
    t_[0] += uint32_t(buffered_);
    if (t_[0] < buffered_) ++t_[1];
    std::memset(buffer_ + buffered_, 0, 64 - buffered_);
    Compress(buffer_, true);
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(h_[i] >> (8 * k));
    }
    return out;
}

namespace {

// Only leaf 7 carries the last-node flag, as the rightmost of its level; its index as node_offset
// sets each leaf apart from the others.
Blake2s::Params LeafParams(int index) {
    Blake2s::Params p;
    p.fanout = 8;
    p.depth = 2;
    p.node_offset = uint64_t(index);
    p.node_depth = 0;
    p.inner_length = 32;
    p.last_node = index == 7;
    return p;
}

}  // namespace

Blake2sp::Blake2sp()
    : leaves_{Blake2s(LeafParams(0)), Blake2s(LeafParams(1)), Blake2s(LeafParams(2)),
              Blake2s(LeafParams(3)), Blake2s(LeafParams(4)), Blake2s(LeafParams(5)),
              Blake2s(LeafParams(6)), Blake2s(LeafParams(7))} {}

void Blake2sp::Update(const uint8_t* data, size_t length) {
    // Block j of the input belongs to leaf j mod 8.
    if (buffered_ > 0) {
        // Tops up a stripe left over from an earlier call. Until it reaches 512 bytes nothing goes
        // to the leaves, which keeps block numbering independent of how the caller cuts the data.
        size_t take = sizeof(buffer_) - buffered_;
        if (take > length) take = length;
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < sizeof(buffer_)) return;
        for (int i = 0; i < 8; ++i) leaves_[i].Update(buffer_ + 64 * i, 64);
        buffered_ = 0;
    }
    // Whole stripes skip the buffer. With 600 bytes and nothing buffered, 512 go straight to the
    // leaves and 88 are kept.
    while (length >= sizeof(buffer_)) {
        for (int i = 0; i < 8; ++i) leaves_[i].Update(data + 64 * i, 64);
        data += sizeof(buffer_);
        length -= sizeof(buffer_);
    }
    std::memcpy(buffer_, data, length);
    buffered_ = length;
}

std::array<uint8_t, 32> Blake2sp::Final() {
    for (int i = 0; i < 8; ++i) {
        size_t start = size_t(64 * i);
        // Deals out the partial stripe: with 88 bytes left, leaf 0 gets 64, leaf 1 gets 24 and the
        // others nothing.
        if (buffered_ > start) {
            size_t n = buffered_ - start;
            leaves_[i].Update(buffer_ + start, n > 64 ? 64 : n);
        }
    }
    Blake2s::Params rp;
    rp.fanout = 8;
    rp.depth = 2;
    rp.node_depth = 1;
    rp.inner_length = 32;
    rp.last_node = true;
    Blake2s root(rp);
    // Leaves that received no data are finalised too, so the root always hashes 8 x 32 = 256
    // bytes, in leaf order.
    for (auto& leaf : leaves_) {
        auto digest = leaf.Final();
        root.Update(digest.data(), digest.size());
    }
    return root.Final();
}

}  // namespace unpack
