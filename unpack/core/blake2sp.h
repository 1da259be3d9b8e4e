// BLAKE2sp (eight parallel BLAKE2s leaves under one root, 256-bit digest), the file hash of
// RAR 5 archives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace unpack {

// One BLAKE2s node without a key. The default Params make it a plain sequential hash; Blake2sp
// sets them to place it in its tree.
class Blake2s {
public:
    struct Params {
        uint8_t fanout = 1;
        uint8_t depth = 1;
        uint64_t node_offset = 0;
        uint8_t node_depth = 0;
        uint8_t inner_length = 0;
        bool last_node = false;
    };
    Blake2s() : Blake2s(Params{}) {}
    explicit Blake2s(const Params& params);
    void Update(const uint8_t* data, size_t length);
    std::array<uint8_t, 32> Final();

private:
    void Compress(const uint8_t* block, bool last);
    uint32_t h_[8];
    uint32_t t_[2] = {0, 0};
    uint8_t buffer_[64];
    // May stay at 64 between calls, because a full block waits until it is known whether it is the
    // last.
    size_t buffered_ = 0;
    bool last_node_;
};

class Blake2sp {
public:
    Blake2sp();
    void Update(const uint8_t* data, size_t length);
    std::array<uint8_t, 32> Final();

private:
    Blake2s leaves_[8];
    // One stripe, 64 bytes for each leaf; Update() returns with fewer than 512 bytes in it.
    uint8_t buffer_[8 * 64];
    size_t buffered_ = 0;
};

}  // namespace unpack
