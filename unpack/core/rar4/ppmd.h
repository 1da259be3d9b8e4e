// The PPMd variant H text model with its range decoder, as RAR 2.9 uses it for PPM blocks.
// The model lives in one heap of 12-byte units addressed by 32-bit offsets, so its memory is
// bounded by the size the block asks for and every reference stays inside the heap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rar4/bit_input.h"

namespace unpack::rar4 {

class PpmModel {
public:
    PpmModel();
    ~PpmModel();
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Reads a PPM block's header from `in` and prepares decoding. `esc_char` is updated when
    // the header carries one. False on damaged data; `too_large` tells when the model's memory
    // would exceed `max_memory`.
    bool DecodeInit(BitInput& in, int& esc_char, uint64_t max_memory, bool& too_large);
    // The next byte, or -1 on damaged data (the model then needs a reset).
    int DecodeChar();

private:
    struct See {
        uint16_t summ;
        uint8_t shift;
        uint8_t count;
        uint32_t Mean() {
            uint32_t r = uint32_t(summ >> shift);
            summ = uint16_t(summ - r);
            return r + (r == 0);
        }
        void Update() {
            if (shift < 7 && --count == 0) {
                summ = uint16_t(summ + summ);
                count = uint8_t(3 << shift++);
            }
        }
    };

    // Heap access. Every offset is checked: one outside the buffer (only possible when the
    // model is inconsistent) is redirected to a scratch area and marks the model corrupt.
    uint8_t* At(uint32_t off, uint32_t n) {
        if (off > buf_size_ - n) {
            corrupt_ = true;
            off = 0;
        }
        return base_ + off;
    }
    const uint8_t* At(uint32_t off, uint32_t n) const {
        if (off > buf_size_ - n) {
            corrupt_ = true;
            off = 0;
        }
        return base_ + off;
    }
    uint16_t Get16(uint32_t off) const {
        const uint8_t* p = At(off, 2);
        return uint16_t(p[0] | (p[1] << 8));
    }
    void Set16(uint32_t off, uint32_t v) {
        uint8_t* p = At(off, 2);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    uint32_t Get32(uint32_t off) const {
        const uint8_t* p = At(off, 4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    }
    void Set32(uint32_t off, uint32_t v) {
        uint8_t* p = At(off, 4);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
    // State: symbol (1), freq (1), successor (4). Context: num_stats (2), summ_freq (2),
    // stats (4), suffix (4); a context with one state keeps it at offset 2.
    uint8_t Sym(uint32_t s) const { return *At(s, 1); }
    void SetSym(uint32_t s, uint32_t v) { *At(s, 1) = uint8_t(v); }
    uint8_t Freq(uint32_t s) const { return *At(s + 1, 1); }
    void SetFreq(uint32_t s, uint32_t f) { *At(s + 1, 1) = uint8_t(f); }
    uint32_t Succ(uint32_t s) const { return Get32(s + 2); }
    void SetSucc(uint32_t s, uint32_t v) { Set32(s + 2, v); }
    void SwapStates(uint32_t a, uint32_t b) {
        uint8_t t[6];
        std::memcpy(t, At(a, 6), 6);
        std::memmove(At(a, 6), At(b, 6), 6);
        std::memcpy(At(b, 6), t, 6);
    }
    void CopyState(uint32_t dst, uint32_t src) { std::memmove(At(dst, 6), At(src, 6), 6); }
    uint32_t NumStats(uint32_t c) const { return Get16(c); }
    void SetNumStats(uint32_t c, uint32_t v) { Set16(c, v); }
    uint32_t SummFreq(uint32_t c) const { return Get16(c + 2); }
    void SetSummFreq(uint32_t c, uint32_t v) { Set16(c + 2, v); }
    uint32_t Stats(uint32_t c) const { return Get32(c + 4); }
    void SetStats(uint32_t c, uint32_t v) { Set32(c + 4, v); }
    uint32_t Suffix(uint32_t c) const { return Get32(c + 8); }
    void SetSuffix(uint32_t c, uint32_t v) { Set32(c + 8, v); }
    static uint32_t OneState(uint32_t c) { return c + 2; }
    bool ValidContext(uint32_t off) const { return off > text_ && off <= heap_end_ - 12; }

    // Sub-allocator.
    bool StartSubAllocator(uint32_t size);
    void InitSubAllocator();
    void InsertNode(uint32_t p, int indx);
    uint32_t RemoveNode(int indx);
    void SplitBlock(uint32_t pv, int old_indx, int new_indx);
    void GlueFreeBlocks();
    uint32_t AllocUnitsRare(int indx);
    uint32_t AllocUnits(int nu);
    uint32_t AllocContext();
    uint32_t ExpandUnits(uint32_t old_ptr, int old_nu);
    uint32_t ShrinkUnits(uint32_t old_ptr, int old_nu, int new_nu);
    void FreeUnits(uint32_t ptr, int old_nu);

    // Model.
    void StartModelRare(int max_order);
    void RestartModelRare();
    uint32_t CreateSuccessors(bool skip, uint32_t p1);
    uint32_t CreateChild(uint32_t ctx, uint32_t p_stats, const uint8_t* first_state);
    void UpdateModel();
    void Rescale(uint32_t ctx);
    bool DecodeSymbol1(uint32_t ctx);
    void Update1(uint32_t ctx, uint32_t p);
    bool DecodeSymbol2(uint32_t ctx);
    void Update2(uint32_t ctx, uint32_t p);
    bool DecodeBinSymbol(uint32_t ctx);
    See* MakeEscFreq2(uint32_t ctx, int diff);
    void ClearMask() {
        esc_count_ = 1;
        std::memset(char_mask_, 0, sizeof(char_mask_));
    }

    // Range decoder.
    void InitDecoder();
    bool CurrentCount(uint32_t& count);
    uint32_t CurrentShiftCount(int shift);
    bool Decode();
    void Normalize();

    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeDeleter> heap_;
    uint8_t* base_ = nullptr;  // heap_.get()
    uint32_t buf_size_ = 0;
    mutable bool corrupt_ = false;
    uint32_t sub_size_ = 0;  // bytes of the model's memory
    uint32_t heap_start_ = 0, heap_end_ = 0, sentinel_ = 0;
    uint32_t text_ = 0, units_start_ = 0, lo_unit_ = 0, hi_unit_ = 0;
    uint32_t glue_count_ = 0;
    uint32_t free_list_[38] = {};
    uint8_t indx2units_[38];
    uint8_t units2indx_[128];
    bool valid_ = false;

    uint32_t min_context_ = 0, max_context_ = 0, found_state_ = 0;
    int num_masked_ = 0, init_esc_ = 0, order_fall_ = 0, max_order_ = 0, run_length_ = 0,
        init_rl_ = 0;
    uint8_t char_mask_[256];
    uint8_t ns2indx_[256], ns2bsindx_[256], hb2flag_[256];
    uint8_t esc_count_ = 0, prev_success_ = 0, hi_bits_flag_ = 0;
    uint16_t bin_summ_[128][64];
    See see2_[25][16];
    See dummy_see2_;

    BitInput* in_ = nullptr;
    uint32_t low_ = 0, code_ = 0, range_ = 0;
    uint32_t low_count_ = 0, high_count_ = 0, scale_ = 0;
    bool coder_error_ = false;
};

}  // namespace unpack::rar4
