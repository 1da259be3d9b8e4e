// Common parts of the decoder and the RAR 2.9 (3.x/4.x) method: LZ blocks, PPM blocks, filters.
#include "rar4/unpacker.h"

#include <cstring>

#include "crc32.h"

namespace unpack::rar4 {
namespace {

constexpr int kNC = 299, kDC = 60, kLDC = 17, kRC = 28, kBC = 20;
constexpr int kTableSize = kNC + kDC + kLDC + kRC;
constexpr uint32_t kMaxFilters = 1024;
constexpr size_t kMaxPendingFilters = 8192;

constexpr uint8_t kLDecode[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kSDDecode[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kSDBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTables {
    uint32_t base[kDC];
    uint8_t bits[kDC];
    // The counts add up to 60, and the ranges follow each other without gaps. The 16-bit slots end
    // at distance 1 MiB and the twelve 18-bit slots carry on to 4 MiB.
    DistTables() {
        // Slots per bit count: 4 without extra bits, 2 each for 1..15, 14 of 16, 12 of 18.
        static const uint8_t counts[] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t dist = 0;
        int slot = 0;
        for (int b = 0; b < int(sizeof(counts)); ++b)
            for (int n = 0; n < counts[b]; ++n, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = uint8_t(b);
            }
    }
};
const DistTables kDist;

// Bit reader over the bytes of a filter definition; zero bits past its end.
struct MemBits {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;  // in bits
    uint32_t Byte(size_t i) const { return i < size ? data[i] : 0; }
    // Three bytes hold any 16 bits that start inside the first of them. At pos 5 the 24-bit value
    // is shifted right by 3, which leaves stream bits 5 to 20.
    uint32_t Peek16() const {
        size_t b = pos >> 3;
        uint32_t v = (Byte(b) << 16) | (Byte(b + 1) << 8) | Byte(b + 2);
        return (v >> (8 - (pos & 7))) & 0xFFFF;
    }
    void Skip(unsigned n) { pos += n; }
    uint32_t Read(unsigned n) {
        uint32_t v = Peek16() >> (16 - n);
        Skip(n);
        return v;
    }
    // Reads beyond the end succeed with zeros, so AddVmCode asks here before it relies on a size
    // it has read. Up to four bytes of overrun are tolerated.
    bool Past() const { return (pos >> 3) > size + 4; }
};

// The top two bits pick the form: 4, 8, 16 or 32 bits of value. Values below 16 fit the first
// form, so an 8-bit one with a zero upper half marks a small negative number instead: 0x43FC
// yields 0xFFFFFFFF, or -1, and takes 14 bits.
uint32_t ReadVmNumber(MemBits& in) {
    uint32_t data = in.Peek16();
    switch (data & 0xC000) {
        case 0:
            in.Skip(6);
            return (data >> 10) & 0xF;
        case 0x4000:
            if ((data & 0x3C00) == 0) {
                in.Skip(14);
                return 0xFFFFFF00u | ((data >> 2) & 0xFF);
            }
            in.Skip(10);
            return (data >> 6) & 0xFF;
        case 0x8000:
            in.Skip(2);
            data = in.Peek16();
            in.Skip(16);
            return data;
        default:
            in.Skip(2);
            data = in.Peek16() << 16;
            in.Skip(16);
            data |= in.Peek16();
            in.Skip(16);
            return data;
    }
}

}  // namespace

Unpacker::Unpacker(const Limits& limits) : limits_(limits) {}
Unpacker::~Unpacker() = default;

// produced_ counts all bytes passed in, while the checksum and the sink get no more than the
// entry's size. With left_ at 10 and 25 bytes coming in, produced_ grows by 25 and 10 are written.
// A null sink or a failed one does not stop the checksum.
void Unpacker::Emit(const uint8_t* data, size_t length) {
    produced_ += length;
    if (left_ == 0 || length == 0) return;
    size_t take = length < left_ ? length : size_t(left_);
    crc_ = Crc32(crc_, data, take);
    if (sink_ && !sink_failed_ && !sink_->Write(data, take)) sink_failed_ = true;
    left_ -= take;
}

// Writes the ring from start up to, not including, end, in two pieces if it wraps. Equal positions
// mean empty, so a completely full window cannot be expressed, which is why the decoders flush
// while some room is left.
void Unpacker::WriteArea(size_t start, size_t end) {
    if (start == end) return;
    if (start < end) {
        Emit(window_.get() + start, end - start);
    } else {
        Emit(window_.get() + start, win_size_ - start);
        Emit(window_.get(), end);
    }
}

void Unpacker::FlushPlain() {
    WriteArea(wr_ptr_, unp_ptr_);
    wr_ptr_ = unp_ptr_;
}

bool Unpacker::PrepareWindow(uint64_t dictionary, bool solid) {
    // The mask size - 1 works as a modulo just for powers of two, so kMinWinSize has to be one and
    // the size doubles from there.
    size_t need = kMinWinSize;
    while (need < dictionary && need < kMaxWinSize) need <<= 1;
    if (window_ && need <= win_size_) return true;
    Buffer bigger = Allocate(need);
    if (!bigger) return false;
    if (window_ && solid) {
        // A solid run that asks for a larger window: the recent bytes keep their distances.
        for (size_t k = 1; k <= win_size_; ++k)
            bigger[(unp_ptr_ - k) & (need - 1)] = window_[(unp_ptr_ - k) & win_mask_];
        // Starts of pending filters were wrapped with the old win_mask_ and do not fit the new
        // window, so they are dropped, and the copied bytes count as already written.
        wr_ptr_ = unp_ptr_;
        pending_.clear();
    }
    window_ = std::move(bigger);
    win_size_ = need;
    win_mask_ = need - 1;
    return true;
}

// Decodes one entry. A solid entry continues with the window, tables and distances left by the
// previous call, so the entries of a solid run have to be passed in order, unwanted ones too, for
// which a null sink will do.
Unpacker::Result Unpacker::Decode(Input& input, uint64_t offset, uint64_t packed, uint64_t size,
                                  int version, uint64_t dictionary, bool solid, Sink* sink) {
    Result result;
    const int family = version == 15 ? 1 : (version == 20 || version == 26) ? 2 : 3;
    // A solid entry copies from the window of its predecessors, so once one has failed the rest
    // cannot be right. An entry that is not solid starts afresh.
    if (solid && broken_) {
        result.error = Error::Damaged;
        result.why = "the solid data before this entry is damaged";
        return result;
    }
    if (!in_.ok() || !PrepareWindow(dictionary, solid && started_)) {
        result.error = Error::TooLarge;
        result.why = "out of memory";
        return result;
    }
    if (!started_) solid = false;
    sink_ = sink;
    left_ = size;
    dest_size_ = size;
    produced_ = 0;
    crc_ = 0;
    sink_failed_ = false;
    failed_ = false;
    hard_error_ = Error::None;
    why_ = "";
    file_end_ = false;
    in_.Reset(&input, offset, packed);
    if (!solid) {
        unp_ptr_ = wr_ptr_ = 0;
        std::memset(old_dist_, 0, sizeof(old_dist_));
        old_dist_ptr_ = 0;
        last_dist_ = last_length_ = 0;
        InitState29();
        InitState20();
        InitState15();
    }
    started_ = true;
    last_family_ = family;

    switch (family) {
        case 1:
            Unpack15(solid);
            break;
        case 2:
            Unpack20(solid);
            break;
        default:
            Unpack29(solid);
            break;
    }

    result.crc = crc_;
    if (sink_failed_) {
        result.error = Error::Write;
        result.why = "the output could not be written";
    } else if (hard_error_ != Error::None) {
        result.error = hard_error_;
        result.why = why_;
    } else if (in_.io_error()) {
        result.error = Error::Damaged;
        result.why = "the archive could not be read";
    } else if (produced_ < size) {
        result.error = Error::Damaged;
        result.why = failed_ ? why_ : "the compressed data ends early";
    }
    // failed_ counts here even if the entry got all its bytes: the entry itself passes, but the
    // state it leaves cannot carry a solid successor.
    broken_ = failed_ || result.error != Error::None;
    sink_ = nullptr;
    return result;
}

// ---- RAR 2.9 ----------------------------------------------------------------------------------

void Unpacker::ResetFilters() {
    // programs_ and old_filter_lengths_ share one index, so they are emptied together. AddVmCode
    // also comes here when a definition names filter number 0.
    programs_.clear();
    old_filter_lengths_.clear();
    pending_.clear();
    last_filter_ = 0;
}

void Unpacker::InitState29() {
    std::memset(old_table_, 0, sizeof(old_table_));
    tables_read_ = false;
    prev_low_dist_ = 0;
    low_dist_rep_count_ = 0;
    ppm_block_ = false;
    ppm_esc_char_ = 2;
    ResetFilters();
}

bool Unpacker::ReadTables29() {
    in_.Check();
    in_.AlignToByte();
    uint32_t field = in_.Peek16();
    // Bit 15 marks a PPM block. Nothing is skipped before DecodeInit, which therefore still finds
    // the flag in the input. The model object is kept between blocks.
    if (field & 0x8000) {
        ppm_block_ = true;
        if (!ppm_) ppm_ = std::make_unique<PpmModel>();
        bool too_large = false;
        if (!ppm_->DecodeInit(in_, ppm_esc_char_, limits_.max_dictionary, too_large)) {
            if (too_large) {
                hard_error_ = Error::TooLarge;
                Fail("the PPMd model needs more memory than allowed");
            } else {
                Fail("damaged PPMd block header");
            }
            return false;
        }
        return true;
    }
    ppm_block_ = false;
    prev_low_dist_ = 0;
    low_dist_rep_count_ = 0;
    if (!(field & 0x4000)) std::memset(old_table_, 0, sizeof(old_table_));
    in_.Skip(2);

    uint8_t bit_length[kBC];
    for (int i = 0; i < kBC; ++i) {
        uint32_t len = in_.Read(4);
        // 15 is an escape: a following 0 means a real length of 15, anything else a run of zeros
        // two longer. At i = 4, a 15 and a 3 clear entries 4 to 8; i is then 9, and the decrement
        // makes up for the loop's own step.
        if (len == 15) {
            uint32_t zeros = in_.Read(4);
            if (zeros == 0) {
                bit_length[i] = 15;
            } else {
                zeros += 2;
                while (zeros-- > 0 && i < kBC) bit_length[i++] = 0;
                i--;
            }
        } else {
            bit_length[i] = uint8_t(len);
        }
    }
    bd_.Build(bit_length, kBC);

    uint8_t table[kTableSize];
    for (int i = 0; i < kTableSize;) {
        if (!in_.Check()) {
            Fail("the code tables are truncated");
            return false;
        }
        uint32_t number = bd_.Decode(in_);
        // 0 to 15 are differences modulo 16 from the old length, 16 and 17 repeat the previous
        // entry, 18 and 19 write zeros. The short runs are 3 to 10 long, the long ones 11 to 138.
        if (number < 16) {
            table[i] = uint8_t((number + old_table_[i]) & 0xF);
            i++;
        } else if (number < 18) {
            uint32_t n = number == 16 ? in_.Read(3) + 3 : in_.Read(7) + 11;
            if (i == 0) {
                Fail("damaged code tables");
                return false;
            }
            while (n-- > 0 && i < kTableSize) {
                table[i] = table[i - 1];
                i++;
            }
        } else {
            uint32_t n = number == 18 ? in_.Read(3) + 3 : in_.Read(7) + 11;
            while (n-- > 0 && i < kTableSize) table[i++] = 0;
        }
    }
    tables_read_ = true;
    if (in_.Exhausted()) {
        Fail("the code tables are truncated");
        return false;
    }
    ld_.Build(table, kNC);
    dd_.Build(table + kNC, kDC);
    ldd_.Build(table + kNC + kDC, kLDC);
    rd_.Build(table + kNC + kDC + kLDC, kRC);
    std::memcpy(old_table_, table, sizeof(old_table_));
    return true;
}

// A leading 1 bit means new tables within the same entry. The codes 00 and 01 end the entry; 01
// also asks for new tables, which the next solid entry reads because tables_read_ is left false.
// At the end of an entry the false returned stops the loop in Unpack29 without marking a failure.
bool Unpacker::ReadEndOfBlock29() {
    uint32_t field = in_.Peek16();
    bool new_table;
    bool new_file = false;
    if (field & 0x8000) {
        new_table = true;
        in_.Skip(1);
    } else {
        new_file = true;
        new_table = (field & 0x4000) != 0;
        in_.Skip(2);
    }
    tables_read_ = !new_table;
    if (new_file) {
        file_end_ = true;
        return false;
    }
    return ReadTables29();
}

bool Unpacker::ReadVmCode29() {
    uint32_t first = in_.Read(8);
    // The low three bits give sizes 1 to 6 directly. 7 adds a byte, for 7 to 262, and 8 is
    // replaced by a 16-bit size, the one form that can be zero.
    uint32_t length = (first & 7) + 1;
    if (length == 7)
        length = in_.Read(8) + 7;
    else if (length == 8)
        length = in_.Read(16);
    if (length == 0) {
        Fail("damaged filter");
        return false;
    }
    std::vector<uint8_t> code(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (!in_.Check()) {
            Fail("the filter data is truncated");
            return false;
        }
        code[i] = uint8_t(in_.Read(8));
    }
    return AddVmCode(first, code.data(), length);
}

// The same layout as in ReadVmCode29, but the bytes come from the PPM model, where a negative
// result means damaged data.
bool Unpacker::ReadVmCodePpm() {
    int first = ppm_->DecodeChar();
    if (first < 0) {
        Fail("damaged PPMd data");
        return false;
    }
    int length = (first & 7) + 1;
    if (length == 7) {
        int b1 = ppm_->DecodeChar();
        if (b1 < 0) {
            Fail("damaged PPMd data");
            return false;
        }
        length = b1 + 7;
    } else if (length == 8) {
        int b1 = ppm_->DecodeChar();
        int b2 = b1 < 0 ? -1 : ppm_->DecodeChar();
        if (b2 < 0) {
            Fail("damaged PPMd data");
            return false;
        }
        length = b1 * 256 + b2;
    }
    if (length == 0) {
        Fail("damaged filter");
        return false;
    }
    std::vector<uint8_t> code(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        int ch = ppm_->DecodeChar();
        if (ch < 0) {
            Fail("damaged PPMd data");
            return false;
        }
        code[size_t(i)] = uint8_t(ch);
    }
    return AddVmCode(uint32_t(first), code.data(), size_t(length));
}

// Parses one filter definition and queues it. The upper bits of first_byte say which fields are
// present, and they must be read in this order because the fields carry no markers of their own.
// The filter joins pending_ only after the checks have passed.
bool Unpacker::AddVmCode(uint32_t first_byte, const uint8_t* code, size_t size) {
    MemBits bits{code, size};
    uint32_t filt_pos;
    if (first_byte & 0x80) {
        // 0 clears all filters and defines slot 0 anew; n selects slot n - 1. A slot equal to the
        // number of known programs defines a new one, so slots are filled without gaps.
        filt_pos = ReadVmNumber(bits);
        if (filt_pos == 0)
            ResetFilters();
        else
            filt_pos--;
    } else {
        filt_pos = last_filter_;
    }
    if (filt_pos > programs_.size() || filt_pos > old_filter_lengths_.size() ||
        filt_pos > kMaxFilters) {
        Fail("damaged filter");
        return false;
    }
    last_filter_ = filt_pos;
    const bool new_filter = filt_pos == programs_.size();
    if (new_filter) {
        programs_.push_back(StdFilter::None);
        old_filter_lengths_.push_back(0);
    }
    if (pending_.size() >= kMaxPendingFilters) {
        Fail("too many filters");
        return false;
    }
    PendingFilter f;
    uint32_t block_start = ReadVmNumber(bits);
    if (first_byte & 0x40) block_start += 258;
    f.block_start = uint32_t((block_start + unp_ptr_) & win_mask_);
    if (first_byte & 0x20)
        f.block_length = ReadVmNumber(bits);
    else
        f.block_length = old_filter_lengths_[filt_pos];
    // (wr_ptr_ - unp_ptr_) & win_mask_ is the room ahead before unwritten bytes begin. With
    // wr_ptr_ 1000 and unp_ptr_ 900, a start 150 ahead falls on position 1050, which still holds
    // unwritten bytes of the previous round, so the next flush has to pass this filter over.
    f.next_window = wr_ptr_ != unp_ptr_ && ((wr_ptr_ - unp_ptr_) & win_mask_) <= block_start;
    old_filter_lengths_[filt_pos] = f.block_length;
    if (f.block_length > kVmGlobalAddr) {
        Fail("damaged filter");
        return false;
    }
    // Defaults, which the register mask below may overwrite. r[6] gets its final value in
    // WriteBuf29.
    f.r[3] = kVmGlobalAddr;
    f.r[4] = f.block_length;
    if (first_byte & 0x10) {
        uint32_t init_mask = bits.Read(7);
        for (int i = 0; i < 7; ++i)
            if (init_mask & (1u << i)) f.r[i] = ReadVmNumber(bits);
    }
    if (new_filter) {
        uint32_t code_size = ReadVmNumber(bits);
        if (code_size >= 0x10000 || code_size == 0 || bits.Past()) {
            Fail("damaged filter");
            return false;
        }
        std::vector<uint8_t> vm_code(code_size);
        for (uint32_t i = 0; i < code_size; ++i) vm_code[i] = uint8_t(bits.Read(8));
        // The program is recognised by its bytes, and just its type is kept, so later uses of the
        // slot need no code.
        StdFilter type = RecogniseFilter(vm_code.data(), vm_code.size());
        if (type == StdFilter::None) {
            hard_error_ = Error::Unsupported;
            Fail("the archive uses a filter that is not supported");
            return false;
        }
        programs_[filt_pos] = type;
    }
    f.type = programs_[filt_pos];
    if (f.type == StdFilter::None) {
        Fail("damaged filter");
        return false;
    }
    if (first_byte & 8) {
        // Data for the filter program's global memory: the standard filters do not use it.
        uint32_t data_size = ReadVmNumber(bits);
        if (data_size > 0x2000 - 0x40 || bits.Past()) {
            Fail("damaged filter");
            return false;
        }
        bits.Skip(8 * data_size);
    }
    if (!vm_mem_) {
        vm_mem_ = Allocate(kVmMemSize + 64);
        if (!vm_mem_) {
            hard_error_ = Error::TooLarge;
            Fail("out of memory");
            return false;
        }
    }
    pending_.push_back(f);
    return true;
}

// Writes the decoded bytes in order, with filtered blocks replaced by their filter's output. The
// window itself keeps the unfiltered bytes, since later matches copy from those. wr_ptr_ ends at
// unp_ptr_, or at the start of a block that is still incomplete.
void Unpacker::WriteBuf29() {
    size_t written_border = wr_ptr_;
    size_t write_size = (unp_ptr_ - written_border) & win_mask_;
    for (size_t i = 0; i < pending_.size();) {
        PendingFilter& flt = pending_[i];
        if (flt.next_window) {
            flt.next_window = false;
            ++i;
            continue;
        }
        const size_t block_start = flt.block_start;
        const size_t block_length = flt.block_length;
        if (((block_start - written_border) & win_mask_) >= write_size) {
            ++i;
            continue;
        }
        if (written_border != block_start) {
            WriteArea(written_border, block_start);
            written_border = block_start;
            write_size = (unp_ptr_ - written_border) & win_mask_;
        }
        if (block_length > write_size) {
            // The block is not complete yet: the next flush takes it up again.
            for (size_t j = i; j < pending_.size(); ++j) pending_[j].next_window = false;
            // Stopping here keeps the start of the block unwritten, so that it can be filtered as
            // a whole.
            wr_ptr_ = written_border;
            return;
        }
        const size_t block_end = (block_start + block_length) & win_mask_;
        uint8_t* mem = vm_mem_.get();
        // A block_end of 0 means the block stops exactly at the window's end and is still in one
        // piece. An example that wraps: in a window of 0x400000, start 0x3FFFF0 and length 0x20
        // split into 16 and 16 bytes.
        if (block_start < block_end || block_end == 0) {
            std::memcpy(mem, window_.get() + block_start, block_length);
        } else {
            size_t first_part = win_size_ - block_start;
            std::memcpy(mem, window_.get() + block_start, first_part);
            std::memcpy(mem + first_part, window_.get(), block_end);
        }
        // The filter gets the block's position in the entry's output, which produced_ holds
        // because the bytes before the block have just been emitted.
        flt.r[6] = uint32_t(produced_);
        uint32_t out_size = 0;
        uint32_t out_off = RunFilter(flt.type, flt.r, mem, out_size);
        pending_.erase(pending_.begin() + std::ptrdiff_t(i));
        // Further filters over the same block run on the output of this one.
        while (i < pending_.size()) {
            PendingFilter& next = pending_[i];
            if (next.block_start != block_start || next.block_length != out_size ||
                next.next_window)
                break;
            // RunFilter takes its input at the start of mem, while the last output may lie at
            // out_off.
            std::memmove(mem, mem + out_off, out_size);
            next.r[6] = uint32_t(produced_);
            out_off = RunFilter(next.type, next.r, mem, out_size);
            pending_.erase(pending_.begin() + std::ptrdiff_t(i));
        }
        Emit(mem + out_off, out_size);
        // Moves on by the size of the source block, whatever the size of the output. i stays, as
        // erase has brought the next filter into its place.
        written_border = block_end;
        write_size = (unp_ptr_ - written_border) & win_mask_;
    }
    WriteArea(written_border, unp_ptr_);
    wr_ptr_ = unp_ptr_;
}

// Runs until an end mark, a failure or the end of the input, not by a byte count. The size is
// tested just after a flush, when produced_ is up to date.
void Unpacker::Unpack29(bool solid) {
    if ((!solid || !tables_read_) && !ReadTables29()) return;
    uint8_t* __restrict const win = window_.get();
    while (!failed_ && !sink_failed_) {
        unp_ptr_ &= win_mask_;
        if (!in_.Check()) break;
        if (((wr_ptr_ - unp_ptr_) & win_mask_) < kMargin && wr_ptr_ != unp_ptr_) {
            WriteBuf29();
            if (produced_ > dest_size_) return;
        }
        if (ppm_block_) {
            int ch = ppm_->DecodeChar();
            if (ch < 0) {
                ppm_block_ = false;
                Fail("damaged PPMd data");
                break;
            }
            // The escape introduces a command: 0 new tables, 2 end of the entry, 3 a filter, 4 a
            // match, 5 a run of the last byte. After 1 or another value the escape character
            // itself is output as a literal.
            if (ch == ppm_esc_char_) {
                int next = ppm_->DecodeChar();
                if (next == 0) {
                    if (!ReadTables29()) break;
                    continue;
                }
                if (next == 2) {
                    file_end_ = true;
                    break;
                }
                if (next < 0) {
                    Fail("damaged PPMd data");
                    break;
                }
                if (next == 3) {
                    if (!ReadVmCodePpm()) break;
                    continue;
                }
                if (next == 4) {
                    uint32_t distance = 0;
                    uint32_t length = 0;
                    bool bad = false;
                    // Three bytes of distance, high byte first, then the length: 0, 1, 0, 8 give
                    // distance 258 and length 40.
                    for (int i = 0; i < 4; ++i) {
                        int c = ppm_->DecodeChar();
                        if (c < 0) {
                            bad = true;
                            break;
                        }
                        if (i == 3)
                            length = uint32_t(c);
                        else
                            distance = (distance << 8) + uint32_t(c);
                    }
                    if (bad) {
                        Fail("damaged PPMd data");
                        break;
                    }
                    CopyString(length + 32, distance + 2);
                    continue;
                }
                if (next == 5) {
                    int length = ppm_->DecodeChar();
                    if (length < 0) {
                        Fail("damaged PPMd data");
                        break;
                    }
                    CopyString(uint32_t(length) + 4, 1);
                    continue;
                }
            }
            win[unp_ptr_++] = uint8_t(ch);
            continue;
        }

        uint32_t number = ld_.Decode(in_);
        if (number < 256) {
            win[unp_ptr_++] = uint8_t(number);
            continue;
        }
        if (number >= 271) {
            number -= 271;
            uint32_t length = kLDecode[number] + 3u;
            if (uint32_t bits = kLBits[number]) length += in_.Read(bits);
            uint32_t dist_num = dd_.Decode(in_);
            uint32_t distance = kDist.base[dist_num] + 1;
            if (uint32_t bits = kDist.bits[dist_num]) {
                // Distances with four or more extra bits take the lowest four from a code of their
                // own. Slot 12 has base 64 and five bits: one is read directly as 0 or 16, ldd_
                // adds 0 to 15, and with the 1 added above the range is 65 to 96.
                if (dist_num > 9) {
                    if (bits > 4) {
                        distance += (in_.Peek16() >> (20 - bits)) << 4;
                        in_.Skip(bits - 4);
                    }
                    if (low_dist_rep_count_ > 0) {
                        low_dist_rep_count_--;
                        distance += prev_low_dist_;
                    } else {
                        uint32_t low = ldd_.Decode(in_);
                        // 16 reuses the previous low part now and for the next 15 such distances.
                        if (low == 16) {
                            low_dist_rep_count_ = 16 - 1;
                            distance += prev_low_dist_;
                        } else {
                            distance += low;
                            prev_low_dist_ = low;
                        }
                    }
                } else {
                    distance += in_.Read(bits);
                }
            }
            if (distance >= 0x2000) {
                length++;
                if (distance >= 0x40000) length++;
            }
            InsertOldDist(distance);
            last_length_ = length;
            CopyString(length, distance);
            continue;
        }
        if (number == 256) {
            if (!ReadEndOfBlock29()) break;
            continue;
        }
        if (number == 257) {
            if (!ReadVmCode29()) break;
            continue;
        }
        if (number == 258) {
            // A length of 0 means that no match has been decoded since the last reset, so there is
            // nothing to repeat.
            if (last_length_ != 0) CopyString(last_length_, old_dist_[0]);
            continue;
        }
        if (number < 263) {
            uint32_t dist_num = number - 259;
            uint32_t distance = old_dist_[dist_num];
            // Moves the chosen distance to the front: with 10, 20, 30, 40 and symbol 261 the list
            // becomes 30, 10, 20, 40.
            for (uint32_t i = dist_num; i > 0; --i) old_dist_[i] = old_dist_[i - 1];
            old_dist_[0] = distance;
            uint32_t len_num = rd_.Decode(in_);
            uint32_t length = kLDecode[len_num] + 2u;
            if (uint32_t bits = kLBits[len_num]) length += in_.Read(bits);
            last_length_ = length;
            CopyString(length, distance);
            continue;
        }
        // 263..270: short distances
        uint32_t n = number - 263;
        uint32_t distance = kSDDecode[n] + 1u;
        if (uint32_t bits = kSDBits[n]) distance += in_.Read(bits);
        InsertOldDist(distance);
        last_length_ = 2;
        CopyString(2, distance);
    }
    // Also reached after a failure inside the loop, so the bytes decoded up to then are still
    // passed on.
    WriteBuf29();
}

}  // namespace unpack::rar4
