// The RAR 1.5 method: LZ with adaptive static codes, where the order of symbols in their code
// tables follows their frequencies.
#include <cstring>

#include "rar4/unpacker.h"

namespace unpack::rar4 {
namespace {

// Each code has three parts: the length of its shortest codes, the exclusive upper bounds of each
// length aligned to 16 bits, and the first value of each length, indexed by the length itself.
constexpr uint32_t kStartL1 = 2;
constexpr uint32_t kDecL1[] = {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                               0xee00, 0xf000, 0xf200, 0xf200, 0xffff};
constexpr uint32_t kPosL1[] = {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32};
constexpr uint32_t kStartL2 = 3;
constexpr uint32_t kDecL2[] = {0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                               0xee00, 0xf000, 0xf200, 0xf240, 0xffff};
constexpr uint32_t kPosL2[] = {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36};
constexpr uint32_t kStartHf0 = 4;
constexpr uint32_t kDecHf0[] = {0x8000, 0xc000, 0xe000, 0xf200, 0xf200,
                                0xf200, 0xf200, 0xf200, 0xffff};
constexpr uint32_t kPosHf0[] = {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33};
constexpr uint32_t kStartHf1 = 5;
constexpr uint32_t kDecHf1[] = {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff};
constexpr uint32_t kPosHf1[] = {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127};
constexpr uint32_t kStartHf2 = 5;
constexpr uint32_t kDecHf2[] = {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kPosHf2[] = {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0};
constexpr uint32_t kStartHf3 = 6;
constexpr uint32_t kDecHf3[] = {0x800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kPosHf3[] = {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0};
constexpr uint32_t kStartHf4 = 8;
constexpr uint32_t kDecHf4[] = {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kPosHf4[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0};

}  // namespace

// Decodes one number from the 16 bits in num and skips just the bits used. With the L1 tables,
// 0xB000 passes two bounds, so the length is 2 + 2 = 4 bits and the value (0xB000 - 0xA000 >> 12)
// + 3 = 4.
uint32_t Unpacker::DecodeNum15(uint32_t num, uint32_t start_pos, const uint32_t* dec_tab,
                               const uint32_t* pos_tab) {
    // No code is longer than 12 bits, so the low four can go. This also keeps num below the
    // closing 0xffff, which therefore stops the loop.
    num &= 0xFFF0;
    int i = 0;
    for (; dec_tab[i] <= num; ++i) start_pos++;  // every table ends with 0xffff
    in_.Skip(start_pos);
    return ((num - (i ? dec_tab[i - 1] : 0)) >> (16 - start_pos)) + pos_tab[start_pos];
}

// Entries hold a symbol in the high byte and a use count in the low byte. This keeps the symbols
// but resets the counts to eight groups of 32, from 7 at the front to 0 at the back. num_to_place
// gets each group's first index: 0 for count 7, 32 for 6, 224 for 0.
void Unpacker::CorrHuff15(uint16_t* char_set, uint8_t* num_to_place) {
    for (int i = 7; i >= 0; --i)
        for (int j = 0; j < 32; ++j, ++char_set) *char_set = uint16_t((*char_set & ~0xFF) | i);
    std::memset(num_to_place, 0, 256);
    for (int i = 6; i >= 0; --i) num_to_place[i] = uint8_t((7 - i) * 32);
}

// ch_set_a_ holds bare values because ShortLz15 only swaps neighbours in it and keeps no counts.
// ch_set_c_ starts with negated symbols: index 1 holds 0xFF.
void Unpacker::InitHuff15() {
    for (uint32_t i = 0; i < 256; ++i) {
        ch_set_[i] = ch_set_b_[i] = uint16_t(i << 8);
        ch_set_a_[i] = uint16_t(i);
        ch_set_c_[i] = uint16_t(((~i + 1) & 0xFF) << 8);
    }
    std::memset(n_to_pl_, 0, sizeof(n_to_pl_));
    std::memset(n_to_pl_b_, 0, sizeof(n_to_pl_b_));
    std::memset(n_to_pl_c_, 0, sizeof(n_to_pl_c_));
    CorrHuff15(ch_set_b_, n_to_pl_b_);
}

// Sets the adaptive state that Unpack15 leaves alone, so without this call the values carry over
// from the previous file.
void Unpacker::InitState15() {
    avr_plc_b_ = avr_ln1_ = avr_ln2_ = avr_ln3_ = num_huf_ = buf60_ = 0;
    avr_plc_ = 0x3500;
    max_dist3_ = 0x2001;
    nhfb_ = nlzb_ = 0x80;
    InitHuff15();
}

// left15_ may drop below zero when a match reaches the end of the file; that is what ends the loop
// in Unpack15.
void Unpacker::CopyString15(uint32_t distance, uint32_t length) {
    left15_ -= length;
    CopyString(length, distance);
}

// Loads the next eight flag bits and moves their symbol forward. The symbol trades places with the
// first entry of its count group, and its count rises by one. In a fresh table, place 5 swaps with
// place 0 and the next symbol of count 0 will go to place 1.
void Unpacker::GetFlagsBuf15() {
    uint32_t place = DecodeNum15(in_.Peek16(), kStartHf2, kDecHf2, kPosHf2);
    // The Hf2 code can yield 256, one past the table; flag_buf_ then stays as it was.
    if (place >= 256) return;
    uint32_t flags;
    uint32_t new_place;
    for (;;) {
        flags = ch_set_c_[place];
        flag_buf_ = flags >> 8;
        new_place = n_to_pl_c_[flags++ & 0xFF]++;
        // A count that wrapped to zero would spill into the symbol byte, so the counts are
        // regrouped and the lookup is repeated.
        if ((flags & 0xFF) != 0) break;
        CorrHuff15(ch_set_c_, n_to_pl_c_);
    }
    ch_set_c_[place] = ch_set_c_[new_place];
    ch_set_c_[new_place] = uint16_t(flags);
}

void Unpacker::ShortLz15() {
    static const uint32_t kShortLen1[16] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
    static const uint32_t kShortXor1[16] = {0,    0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                            0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
    static const uint32_t kShortLen2[16] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
    static const uint32_t kShortXor2[16] = {0,    0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                            0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
    num_huf_ = 0;
    uint32_t field = in_.Peek16();
    // After two repeats in a row, one bit decides: 1 repeats the last match again, 0 returns to
    // the normal codes. The shift removes that bit from the field already read.
    if (l_count_ == 2) {
        in_.Skip(1);
        if (field >= 0x8000) {
            CopyString15(last_dist_, last_length_);
            return;
        }
        field <<= 1;
        l_count_ = 0;
    }
    field >>= 8;
    uint32_t length;
    // The running average of short lengths chooses between two code sets. In each, one code is 3
    // or 4 bits long depending on buf60_.
    if (avr_ln1_ < 37) {
        auto len = [&](uint32_t n) { return n == 1 ? buf60_ + 3 : kShortLen1[n]; };
        // The mask keeps the top len bits: a length of 4 gives 0xF0, so pattern 0xD0 matches any
        // field from 0xD0 to 0xDF.
        for (length = 0; length < 15; ++length)
            if (((field ^ kShortXor1[length]) & (~(0xFFu >> len(length)) & 0xFF)) == 0) break;
        in_.Skip(len(length));
    } else {
        auto len = [&](uint32_t n) { return n == 3 ? buf60_ + 3 : kShortLen2[n]; };
        for (length = 0; length < 15; ++length)
            if (((field ^ kShortXor2[length]) & (~(0xFFu >> len(length)) & 0xFF)) == 0) break;
        in_.Skip(len(length));
    }
    uint32_t distance;
    if (length >= 9) {
        if (length == 9) {
            l_count_++;
            CopyString15(last_dist_, last_length_);
            return;
        }
        if (length == 14) {
            l_count_ = 0;
            length = DecodeNum15(in_.Peek16(), kStartL2, kDecL2, kPosL2) + 5;
            distance = (in_.Peek16() >> 1) | 0x8000;
            in_.Skip(15);
            last_length_ = length;
            last_dist_ = distance;
            CopyString15(distance, length);
            return;
        }
        l_count_ = 0;
        uint32_t save_length = length;
        // Codes 10 to 13 pick one of the last four distances, 10 being the newest. The & 3 wraps
        // the index around the ring.
        distance = old_dist_[(old_dist_ptr_ - (length - 9)) & 3];
        length = DecodeNum15(in_.Peek16(), kStartL1, kDecL1, kPosL1) + 2;
        // This combination is an escape: it switches the variable code length and copies nothing.
        if (length == 0x101 && save_length == 10) {
            buf60_ ^= 1;
            return;
        }
        if (distance > 256) length++;
        if (distance >= max_dist3_) length++;
        old_dist_[old_dist_ptr_] = distance;
        old_dist_ptr_ = (old_dist_ptr_ + 1) & 3;
        last_length_ = length;
        last_dist_ = distance;
        CopyString15(distance, length);
        return;
    }
    l_count_ = 0;
    avr_ln1_ += length;
    avr_ln1_ -= avr_ln1_ >> 4;
    int place = int(DecodeNum15(in_.Peek16(), kStartHf2, kDecHf2, kPosHf2) & 0xFF);
    distance = ch_set_a_[place];
    // Moves the value one place towards the front; the first place has no neighbour to swap with.
    if (--place != -1) {
        uint32_t last = ch_set_a_[place];
        ch_set_a_[place + 1] = uint16_t(last);
        ch_set_a_[place] = uint16_t(distance);
    }
    length += 2;
    // The table holds distances less one, so 0 to 255 become 1 to 256.
    old_dist_[old_dist_ptr_] = ++distance;
    old_dist_ptr_ = (old_dist_ptr_ + 1) & 3;
    last_length_ = length;
    last_dist_ = distance;
    CopyString15(distance, length);
}

void Unpacker::LongLz15() {
    num_huf_ = 0;
    // nlzb_ and nhfb_ weigh recent matches against literals. When one overflows it restarts at
    // 0x90 and the other is halved, so old history fades. Unpack15 compares them to give the
    // likelier kind the shorter flag code.
    nlzb_ += 16;
    if (nlzb_ > 0xFF) {
        nlzb_ = 0x90;
        nhfb_ >>= 1;
    }
    uint32_t old_avr2 = avr_ln2_;
    uint32_t field = in_.Peek16();
    uint32_t length;
    if (avr_ln2_ >= 122) {
        length = DecodeNum15(field, kStartL2, kDecL2, kPosL2);
    } else if (avr_ln2_ >= 64) {
        length = DecodeNum15(field, kStartL1, kDecL1, kPosL1);
    } else if (field < 0x100) {
        length = field;
        in_.Skip(16);
    } else {
        // The length is the number of leading zero bits: 0001 gives 3 and uses four bits. The loop
        // ends within eight steps, since smaller fields took the branch above.
        for (length = 0; ((field << length) & 0x8000) == 0; ++length) {
        }
        in_.Skip(length + 1);
    }
    avr_ln2_ += length;
    avr_ln2_ -= avr_ln2_ >> 5;

    field = in_.Peek16();
    uint32_t place;
    if (avr_plc_b_ > 0x28FF)
        place = DecodeNum15(field, kStartHf2, kDecHf2, kPosHf2);
    else if (avr_plc_b_ > 0x6FF)
        place = DecodeNum15(field, kStartHf1, kDecHf1, kPosHf1);
    else
        place = DecodeNum15(field, kStartHf0, kDecHf0, kPosHf0);
    // Running average scaled by 256, which settles near 256 times the usual place and so selects
    // the code table for the next call.
    avr_plc_b_ += place;
    avr_plc_b_ -= avr_plc_b_ >> 8;
    uint32_t distance;
    uint32_t new_place;
    for (;;) {
        distance = ch_set_b_[place & 0xFF];
        new_place = n_to_pl_b_[distance++ & 0xFF]++;
        if (!(distance & 0xFF))
            CorrHuff15(ch_set_b_, n_to_pl_b_);
        else
            break;
    }
    ch_set_b_[place & 0xFF] = ch_set_b_[new_place];
    ch_set_b_[new_place] = uint16_t(distance);
    // The symbol gives the upper eight bits and the stream the lower seven: symbol 0x12 followed
    // by byte 0xFE gives 0x12FE >> 1 = 0x97F.
    distance = ((distance & 0xFF00) | (in_.Peek16() >> 8)) >> 1;
    in_.Skip(7);

    uint32_t old_avr3 = avr_ln3_;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= max_dist3_) {
            avr_ln3_++;
            avr_ln3_ -= avr_ln3_ >> 8;
        } else if (avr_ln3_ > 0) {
            avr_ln3_--;
        }
    }
    length += 3;
    // Uses the limit from before this match, so it has to precede the update of max_dist3_ below.
    // Likewise the update relies on the averages saved earlier.
    if (distance >= max_dist3_) length++;
    // ShortLz15 already covers lengths 2 to 10 at distances up to 256, so lengths here start at
    // 11.
    if (distance <= 256) length += 8;
    if (old_avr3 > 0xB0 || (avr_plc_ >= 0x2A00 && old_avr2 < 0x40))
        max_dist3_ = 0x7F00;
    else
        max_dist3_ = 0x2001;
    old_dist_[old_dist_ptr_] = distance;
    old_dist_ptr_ = (old_dist_ptr_ + 1) & 3;
    last_length_ = length;
    last_dist_ = distance;
    CopyString15(distance, length);
}

void Unpacker::HuffDecode15() {
    uint32_t field = in_.Peek16();
    int place;
    if (avr_plc_ > 0x75FF)
        place = int(DecodeNum15(field, kStartHf4, kDecHf4, kPosHf4));
    else if (avr_plc_ > 0x5DFF)
        place = int(DecodeNum15(field, kStartHf3, kDecHf3, kPosHf3));
    else if (avr_plc_ > 0x35FF)
        place = int(DecodeNum15(field, kStartHf2, kDecHf2, kPosHf2));
    else if (avr_plc_ > 0x0DFF)
        place = int(DecodeNum15(field, kStartHf1, kDecHf1, kPosHf1));
    else
        place = int(DecodeNum15(field, kStartHf0, kDecHf0, kPosHf0));
    place &= 0xFF;
    if (st_mode_) {
        // In this mode place 0 is an escape and the others shift down by one. A 256 was masked to
        // 0 as well, but it comes from a high field, while a true 0 has a field of at most 0xFFF.
        if (place == 0 && field > 0xFFF) place = 0x100;
        if (--place == -1) {
            field = in_.Peek16();
            in_.Skip(1);
            // After the escape, a 1 bit ends the mode. Otherwise the next bit chooses length 3 or
            // 4, and the distance is a decoded number followed by five raw bits.
            if (field & 0x8000) {
                num_huf_ = st_mode_ = 0;
                return;
            }
            uint32_t length = (field & 0x4000) ? 4 : 3;
            in_.Skip(1);
            uint32_t distance = DecodeNum15(in_.Peek16(), kStartHf2, kDecHf2, kPosHf2);
            distance = (distance << 5) | (in_.Peek16() >> 11);
            in_.Skip(5);
            CopyString15(distance, length);
            return;
        }
    } else if (num_huf_++ >= 16 && flags_cnt_ == 0) {
        // A long row of literals with the flag byte used up switches to a mode in which Unpack15
        // reads no flags at all.
        st_mode_ = 1;
    }
    avr_plc_ += uint32_t(place);
    avr_plc_ -= avr_plc_ >> 8;
    nhfb_ += 16;
    if (nhfb_ > 0xFF) {
        nhfb_ = 0x90;
        nlzb_ >>= 1;
    }
    window_[unp_ptr_++] = uint8_t(ch_set_[place] >> 8);
    --left15_;
    uint32_t cur;
    uint32_t new_place;
    for (;;) {
        cur = ch_set_[place];
        new_place = n_to_pl_[cur++ & 0xFF]++;
        // Counts are regrouped above 0xA1 here, well before the byte could wrap.
        if ((cur & 0xFF) > 0xA1)
            CorrHuff15(ch_set_, n_to_pl_);
        else
            break;
    }
    ch_set_[place] = ch_set_[new_place];
    ch_set_[new_place] = uint16_t(cur);
}

// Flag bits are read from the top: 1 selects the currently favoured of long match and literal, 01
// the other one, and 00 a short match. The adaptive tables are not touched at the start, and a
// solid file goes on writing where output last stopped.
void Unpacker::Unpack15(bool solid) {
    flags_cnt_ = 0;
    flag_buf_ = 0;
    st_mode_ = 0;
    l_count_ = 0;
    if (solid) unp_ptr_ = wr_ptr_;
    left15_ = dest_size_ > uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : int64_t(dest_size_);
    // Counts one less than the bytes still due, so the loop runs while it is not negative, and an
    // empty file reads no flags.
    --left15_;
    if (left15_ >= 0) {
        GetFlagsBuf15();
        flags_cnt_ = 8;
    }
    while (left15_ >= 0 && !sink_failed_) {
        unp_ptr_ &= win_mask_;
        if (!in_.Check()) break;
        // Output is flushed before the write position, coming round the window, could overrun
        // bytes not yet written out. Equal pointers mean nothing is waiting.
        if (((wr_ptr_ - unp_ptr_) & win_mask_) < kMargin && wr_ptr_ != unp_ptr_) FlushPlain();
        if (st_mode_) {
            HuffDecode15();
            continue;
        }
        if (--flags_cnt_ < 0) {
            GetFlagsBuf15();
            // 7 rather than 8, because the bit about to be used is already counted.
            flags_cnt_ = 7;
        }
        if (flag_buf_ & 0x80) {
            flag_buf_ <<= 1;
            if (nlzb_ > nhfb_)
                LongLz15();
            else
                HuffDecode15();
        } else {
            flag_buf_ <<= 1;
            // The second bit of a flag code may lie in the next flag byte, so the supply is
            // checked again.
            if (--flags_cnt_ < 0) {
                GetFlagsBuf15();
                flags_cnt_ = 7;
            }
            if (flag_buf_ & 0x80) {
                flag_buf_ <<= 1;
                if (nlzb_ > nhfb_)
                    HuffDecode15();
                else
                    LongLz15();
            } else {
                flag_buf_ <<= 1;
                ShortLz15();
            }
        }
    }
    FlushPlain();
}

}  // namespace unpack::rar4
