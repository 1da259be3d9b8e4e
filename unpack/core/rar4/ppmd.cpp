/*
 * Decodes bytes by pairing adaptive context statistics with a range decoder. DecodeInit reads the
 * header, loads the coder and, on a reset, sizes the heap and builds the model; DecodeChar then
 * yields one byte per call. The symbol decoders pick an interval in low_count_ and high_count_,
 * Decode consumes it, escapes lead to shorter contexts, and UpdateModel grows the context tree.
 * When the heap is full, the model restarts from a fresh order-0 table instead of failing. Offset
 * 0 serves as null throughout, and corrupt_ collects bad heap accesses until a caller tests it.
 */
#include "rar4/ppmd.h"

namespace unpack::rar4 {
namespace {

constexpr uint32_t kUnit = 12;
constexpr int kIndexes = 38;
constexpr int kMaxOrder = 64;
constexpr uint32_t kMaxFreq = 124;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;
constexpr uint32_t kInterval = 1 << kPeriodBits;
constexpr uint32_t kBinScale = 1 << kTotBits;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Adds 32 before dividing by 128, so the result rounds up only from three quarters: 96 gives 1, 95
// gives 0.
uint32_t Mean(uint32_t summ) {
    return (summ + (1 << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace

// Builds the 38 block sizes: 1 to 4 units in steps of 1, 6 to 12 by 2, 15 to 24 by 3, 28 to 128 by
// 4. units2indx_[n - 1] is the smallest class that holds n units, so 5 units map to index 4, a
// block of 6.
PpmModel::PpmModel() {
    int i = 0;
    int k = 1;
    for (; i < 4; ++i, k += 1) indx2units_[i] = uint8_t(k);
    for (++k; i < 8; ++i, k += 2) indx2units_[i] = uint8_t(k);
    for (++k; i < 12; ++i, k += 3) indx2units_[i] = uint8_t(k);
    for (++k; i < kIndexes; ++i, k += 4) indx2units_[i] = uint8_t(k);
    for (i = 0, k = 0; k < 128; ++k) {
        i += (indx2units_[i] < k + 1);
        units2indx_[k] = uint8_t(i);
    }
}

PpmModel::~PpmModel() = default;

// ---- sub-allocator ----------------------------------------------------------------------------

bool PpmModel::StartSubAllocator(uint32_t size) {
    // A heap of the same size is reused as it is, because DecodeInit rebuilds the model in it
    // straight afterwards.
    if (heap_ && sub_size_ == size) return true;
    heap_.reset();
    base_ = nullptr;
    sub_size_ = 0;
    // Layout: a scratch unit, the model's memory, a guard unit that stops the gluing of free
    // blocks, the head of the list used while gluing, and slack for reads of a few bytes.
    uint64_t total = uint64_t(kUnit) + size + 2 * kUnit + 16;
    // Not zeroed: the model writes every byte before it reads it, apart from the units around
    // the model's memory, cleared here and in InitSubAllocator. (Zeroing hundreds of
    // megabytes for every PPM block would dominate small archives.)
    auto* p = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!p) return false;
    std::memset(p, 0, kUnit);
    std::memset(p + kUnit + size, 0, size_t(total) - kUnit - size);
    heap_.reset(p);
    base_ = p;
    buf_size_ = uint32_t(total);
    sub_size_ = size;
    // The model starts one unit in, so no block ever has offset 0. That offset can therefore mean
    // null, and redirected accesses land in the scratch unit.
    heap_start_ = kUnit;
    heap_end_ = heap_start_ + size;
    sentinel_ = heap_end_ + kUnit;
    return true;
}

void PpmModel::InitSubAllocator() {
    std::memset(free_list_, 0, sizeof(free_list_));
    text_ = heap_start_;
    // About an eighth of the memory goes to raw text, which grows upward from heap_start_; the
    // rest holds units. For 1 MiB, size2 is 12 * 10922 * 7 = 917448 and size1 is 131128. Rounding
    // to whole units keeps hi_unit_ - lo_unit_ a multiple of 12.
    uint32_t size2 = kUnit * (sub_size_ / 8 / kUnit * 7);
    uint32_t size1 = sub_size_ - size2;
    lo_unit_ = units_start_ = heap_start_ + size1;
    hi_unit_ = heap_start_ + sub_size_;
    glue_count_ = 0;
    std::memset(At(heap_end_, kUnit), 0, kUnit);
}

void PpmModel::InsertNode(uint32_t p, int indx) {
    // The link to the next free block overwrites the block's first four bytes, so anything needed
    // from there must be copied out before freeing.
    Set32(p, free_list_[indx]);
    free_list_[indx] = p;
}

// The caller must have checked that the list is not empty.
uint32_t PpmModel::RemoveNode(int indx) {
    uint32_t p = free_list_[indx];
    free_list_[indx] = Get32(p);
    return p;
}

// Keeps the first part of the block at pv and frees the tail. If no class matches the tail
// exactly, it becomes two blocks: cutting 12 units to 1 leaves 11, freed as 10 and 1. The old
// class must be larger than the new one.
void PpmModel::SplitBlock(uint32_t pv, int old_indx, int new_indx) {
    int diff = indx2units_[old_indx] - indx2units_[new_indx];
    uint32_t p = pv + kUnit * indx2units_[new_indx];
    int i = units2indx_[diff - 1];
    if (indx2units_[i] != diff) {
        InsertNode(p, --i);
        p += kUnit * indx2units_[i];
        diff -= indx2units_[i];
    }
    InsertNode(p, units2indx_[diff - 1]);
}

// Empties every free list into one circular list, merges neighbours in memory, then deals the
// merged blocks back to the lists by size.
void PpmModel::GlueFreeBlocks() {
    // Block header while gluing: stamp (2), units (2), next (4), prev (4).
    auto next = [&](uint32_t b) { return Get32(b + 4); };
    auto prev = [&](uint32_t b) { return Get32(b + 8); };
    auto set_next = [&](uint32_t b, uint32_t v) { Set32(b + 4, v); };
    auto set_prev = [&](uint32_t b, uint32_t v) { Set32(b + 8, v); };
    auto remove = [&](uint32_t b) {
        set_next(prev(b), next(b));
        set_prev(next(b), prev(b));
    };
    const uint32_t s0 = sentinel_;
    set_next(s0, s0);
    set_prev(s0, s0);
    // Unused space between lo_unit_ and hi_unit_ may hold old bytes. Clearing the first one keeps
    // a block that ends there from mistaking them for the 0xFFFF stamp of a free neighbour.
    if (lo_unit_ != hi_unit_) *At(lo_unit_, 1) = 0;
    for (int i = 0; i < kIndexes; ++i) {
        while (free_list_[i]) {
            uint32_t p = RemoveNode(i);
            // Insert after the head.
            set_prev(p, s0);
            set_next(p, next(s0));
            set_prev(next(s0), p);
            set_next(s0, p);
            Set16(p, 0xFFFF);
            Set16(p + 2, indx2units_[i]);
        }
        if (corrupt_) return;
    }
    for (uint32_t p = next(s0); p != s0 && !corrupt_; p = next(p)) {
        for (;;) {
            uint32_t p1 = p + Get16(p + 2) * kUnit;
            // The merged size has to fit the 16-bit units field, so a merge that would reach
            // 0x10000 is not made.
            if (Get16(p1) != 0xFFFF || uint32_t(Get16(p + 2)) + Get16(p1 + 2) >= 0x10000) break;
            remove(p1);
            Set16(p + 2, Get16(p + 2) + Get16(p1 + 2));
            if (corrupt_) return;
        }
    }
    for (uint32_t p; (p = next(s0)) != s0 && !corrupt_;) {
        remove(p);
        int sz = Get16(p + 2);
        // No class exceeds 128 units, so longer runs are cut up: 300 units give 128, 128 and a
        // rest of 44.
        for (; sz > 128; sz -= 128, p += 128 * kUnit) InsertNode(p, kIndexes - 1);
        if (sz <= 0) continue;
        int i = units2indx_[sz - 1];
        if (indx2units_[i] != sz) {
            // Neighbouring classes differ by at most 4 units, so the leftover k is 1 to 3, and for
            // those sizes the index is k - 1. A run of 31 units becomes 28 and 3.
            int k = sz - indx2units_[--i];
            InsertNode(p + (sz - k) * kUnit, k - 1);
        }
        InsertNode(p, i);
    }
}

// Last resort once the exact list and the gap are empty. It glues when glue_count_ is 0, then
// splits the next larger free block, and finally takes space from below units_start_ if the text
// leaves room. glue_count_ drops only when no larger block exists, so the costly gluing is not
// repeated on every call. A result of 0 means out of memory.
uint32_t PpmModel::AllocUnitsRare(int indx) {
    if (!glue_count_) {
        glue_count_ = 255;
        GlueFreeBlocks();
        if (free_list_[indx]) return RemoveNode(indx);
    }
    int i = indx;
    do {
        if (++i == kIndexes) {
            glue_count_--;
            uint32_t bytes = kUnit * indx2units_[indx];
            if (units_start_ - text_ > bytes) {
                units_start_ -= bytes;
                return units_start_;
            }
            return 0;
        }
    } while (!free_list_[i]);
    uint32_t r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
}

// Tries the exact free list, then the bottom of the untouched gap, then AllocUnitsRare. The
// returned block has the size of its class, which may exceed nu.
uint32_t PpmModel::AllocUnits(int nu) {
    int indx = units2indx_[nu - 1];
    if (free_list_[indx]) return RemoveNode(indx);
    uint32_t r = lo_unit_;
    uint32_t bytes = kUnit * indx2units_[indx];
    if (hi_unit_ - lo_unit_ >= bytes) {
        lo_unit_ += bytes;
        return r;
    }
    return AllocUnitsRare(indx);
}

uint32_t PpmModel::AllocContext() {
    // Contexts come from the top of the gap while AllocUnits takes from the bottom. Both ends move
    // in whole units, so a plain inequality proves that one unit is left.
    if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnit;
    if (free_list_[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t PpmModel::ExpandUnits(uint32_t old_ptr, int old_nu) {
    int i0 = units2indx_[old_nu - 1];
    int i1 = units2indx_[old_nu];
    // Both sizes share a class, so the block already has the room; 5 and 6 units are such a pair.
    // Otherwise the data moves, and when that allocation fails the old block stays untouched and 0
    // is returned.
    if (i0 == i1) return old_ptr;
    uint32_t p = AllocUnits(old_nu + 1);
    if (p) {
        std::memmove(At(p, old_nu * kUnit), At(old_ptr, old_nu * kUnit), old_nu * kUnit);
        InsertNode(old_ptr, i0);
    }
    return p;
}

uint32_t PpmModel::ShrinkUnits(uint32_t old_ptr, int old_nu, int new_nu) {
    int i0 = units2indx_[old_nu - 1];
    int i1 = units2indx_[new_nu - 1];
    if (i0 == i1) return old_ptr;
    // Moving into a ready block of the right class frees the larger one whole; only without such a
    // block is the old one split in place.
    if (free_list_[i1]) {
        uint32_t p = RemoveNode(i1);
        std::memmove(At(p, new_nu * kUnit), At(old_ptr, new_nu * kUnit), new_nu * kUnit);
        InsertNode(old_ptr, i0);
        return p;
    }
    SplitBlock(old_ptr, i0, i1);
    return old_ptr;
}

void PpmModel::FreeUnits(uint32_t ptr, int old_nu) {
    InsertNode(ptr, units2indx_[old_nu - 1]);
}

// ---- model ------------------------------------------------------------------------------------

void PpmModel::RestartModelRare() {
    std::memset(char_mask_, 0, sizeof(char_mask_));
    InitSubAllocator();
    // The starting run length depends on the order, down to a floor: order 5 gives -6, order 12
    // and above give -13.
    init_rl_ = -(max_order_ < 12 ? max_order_ : 12) - 1;
    min_context_ = max_context_ = AllocContext();
    SetSuffix(min_context_, 0);
    order_fall_ = max_order_;
    SetNumStats(min_context_, 256);
    // 256 symbols with frequency 1 each, plus 1 for the escape.
    SetSummFreq(min_context_, 257);
    uint32_t stats = AllocUnits(256 / 2);
    found_state_ = stats;
    SetStats(min_context_, stats);
    run_length_ = init_rl_;
    prev_success_ = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t s = stats + i * 6;
        SetSym(s, i);
        SetFreq(s, 1);
        SetSucc(s, 0);
    }
    // Rows stand for the state's frequency minus 1, and the eight start values repeat across each
    // row. Row 0, column 0 starts at 16384 - 15581 / 2 = 8594 out of 16384; later rows start
    // closer to certainty.
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 64; m += 8)
                bin_summ_[i][k + m] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 25; ++i)
        for (int k = 0; k < 16; ++k) {
            // The sums are scaled by 8, so row 0 holds 80 and its first Mean() returns 10.
            see2_[i][k].shift = kPeriodBits - 4;
            see2_[i][k].summ = uint16_t((5 * i + 10) << see2_[i][k].shift);
            see2_[i][k].count = 4;
        }
}

void PpmModel::StartModelRare(int max_order) {
    esc_count_ = 1;
    max_order_ = max_order;
    RestartModelRare();
    ns2bsindx_[0] = 2 * 0;
    ns2bsindx_[1] = 2 * 1;
    // Indexed by the suffix context's state count minus 1: 1 state gives 0, 2 give 2, 3 to 11 give
    // 4, and more give 6.
    std::memset(ns2bsindx_ + 2, 2 * 2, 9);
    std::memset(ns2bsindx_ + 11, 2 * 3, 256 - 11);
    int i = 0;
    for (; i < 3; ++i) ns2indx_[i] = uint8_t(i);
    // Groups counts into ever wider steps: index 3 gives 3, 4 and 5 give 4, 6 to 8 give 5. Index
    // 255 gives 24, the last row of see2_.
    for (int m = i, k = 1, step = 1; i < 256; ++i) {
        ns2indx_[i] = uint8_t(m);
        if (!--k) {
            k = ++step;
            m++;
        }
    }
    std::memset(hb2flag_, 0, 0x40);
    std::memset(hb2flag_ + 0x40, 0x08, 0x100 - 0x40);
    // A shift of 7 turns See::Update into a no-op for this entry.
    dummy_see2_.shift = kPeriodBits;
    dummy_see2_.summ = 0;
    dummy_see2_.count = 0;
}

// Makes a one-state context whose suffix is ctx and hangs it on the parent state p_stats. Returns
// 0 when memory is out.
uint32_t PpmModel::CreateChild(uint32_t ctx, uint32_t p_stats, const uint8_t* first_state) {
    uint32_t pc = AllocContext();
    if (pc) {
        SetNumStats(pc, 1);
        std::memcpy(At(OneState(pc), 6), first_state, 6);
        SetSuffix(pc, ctx);
        SetSucc(p_stats, pc);
    }
    return pc;
}

// Replaces a successor that points into raw text with real contexts. It walks the suffix chain
// collecting states that share this text pointer, then creates one child for each. Returns 0 when
// memory runs out or the chain is inconsistent. With skip set, found_state_ is not collected and
// the caller links it itself.
uint32_t PpmModel::CreateSuccessors(bool skip, uint32_t p1) {
    uint32_t pc = min_context_;
    const uint32_t up_branch = Succ(found_state_);
    const uint8_t fs_sym = Sym(found_state_);
    uint32_t ps[kMaxOrder + 2];
    int n = 0;
    uint32_t p = 0;
    bool walk = true;
    if (!skip) {
        ps[n++] = found_state_;
        if (!Suffix(pc)) walk = false;
    }
    if (walk) {
        bool entry = p1 != 0;
        for (;;) {
            // UpdateModel has already located the symbol in the first suffix context, so a nonzero
            // p1 saves that search.
            if (entry) {
                p = p1;
                pc = Suffix(pc);
                entry = false;
            } else {
                pc = Suffix(pc);
                if (!pc) return 0;
                uint32_t ns = NumStats(pc);
                if (ns != 1) {
                    p = Stats(pc);
                    uint32_t i = 1;
                    while (Sym(p) != fs_sym) {
                        if (++i > ns || corrupt_) return 0;
                        p += 6;
                    }
                } else {
                    p = OneState(pc);
                }
            }
            // This state already leads to another successor, which becomes the suffix of the
            // shortest new context.
            if (Succ(p) != up_branch) {
                pc = Succ(p);
                break;
            }
            if (n >= kMaxOrder + 1) return 0;
            ps[n++] = p;
            if (!Suffix(pc)) break;
        }
    }
    if (n == 0) return pc;
    uint8_t up[6];
    // The byte at up_branch is the symbol that followed last time. It becomes the only state of
    // every new context, with the next text position as successor.
    up[0] = *At(up_branch, 1);
    uint32_t up_succ = up_branch + 1;
    for (int b = 0; b < 4; ++b) up[2 + b] = uint8_t(up_succ >> (8 * b));
    if (NumStats(pc) != 1) {
        if (pc <= text_) return 0;
        uint32_t ns = NumStats(pc);
        p = Stats(pc);
        uint32_t i = 1;
        while (Sym(p) != up[0]) {
            if (++i > ns || corrupt_) return 0;
            p += 6;
        }
        uint32_t cf = Freq(p) - 1u;
        // Scales the symbol's frequency in the parent to a start value for the child, where s0 is
        // the weight of everything else. With cf = 3 and s0 = 10 the result is 2; with cf = 10 and
        // s0 = 4 it is 1 + 31 / 8 = 4.
        uint32_t s0 = SummFreq(pc) - ns - cf;
        uint32_t f;
        if (2 * cf <= s0)
            f = 1 + (5 * cf > s0);
        else
            f = 1 + (s0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : 0);
        up[1] = uint8_t(f);
    } else {
        up[1] = Freq(OneState(pc));
    }
    // The states were collected from long to short contexts, so going backwards gives each child
    // its already created suffix.
    do {
        pc = CreateChild(pc, ps[--n], up);
        if (!pc) return 0;
    } while (n);
    return pc;
}

// Learns the symbol just decoded: raises its count in the suffix context, secures a real context
// for the next symbol, then adds the symbol to each context from max_context_ down to, but not
// including, min_context_. Any failure, full memory included, restarts the model.
void PpmModel::UpdateModel() {
    uint8_t fs[6];
    std::memcpy(fs, At(found_state_, 6), 6);
    const uint32_t fs_sym = fs[0];
    const uint32_t fs_freq = fs[1];
    uint32_t fs_succ = uint32_t(fs[2]) | (uint32_t(fs[3]) << 8) | (uint32_t(fs[4]) << 16) |
                       (uint32_t(fs[5]) << 24);
    uint32_t p = 0;
    uint32_t pc;
    uint32_t successor;
    uint32_t ns;
    uint32_t s0;
    int guard = 0;
    if (fs_freq < kMaxFreq / 4 && (pc = Suffix(min_context_)) != 0) {
        if (NumStats(pc) != 1) {
            uint32_t nst = NumStats(pc);
            p = Stats(pc);
            if (Sym(p) != fs_sym) {
                uint32_t i = 1;
                do {
                    if (++i > nst || corrupt_) goto restart;
                    p += 6;
                } while (Sym(p) != fs_sym);
                if (Freq(p) >= Freq(p - 6)) {
                    SwapStates(p, p - 6);
                    p -= 6;
                }
            }
            if (Freq(p) < kMaxFreq - 9) {
                SetFreq(p, Freq(p) + 2);
                SetSummFreq(pc, SummFreq(pc) + 2);
            }
        } else {
            p = OneState(pc);
            SetFreq(p, Freq(p) + (Freq(p) < 32));
        }
    }
    // No order was lost, so no context lacks the symbol. Only its successor has to be created, and
    // no text byte is stored.
    if (!order_fall_) {
        uint32_t c = CreateSuccessors(true, p);
        SetSucc(found_state_, c);
        min_context_ = max_context_ = c;
        if (!c) goto restart;
        return;
    }
    *At(text_, 1) = uint8_t(fs_sym);
    text_++;
    successor = text_;
    // The text has run into the units, so memory is used up.
    if (text_ >= units_start_) goto restart;
    if (fs_succ) {
        // A successor at or below text_ is still a text pointer and must become a context before
        // decoding can continue from it.
        if (fs_succ <= text_ && (fs_succ = CreateSuccessors(false, p)) == 0) goto restart;
        // Back at full order: the new states can point straight to the context, and the text byte
        // just stored is given back if longer contexts were escaped.
        if (!--order_fall_) {
            successor = fs_succ;
            text_ -= (max_context_ != min_context_);
        }
    } else {
        SetSucc(found_state_, successor);
        fs_succ = min_context_;
    }
    ns = NumStats(min_context_);
    s0 = SummFreq(min_context_) - ns - (fs_freq - 1);
    for (pc = max_context_; pc != min_context_; pc = Suffix(pc)) {
        if (!pc || ++guard > 2 * kMaxOrder + 2 || corrupt_) goto restart;
        uint32_t ns1 = NumStats(pc);
        if (ns1 != 1) {
            // One unit holds two states, so an even count means the last unit is full and the
            // array must grow first.
            if ((ns1 & 1) == 0) {
                uint32_t st = ExpandUnits(Stats(pc), int(ns1 >> 1));
                if (!st) goto restart;
                SetStats(pc, st);
            }
            uint32_t sf = SummFreq(pc);
            SetSummFreq(pc, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
        } else {
            p = AllocUnits(1);
            if (!p) goto restart;
            // The single state lies over the fields for the sum and the stats offset. It has to be
            // copied out before SetStats and SetSummFreq overwrite it.
            CopyState(p, OneState(pc));
            SetStats(pc, p);
            // Frequencies below 30 are doubled, larger ones become 120.
            if (Freq(p) < kMaxFreq / 4 - 1)
                SetFreq(p, Freq(p) * 2);
            else
                SetFreq(p, kMaxFreq - 4);
            SetSummFreq(pc, Freq(p) + init_esc_ + (ns > 3));
        }
        // Start frequency of the new state, 1 to 7, by how strong the symbol was in min_context_.
        // With fs_freq = 3, a sum of 20 and s0 = 10, cf is 156 and sf is 30; 156 is below 180 and
        // at least 120, so the frequency is 3.
        uint32_t cf = 2 * fs_freq * (SummFreq(pc) + 6);
        uint32_t sf = s0 + SummFreq(pc);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            SetSummFreq(pc, SummFreq(pc) + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            SetSummFreq(pc, SummFreq(pc) + cf);
        }
        p = Stats(pc) + ns1 * 6;
        SetSucc(p, successor);
        SetSym(p, fs_sym);
        SetFreq(p, cf);
        SetNumStats(pc, ++ns1);
    }
    max_context_ = min_context_ = fs_succ;
    return;
restart:
    RestartModelRare();
    // Zero asks DecodeChar to clear the mask and begin again at 1.
    esc_count_ = 0;
}

// Halves all frequencies of a context once one exceeds kMaxFreq, keeps the states sorted, and
// drops those that reach 0. found_state_ must lie in this context's array, because the swaps below
// step from it to the front.
void PpmModel::Rescale(uint32_t ctx) {
    const int old_ns = int(NumStats(ctx));
    int i = old_ns - 1;
    const uint32_t stats = Stats(ctx);
    if (old_ns < 2 || found_state_ < stats || (found_state_ - stats) % 6 != 0 ||
        (found_state_ - stats) / 6 >= uint32_t(old_ns)) {
        corrupt_ = true;
        return;
    }
    uint32_t p;
    for (p = found_state_; p != stats; p -= 6) SwapStates(p, p - 6);
    SetFreq(stats, Freq(stats) + 4);
    SetSummFreq(ctx, SummFreq(ctx) + 4);
    int esc_freq = int(SummFreq(ctx)) - Freq(p);
    // Rounds up while the model is below full order, so a frequency of 1 stays 1. At full order it
    // becomes 0 and the state is removed.
    const int adder = (order_fall_ != 0);
    SetFreq(p, (Freq(p) + adder) >> 1);
    uint32_t summ = Freq(p);
    do {
        p += 6;
        esc_freq -= Freq(p);
        SetFreq(p, (Freq(p) + adder) >> 1);
        summ += Freq(p);
        if (Freq(p) > Freq(p - 6)) {
            uint8_t tmp[6];
            std::memcpy(tmp, At(p, 6), 6);
            uint32_t p1 = p;
            do {
                CopyState(p1, p1 - 6);
                p1 -= 6;
            } while (p1 != stats && tmp[1] > Freq(p1 - 6));
            std::memcpy(At(p1, 6), tmp, 6);
        }
    } while (--i);
    int ns = old_ns;
    // Sorting has gathered the zeros at the end, so cutting the tail removes exactly those. Each
    // lost state adds 1 to the escape weight.
    if (Freq(p) == 0) {
        do {
            i++;
            p -= 6;
        } while (Freq(p) == 0 && p != stats);
        esc_freq += i;
        ns = old_ns - i;
        SetNumStats(ctx, ns);
        if (ns == 1) {
            uint8_t tmp[6];
            // FreeUnits writes its link into the block, so the surviving state is saved first and
            // then placed inside the context itself.
            std::memcpy(tmp, At(stats, 6), 6);
            do {
                tmp[1] = uint8_t(tmp[1] - (tmp[1] >> 1));
                esc_freq >>= 1;
            } while (esc_freq > 1);
            FreeUnits(stats, (old_ns + 1) >> 1);
            found_state_ = OneState(ctx);
            std::memcpy(At(found_state_, 6), tmp, 6);
            return;
        }
    }
    esc_freq -= esc_freq >> 1;
    summ += esc_freq;
    SetSummFreq(ctx, summ);
    int n0 = (old_ns + 1) >> 1;
    int n1 = (ns + 1) >> 1;
    if (n0 != n1) SetStats(ctx, ShrinkUnits(stats, n0, n1));
    // Read again because ShrinkUnits may have moved the array.
    found_state_ = Stats(ctx);
}

// Decodes in a context with several states when nothing is masked yet. Counts beyond the sum of
// all frequencies stand for the escape, which masks every symbol here and leaves found_state_ at
// 0.
bool PpmModel::DecodeSymbol1(uint32_t ctx) {
    scale_ = SummFreq(ctx);
    uint32_t p = Stats(ctx);
    uint32_t count;
    if (!CurrentCount(count) || count >= scale_) return false;
    uint32_t hi = Freq(p);
    if (count < hi) {
        high_count_ = hi;
        prev_success_ = (2 * hi > scale_);
        run_length_ += prev_success_;
        found_state_ = p;
        hi += 4;
        SetFreq(p, hi);
        SetSummFreq(ctx, SummFreq(ctx) + 4);
        if (hi > kMaxFreq) Rescale(ctx);
        low_count_ = 0;
        return true;
    }
    if (found_state_ == 0) return false;
    prev_success_ = 0;
    int i = int(NumStats(ctx)) - 1;
    if (i < 1) return false;
    while ((hi += Freq(p += 6)) <= count) {
        if (--i == 0) {
            // Must be read before found_state_ is cleared below.
            hi_bits_flag_ = hb2flag_[Sym(found_state_)];
            low_count_ = hi;
            char_mask_[Sym(p)] = esc_count_;
            num_masked_ = int(NumStats(ctx));
            i = num_masked_ - 1;
            found_state_ = 0;
            do {
                p -= 6;
                char_mask_[Sym(p)] = esc_count_;
            } while (--i);
            high_count_ = scale_;
            return true;
        }
    }
    // The interval is taken before Update1 changes the frequency, since Decode has to use the
    // values the symbol was coded with.
    high_count_ = hi;
    low_count_ = hi - Freq(p);
    Update1(ctx, p);
    return true;
}

void PpmModel::Update1(uint32_t ctx, uint32_t p) {
    found_state_ = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(ctx, SummFreq(ctx) + 4);
    if (Freq(p) > Freq(p - 6)) {
        SwapStates(p, p - 6);
        found_state_ = p -= 6;
        if (Freq(p) > kMaxFreq) Rescale(ctx);
    }
}

// Chooses the adaptive escape estimate by the number of unmasked symbols and four yes/no
// conditions worth 1, 2, 4 and 8, and puts its mean in scale_. A context with all 256 symbols uses
// a fixed weight of 1.
PpmModel::See* PpmModel::MakeEscFreq2(uint32_t ctx, int diff) {
    uint32_t ns = NumStats(ctx);
    if (ns != 256) {
        uint32_t suffix = Suffix(ctx);
        int idx = (diff < int(NumStats(suffix)) - int(ns)) + 2 * (SummFreq(ctx) < 11 * ns) +
                  4 * (num_masked_ > diff) + hi_bits_flag_;
        See* s = &see2_[ns2indx_[(diff - 1) & 0xFF]][idx & 15];
        scale_ = s->Mean();
        return s;
    }
    scale_ = 1;
    return &dummy_see2_;
}

// Decodes after an escape, counting only symbols that longer contexts have not already ruled out.
// Fails if no such symbol remains.
bool PpmModel::DecodeSymbol2(uint32_t ctx) {
    const uint32_t ns = NumStats(ctx);
    int i = int(ns) - num_masked_;
    if (i <= 0 || ns > 256) return false;
    See* psee = MakeEscFreq2(ctx, i);
    uint32_t ps[256];
    int n = 0;
    const uint32_t stats = Stats(ctx);
    const uint32_t end = stats + 6 * ns;
    uint32_t p = stats - 6;
    uint32_t hi = 0;
    do {
        do {
            p += 6;
            if (p >= end || corrupt_) return false;
        } while (char_mask_[Sym(p)] == esc_count_);
        hi += Freq(p);
        ps[n++] = p;
    } while (--i);
    // scale_ held the escape weight from MakeEscFreq2; the total is that plus the unmasked
    // frequencies.
    scale_ += hi;
    uint32_t count;
    if (!CurrentCount(count) || count >= scale_) return false;
    if (count < hi) {
        int k = 0;
        p = ps[0];
        hi = 0;
        while ((hi += Freq(p)) <= count) {
            if (++k >= n) return false;
            p = ps[k];
        }
        high_count_ = hi;
        low_count_ = hi - Freq(p);
        psee->Update();
        Update2(ctx, p);
    } else {
        low_count_ = hi;
        high_count_ = scale_;
        for (int k = 0; k < n; ++k) char_mask_[Sym(ps[k])] = esc_count_;
        // Another escape makes the next escape estimate larger.
        psee->summ = uint16_t(psee->summ + scale_);
        num_masked_ = int(ns);
    }
    return true;
}

void PpmModel::Update2(uint32_t ctx, uint32_t p) {
    found_state_ = p;
    SetFreq(p, Freq(p) + 4);
    SetSummFreq(ctx, SummFreq(ctx) + 4);
    if (Freq(p) > kMaxFreq) Rescale(ctx);
    // A new number makes all old marks in char_mask_ stale without clearing them. After 255 it
    // wraps to 0, on which DecodeChar clears the mask.
    esc_count_++;
    run_length_ = init_rl_;
}

// Decodes in a one-state context: either its symbol or an escape, with an adaptive 14-bit
// probability. The index parts are separate bits adding up to at most 63, so they stay within a
// row.
bool PpmModel::DecodeBinSymbol(uint32_t ctx) {
    const uint32_t rs = OneState(ctx);
    hi_bits_flag_ = hb2flag_[Sym(found_state_)];
    uint32_t suffix = Suffix(ctx);
    uint32_t freq = Freq(rs);
    uint32_t suffix_ns = NumStats(suffix);
    if (freq == 0 || freq > 128 || suffix_ns == 0 || suffix_ns > 256) return false;
    uint16_t& bs = bin_summ_[freq - 1][prev_success_ + ns2bsindx_[suffix_ns - 1] + hi_bits_flag_ +
                                       2 * hb2flag_[Sym(rs)] + (run_length_ < 0 ? 0x20 : 0)];
    if (CurrentShiftCount(kTotBits) < bs) {
        found_state_ = rs;
        SetFreq(rs, freq + (freq < 128));
        low_count_ = 0;
        high_count_ = bs;
        // Moves the probability by about 1/128: 8594 becomes 8594 + 128 - 67 = 8655 after a hit
        // and 8527 after a miss.
        bs = uint16_t(bs + kInterval - Mean(bs));
        prev_success_ = 1;
        run_length_++;
    } else {
        low_count_ = bs;
        bs = uint16_t(bs - Mean(bs));
        high_count_ = kBinScale;
        // UpdateModel uses this as the escape share if the context gains a second state. A bs of
        // 8527 picks entry 8, which is 4.
        init_esc_ = kExpEscape[(bs >> 10) > 15 ? 15 : (bs >> 10)];
        num_masked_ = 1;
        char_mask_[Sym(rs)] = esc_count_;
        prev_success_ = 0;
        found_state_ = 0;
    }
    return true;
}

// ---- range decoder ----------------------------------------------------------------------------

void PpmModel::InitDecoder() {
    low_ = code_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | in_->ReadByte();
    coder_error_ = false;
}

// Divides range_ in place, and Decode relies on that, so it must run exactly once per coding step.
// Damaged data can give a count at or above scale_, which callers reject.
bool PpmModel::CurrentCount(uint32_t& count) {
    if (scale_ == 0) return false;
    range_ /= scale_;
    if (range_ == 0) return false;
    count = (code_ - low_) / range_;
    return true;
}

uint32_t PpmModel::CurrentShiftCount(int shift) {
    range_ >>= shift;
    if (range_ == 0) {
        coder_error_ = true;
        return 0;
    }
    return (code_ - low_) / range_;
}

bool PpmModel::Decode() {
    if (high_count_ <= low_count_) return false;
    low_ += range_ * low_count_;
    range_ *= high_count_ - low_count_;
    return true;
}

// Shifts in bytes while the top byte of the interval is settled. If it is not but the range is
// under 0x8000, the range is cut at the next 0x8000 boundary: low_ 0x00FFFF00 with range 0x200 is
// cut to 0x100.
void PpmModel::Normalize() {
    for (;;) {
        if ((low_ ^ (low_ + range_)) >= kTop) {
            if (range_ >= kBot) break;
            range_ = (0u - low_) & (kBot - 1);
        }
        // Shifting can never enlarge a zero range, so the loop would not end.
        if (range_ == 0) {
            coder_error_ = true;
            break;
        }
        code_ = (code_ << 8) | in_->ReadByte();
        range_ <<= 8;
        low_ <<= 8;
    }
}

// ---- entry points -----------------------------------------------------------------------------

bool PpmModel::DecodeInit(BitInput& in, int& esc_char, uint64_t max_memory, bool& too_large) {
    in_ = &in;
    // Bit 0x20 asks for a reset and is followed by a memory byte, 0x40 announces an escape
    // character, and the low five bits give the order. The coder's four bytes come last.
    int max_order = in.ReadByte();
    bool reset = (max_order & 0x20) != 0;
    int max_mb = 0;
    if (reset)
        max_mb = in.ReadByte();
    else if (!valid_)
        return false;
    if (max_order & 0x40) esc_char = in.ReadByte();
    InitDecoder();
    if (reset) {
        // Stays false until the rebuild is complete, so a failed reset cannot be continued by a
        // later block.
        valid_ = false;
        max_order = (max_order & 0x1F) + 1;
        // Orders above 16 grow in steps of 3: 17 becomes 19 and 32 becomes 64, which is kMaxOrder.
        if (max_order > 16) max_order = 16 + (max_order - 16) * 3;
        if (max_order == 1) return false;
        uint64_t size = uint64_t(max_mb + 1) << 20;
        if (size > max_memory) {
            too_large = true;
            return false;
        }
        if (!StartSubAllocator(uint32_t(size))) {
            too_large = true;
            return false;
        }
        corrupt_ = false;
        StartModelRare(max_order);
        if (corrupt_) return false;
        valid_ = true;
    }
    return min_context_ != 0;
}

int PpmModel::DecodeChar() {
    if (!valid_) return -1;
    // Clearing valid_ makes later calls return -1 until a block resets the model.
    auto fail = [&]() {
        valid_ = false;
        return -1;
    };
    if (!ValidContext(min_context_)) return fail();
    if (NumStats(min_context_) != 1) {
        uint32_t stats = Stats(min_context_);
        if (stats <= text_ || stats > heap_end_) return fail();
        if (!DecodeSymbol1(min_context_)) return fail();
    } else {
        if (!DecodeBinSymbol(min_context_)) return fail();
    }
    if (!Decode()) return fail();
    // A zero found_state_ means escape. The coder is normalized, then shorter contexts are tried;
    // those with as many states as are already masked offer nothing new and are skipped. Running
    // past the last suffix gives offset 0, which ValidContext rejects.
    while (!found_state_) {
        Normalize();
        int steps = 0;
        do {
            order_fall_++;
            min_context_ = Suffix(min_context_);
            if (!ValidContext(min_context_) || ++steps > 2 * kMaxOrder + 2 || corrupt_)
                return fail();
        } while (int(NumStats(min_context_)) == num_masked_);
        if (!DecodeSymbol2(min_context_)) return fail();
        if (!Decode()) return fail();
    }
    // Read before UpdateModel, which may restart the model and overwrite the state.
    int symbol = Sym(found_state_);
    uint32_t succ = Succ(found_state_);
    // At full order with a real successor context there is nothing to add, so decoding moves
    // straight on.
    if (!order_fall_ && succ > text_) {
        min_context_ = max_context_ = succ;
    } else {
        UpdateModel();
        if (esc_count_ == 0) ClearMask();
    }
    Normalize();
    if (corrupt_ || coder_error_) return fail();
    return symbol;
}

}  // namespace unpack::rar4
