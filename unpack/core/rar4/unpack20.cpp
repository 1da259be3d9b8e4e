// The RAR 2.0 method: LZ with Huffman tables, and the multimedia mode that predicts audio
// samples of up to four channels.
#include <cstdlib>
#include <cstring>

#include "rar4/unpacker.h"

namespace unpack::rar4 {
namespace {

constexpr int kNC20 = 298, kDC20 = 48, kRC20 = 28, kBC20 = 19, kMC20 = 257;

// The base for each length slot; kLBits gives the number of further bits to add. Slot 10 has base
// 12 and one bit, so it covers 12 and 13.
constexpr uint8_t kLDecode[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kSDDecode[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kSDBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTables20 {
    uint32_t base[kDC20];
    uint8_t bits[kDC20];
    // dist grows by the span of the slot just filled, so the ranges join without gaps: slots 4 and
    // 5 start at 4 and 6 with one bit, slot 8 at 16 with three. The counts add up to 4 + 30 + 14 =
    // 48, exactly kDC20.
    DistTables20() {
        // 4 slots without extra bits, then 2 for each of 1..15 bits, then 14 of 16 bits.
        uint32_t dist = 0;
        int slot = 0;
        for (int b = 0; b <= 16; ++b) {
            int count = b == 0 ? 4 : b == 16 ? 14 : 2;
            for (int n = 0; n < count; ++n, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
            }
        }
    }
};
const DistTables20 kDist20;

}  // namespace

void Unpacker::InitState20() {
    tables_read20_ = false;
    audio_block_ = false;
    channel_delta_ = 0;
    cur_channel_ = 0;
    channels_ = 1;
    std::memset(audio_, 0, sizeof(audio_));
    std::memset(old_table20_, 0, sizeof(old_table20_));
}

// Matches enter the ring of four distances, repeats included, and old_dist_ptr_ is left on the
// oldest one. left20_ may drop below -1 when a match runs over the entry's size; Emit cuts off the
// surplus.
void Unpacker::CopyString20(uint32_t length, uint32_t distance) {
    old_dist_[old_dist_ptr_ & 3] = distance;
    old_dist_ptr_ = (old_dist_ptr_ + 1) & 3;
    last_dist_ = distance;
    last_length_ = length;
    left20_ -= length;
    CopyString(length, distance);
}

bool Unpacker::ReadTables20() {
    in_.Check();
    // Bit 15 selects audio mode, and a clear bit 14 drops the old lengths so that the new ones
    // count from zero. In audio mode bits 12 and 13 hold the channel count less one, hence the
    // second skip.
    uint32_t field = in_.Peek16();
    audio_block_ = (field & 0x8000) != 0;
    if (!(field & 0x4000)) std::memset(old_table20_, 0, sizeof(old_table20_));
    in_.Skip(2);
    int table_size;
    if (audio_block_) {
        channels_ = int((field >> 12) & 3) + 1;
        // A block with fewer channels can follow one with more, and the index must stay inside the
        // md_ tables built below.
        if (cur_channel_ >= channels_) cur_channel_ = 0;
        in_.Skip(2);
        table_size = kMC20 * channels_;
    } else {
        table_size = kNC20 + kDC20 + kRC20;
    }
    uint8_t bit_length[kBC20];
    for (int i = 0; i < kBC20; ++i) bit_length[i] = uint8_t(in_.Read(4));
    bd_.Build(bit_length, kBC20);

    uint8_t table[kMC20 * 4] = {};
    for (int i = 0; i < table_size;) {
        if (!in_.Check()) {
            Fail("the code tables are truncated");
            return false;
        }
        uint32_t number = bd_.Decode(in_);
        if (number < 16) {
            // Lengths are stored as differences modulo 16 from the previous table: an old length
            // of 5 and a 15 give 20 & 15 = 4.
            table[i] = uint8_t((number + old_table20_[i]) & 0xF);
            i++;
        } else if (number == 16) {
            uint32_t n = in_.Read(2) + 3;
            if (i == 0) {
                Fail("damaged code tables");
                return false;
            }
            while (n-- > 0 && i < table_size) {
                table[i] = table[i - 1];
                i++;
            }
        } else {
            uint32_t n = number == 17 ? in_.Read(3) + 3 : in_.Read(7) + 11;
            while (n-- > 0 && i < table_size) table[i++] = 0;
        }
    }
    if (in_.Exhausted()) {
        Fail("the code tables are truncated");
        return false;
    }
    tables_read20_ = true;
    if (audio_block_) {
        for (int ch = 0; ch < channels_; ++ch) md_[ch].Build(table + ch * kMC20, kMC20);
    } else {
        ld_.Build(table, kNC20);
        dd_.Build(table + kNC20, kDC20);
        rd_.Build(table + kNC20 + kDC20, kRC20);
    }
    // The next block's differences refer to these lengths. After an LZ block the part past its 374
    // entries is zero, because table started out zeroed.
    std::memcpy(old_table20_, table, sizeof(old_table20_));
    return true;
}

void Unpacker::ReadLastTables20() {
    // New tables right after the last byte of an entry belong to the next one of a solid run.
    if (!in_.HasBytes(5)) return;
    if (audio_block_) {
        if (md_[cur_channel_].Decode(in_) == 256) ReadTables20();
    } else if (ld_.Decode(in_) == 269) {
        ReadTables20();
    }
}

// Predicts the next sample of the current channel, subtracts the coded delta and adapts. With all
// weights zero the prediction is the last sample: last_char 100 and delta 3 give 97 and a
// last_delta of -3.
uint8_t Unpacker::DecodeAudio(int delta) {
    AudioVars& v = audio_[cur_channel_];
    v.byte_count++;
    // Shifted from oldest to newest, since d2 needs d1 from the previous call: it is the change
    // between the last two deltas, and d3 and d4 are its earlier values.
    v.d4 = v.d3;
    v.d3 = v.d2;
    v.d2 = v.last_delta - v.d1;
    v.d1 = v.last_delta;
    uint32_t pch = 8u * uint32_t(v.last_char) + uint32_t(v.k[0] * v.d1) + uint32_t(v.k[1] * v.d2) +
                   uint32_t(v.k[2] * v.d3) + uint32_t(v.k[3] * v.d4) +
                   uint32_t(v.k[4] * channel_delta_);
    pch = (pch >> 3) & 0xFF;
    uint32_t ch = pch - uint32_t(delta);
    // The error is scaled by 8 like the prediction. dif[0] sums the error as it is; the pairs
    // after it sum what it would have been with one weight lower or higher by one.
    int d = int(int8_t(uint8_t(delta))) * 8;
    v.dif[0] += uint32_t(std::abs(d));
    v.dif[1] += uint32_t(std::abs(d - v.d1));
    v.dif[2] += uint32_t(std::abs(d + v.d1));
    v.dif[3] += uint32_t(std::abs(d - v.d2));
    v.dif[4] += uint32_t(std::abs(d + v.d2));
    v.dif[5] += uint32_t(std::abs(d - v.d3));
    v.dif[6] += uint32_t(std::abs(d + v.d3));
    v.dif[7] += uint32_t(std::abs(d - v.d4));
    v.dif[8] += uint32_t(std::abs(d + v.d4));
    v.dif[9] += uint32_t(std::abs(d - channel_delta_));
    v.dif[10] += uint32_t(std::abs(d + channel_delta_));
    // Taken before last_char is overwritten. channel_delta_ is shared, so with several channels
    // the next call sees the delta of the neighbouring one.
    channel_delta_ = v.last_delta = int(int8_t(uint8_t(ch - uint32_t(v.last_char))));
    v.last_char = int(ch & 0xFF);
    // After 32 samples of a channel the smallest sum moves one weight by one step. If dif[4] wins,
    // (4 - 1) / 2 picks k[1] and the even index raises it. Weights stay within -17 and 16, and a
    // win for dif[0] changes nothing.
    if ((v.byte_count & 0x1F) == 0) {
        uint32_t min_dif = v.dif[0];
        uint32_t num_min = 0;
        v.dif[0] = 0;
        for (uint32_t i = 1; i < 11; ++i) {
            if (v.dif[i] < min_dif) {
                min_dif = v.dif[i];
                num_min = i;
            }
            v.dif[i] = 0;
        }
        if (num_min > 0) {
            int& k = v.k[(num_min - 1) / 2];
            if (num_min & 1) {
                if (k >= -16) k--;
            } else if (k < 16) {
                k++;
            }
        }
    }
    return uint8_t(ch);
}

void Unpacker::Unpack20(bool solid) {
    if ((!solid || !tables_read20_) && !ReadTables20()) return;
    left20_ = dest_size_ > uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : int64_t(dest_size_);
    // Counted one below the size, so the loop ends once left20_ is negative, and an empty entry
    // decodes nothing.
    --left20_;
    uint8_t* __restrict const win = window_.get();
    while (left20_ >= 0 && !failed_ && !sink_failed_) {
        unp_ptr_ &= win_mask_;
        if (!in_.Check()) break;
        // Flushes before new data can reach bytes not written yet. Equal pointers mean that
        // nothing is waiting, not that the window is full.
        if (((wr_ptr_ - unp_ptr_) & win_mask_) < kMargin && wr_ptr_ != unp_ptr_) FlushPlain();
        if (audio_block_) {
            uint32_t a = md_[cur_channel_].Decode(in_);
            if (a == 256) {
                if (!ReadTables20()) break;
                continue;
            }
            win[unp_ptr_++] = DecodeAudio(int(a));
            if (++cur_channel_ == channels_) cur_channel_ = 0;
            --left20_;
            continue;
        }
        uint32_t number = ld_.Decode(in_);
        if (number < 256) {
            win[unp_ptr_++] = uint8_t(number);
            --left20_;
            continue;
        }
        if (number > 269) {
            number -= 270;
            uint32_t length = kLDecode[number] + 3u;
            if (uint32_t bits = kLBits[number]) length += in_.Read(bits);
            uint32_t dist_num = dd_.Decode(in_);
            uint32_t distance = kDist20.base[dist_num] + 1;
            if (uint32_t bits = kDist20.bits[dist_num]) distance += in_.Read(bits);
            if (distance >= 0x2000) {
                length++;
                if (distance >= 0x40000) length++;
            }
            CopyString20(length, distance);
            continue;
        }
        if (number == 269) {
            if (!ReadTables20()) break;
            continue;
        }
        if (number == 256) {
            CopyString20(last_length_, last_dist_);
            continue;
        }
        if (number < 261) {
            // old_dist_ptr_ is the slot to be filled next, so 257 reaches the newest distance and
            // 260 the oldest.
            uint32_t distance = old_dist_[(old_dist_ptr_ - (number - 256)) & 3];
            uint32_t len_num = rd_.Decode(in_);
            uint32_t length = kLDecode[len_num] + 2u;
            if (uint32_t bits = kLBits[len_num]) length += in_.Read(bits);
            if (distance >= 0x101) {
                length++;
                if (distance >= 0x2000) {
                    length++;
                    if (distance >= 0x40000) length++;
                }
            }
            CopyString20(length, distance);
            continue;
        }
        // Two-byte matches at short range: 264 gives n = 3, base 17 and four bits, thus distances
        // 17 to 32.
        uint32_t n = number - 261;
        uint32_t distance = kSDDecode[n] + 1u;
        if (uint32_t bits = kSDBits[n]) distance += in_.Read(bits);
        CopyString20(2, distance);
    }
    if (!failed_ && left20_ < 0) ReadLastTables20();
    FlushPlain();
}

}  // namespace unpack::rar4
