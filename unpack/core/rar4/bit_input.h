// Reads the packed data of one entry as a stream of bits, most significant bit first, in chunks
// from the archive. Past the end of the data it reads zero bits; callers check Exhausted().
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive.h"

namespace unpack::rar4 {

class BitInput {
public:
    // Bytes a caller may consume between two calls of Check() (zero padding after the data).
    static constexpr size_t kLookahead = 256;

    BitInput() : buf_(static_cast<uint8_t*>(std::calloc(kChunk + kPad, 1))) {}
    bool ok() const { return buf_ != nullptr; }

    void Reset(Input* input, uint64_t offset, uint64_t length) {
        input_ = input;
        next_ = offset;
        left_ = length;
        avail_ = 0;
        pos_ = 0;
        bit_ = 0;
        io_error_ = false;
        Load();
    }

    // The 16 bits at the current position.
    uint32_t Peek16() const {
        const uint8_t* p = buf_.get() + pos_;
        uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return (v << bit_) >> 16;
    }
    void Skip(unsigned bits) {
        bit_ += bits;
        pos_ += bit_ >> 3;
        bit_ &= 7;
    }
    uint32_t Read(unsigned bits) {  // 1..16 bits
        uint32_t v = Peek16() >> (16 - bits);
        Skip(bits);
        return v;
    }
    void AlignToByte() {
        if (bit_) {
            bit_ = 0;
            ++pos_;
        }
    }
    // Reads a whole byte at the current byte position (the bit offset is ignored).
    uint8_t ReadByte() {
        if (pos_ >= refill_at_) Refill();
        if (pos_ >= avail_ + kLookahead) return 0;
        return buf_[pos_++];
    }

    // Keeps kLookahead bytes ahead of the position in the buffer. Cheap when nothing is due.
    // False once the position has gone past the end of the data.
    bool Check() {
        if (pos_ >= refill_at_) {
            Refill();
            return !Exhausted();
        }
        return true;
    }
    // The position has gone past the end of the data.
    bool Exhausted() const {
        return left_ == 0 && (pos_ > avail_ || (pos_ == avail_ && bit_ != 0));
    }
    // At least `n` bytes of data remain from the current byte position.
    bool HasBytes(size_t n) const { return left_ + (pos_ < avail_ ? avail_ - pos_ : 0) >= n; }
    bool io_error() const { return io_error_; }

private:
    static constexpr size_t kChunk = size_t(1) << 16;
    static constexpr size_t kPad = kLookahead * 4;

    void Refill() {
        if (left_ != 0 && pos_ <= avail_) Load();
    }

    void Load() {
        // Moves the unread tail to the front and appends the next chunk of data.
        size_t keep = pos_ < avail_ ? avail_ - pos_ : 0;
        if (keep) std::memmove(buf_.get(), buf_.get() + pos_, keep);
        pos_ = 0;
        avail_ = keep;
        size_t want = kChunk - keep;
        if (want > left_) want = size_t(left_);
        if (want) {
            if (!input_->ReadAt(next_, buf_.get() + avail_, want)) {
                io_error_ = true;
                left_ = 0;
                want = 0;
            }
            next_ += want;
            left_ -= want;
            avail_ += want;
        }
        std::memset(buf_.get() + avail_, 0, kPad);
        refill_at_ = left_ != 0 ? avail_ - kLookahead : avail_;
    }

    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeDeleter> buf_;
    Input* input_ = nullptr;
    uint64_t next_ = 0;
    uint64_t left_ = 0;
    size_t avail_ = 0;
    size_t pos_ = 0;
    size_t refill_at_ = 0;
    unsigned bit_ = 0;
    bool io_error_ = false;
};

}  // namespace unpack::rar4
