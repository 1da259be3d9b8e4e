// The decoder of the RAR 1.5, 2.0 and 2.9 (3.x/4.x) compression methods. One object keeps the
// state that solid archives carry from one entry to the next: the window, the code tables, the
// PPMd model and the filters.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "rar4/bit_input.h"
#include "rar4/huffman.h"
#include "rar4/ppmd.h"

namespace unpack::rar4 {

enum class StdFilter : uint8_t { None, E8, E8E9, Itanium, Delta, Rgb, Audio };

// Recognises a standard filter program by its length and CRC; None for anything else.
StdFilter RecogniseFilter(const uint8_t* code, size_t size);

// Runs a standard filter over `mem` (at least kVmMemSize + 4 bytes) holding the block.
// Returns where the filtered bytes start in `mem` and sets their count.
uint32_t RunFilter(StdFilter type, const uint32_t r[7], uint8_t* mem, uint32_t& size);

constexpr uint32_t kVmMemSize = 0x40000;
constexpr uint32_t kVmGlobalAddr = 0x3C000;

class Unpacker {
public:
    explicit Unpacker(const Limits& limits);
    ~Unpacker();

    struct Result {
        Error error = Error::None;
        std::string why;  // for errors
        uint32_t crc = 0;
    };

    // Decodes the packed data at [offset, offset + packed) of `input`, `size` bytes declared,
    // with the method of `version` (15, 20, 26, 29, 36) and a window of `dictionary` bytes
    // (at most 4 MB). `solid` continues the state of the previous call. `sink` may be null.
    Result Decode(Input& input, uint64_t offset, uint64_t packed, uint64_t size, int version,
                  uint64_t dictionary, bool solid, Sink* sink);

    static bool KnownVersion(int version) {
        return version == 15 || version == 20 || version == 26 || version == 29 || version == 36;
    }

private:
    static constexpr size_t kMaxWinSize = size_t(1) << 22;  // the largest RAR 1.5-4 dictionary
    static constexpr size_t kMinWinSize = size_t(1) << 18;  // holds any filter block
    static constexpr size_t kMargin = 0x1000;  // free window space kept ahead of the writer

    // Output of the current entry: truncated to its declared size, checksummed.
    void Emit(const uint8_t* data, size_t length);
    void WriteArea(size_t start, size_t end);
    void FlushPlain();  // 1.5 and 2.0: everything decoded so far
    bool Failed() const { return failed_ || sink_failed_; }
    void Fail(const char* why) {
        if (!failed_) why_ = why;
        failed_ = true;
    }

    void CopyString(uint32_t length, uint32_t distance) {
        uint8_t* __restrict win = window_.get();
        size_t src = unp_ptr_ - distance;
        if (src < win_size_ - kMargin && unp_ptr_ < win_size_ - kMargin) {
            uint8_t* d = win + unp_ptr_;
            const uint8_t* s = win + src;
            unp_ptr_ += length;
            if (distance >= 8) {
                while (length >= 8) {
                    uint64_t v;
                    __builtin_memcpy(&v, s, 8);
                    __builtin_memcpy(d, &v, 8);
                    d += 8;
                    s += 8;
                    length -= 8;
                }
            }
            while (length--) *d++ = *s++;
        } else {
            while (length--) {
                win[unp_ptr_] = win[src++ & win_mask_];
                unp_ptr_ = (unp_ptr_ + 1) & win_mask_;
            }
        }
    }

    // RAR 2.9
    void InitState29();
    void Unpack29(bool solid);
    bool ReadTables29();
    bool ReadEndOfBlock29();
    bool ReadVmCode29();
    bool ReadVmCodePpm();
    bool AddVmCode(uint32_t first_byte, const uint8_t* code, size_t size);
    void InsertOldDist(uint32_t distance) {
        old_dist_[3] = old_dist_[2];
        old_dist_[2] = old_dist_[1];
        old_dist_[1] = old_dist_[0];
        old_dist_[0] = distance;
    }
    void WriteBuf29();
    void ResetFilters();

    // RAR 2.0
    void InitState20();
    void Unpack20(bool solid);
    bool ReadTables20();
    void ReadLastTables20();
    uint8_t DecodeAudio(int delta);
    void CopyString20(uint32_t length, uint32_t distance);

    // RAR 1.5
    void InitState15();
    void Unpack15(bool solid);
    uint32_t DecodeNum15(uint32_t num, uint32_t start_pos, const uint32_t* dec_tab,
                         const uint32_t* pos_tab);
    void InitHuff15();
    static void CorrHuff15(uint16_t* char_set, uint8_t* num_to_place);
    void ShortLz15();
    void LongLz15();
    void HuffDecode15();
    void GetFlagsBuf15();
    void CopyString15(uint32_t distance, uint32_t length);

    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;
    // Zeroed by calloc: fresh pages cost nothing until the decoder touches them.
    static Buffer Allocate(size_t size) {
        return Buffer(static_cast<uint8_t*>(std::calloc(size, 1)));
    }

    bool PrepareWindow(uint64_t dictionary, bool solid);

    Limits limits_;
    Buffer window_;
    size_t win_size_ = 0;
    size_t win_mask_ = 0;
    size_t unp_ptr_ = 0;
    size_t wr_ptr_ = 0;
    BitInput in_;
    bool started_ = false;  // an entry was decoded since construction
    bool broken_ = false;   // the last entry failed: its state cannot be continued
    int last_family_ = 0;

    // Current entry's output.
    Sink* sink_ = nullptr;
    uint64_t left_ = 0;      // declared bytes not yet written
    uint64_t produced_ = 0;  // bytes emitted, also past the declared size
    uint64_t dest_size_ = 0;
    uint32_t crc_ = 0;
    bool sink_failed_ = false;
    bool failed_ = false;
    Error hard_error_ = Error::None;  // an error other than damage (unsupported, too large)
    const char* why_ = "";

    uint32_t old_dist_[4] = {};
    uint32_t old_dist_ptr_ = 0;
    uint32_t last_dist_ = 0;
    uint32_t last_length_ = 0;

    // RAR 2.9 state.
    HuffTable ld_, dd_, ldd_, rd_, bd_;
    uint8_t old_table_[404] = {};
    bool tables_read_ = false;
    uint32_t prev_low_dist_ = 0;
    uint32_t low_dist_rep_count_ = 0;
    bool ppm_block_ = false;
    int ppm_esc_char_ = 2;
    std::unique_ptr<PpmModel> ppm_;
    bool file_end_ = false;  // end-of-file mark seen

    struct PendingFilter {
        StdFilter type = StdFilter::None;
        uint32_t block_start = 0;
        uint32_t block_length = 0;
        uint32_t r[7] = {};
        bool next_window = false;
    };
    std::vector<StdFilter> programs_;
    std::vector<uint32_t> old_filter_lengths_;
    std::vector<PendingFilter> pending_;
    uint32_t last_filter_ = 0;
    Buffer vm_mem_;

    // RAR 2.0 state.
    HuffTable md_[4];
    uint8_t old_table20_[257 * 4] = {};
    bool tables_read20_ = false;
    bool audio_block_ = false;
    int channels_ = 1;
    int cur_channel_ = 0;
    int channel_delta_ = 0;
    struct AudioVars {
        int k[5];
        int d1, d2, d3, d4;
        int last_delta;
        uint32_t dif[11];
        uint32_t byte_count;
        int last_char;
    } audio_[4] = {};
    int64_t left20_ = 0;

    // RAR 1.5 state.
    uint16_t ch_set_[256] = {}, ch_set_a_[256] = {}, ch_set_b_[256] = {}, ch_set_c_[256] = {};
    uint8_t n_to_pl_[256] = {}, n_to_pl_b_[256] = {}, n_to_pl_c_[256] = {};
    uint32_t avr_plc_ = 0, avr_plc_b_ = 0, avr_ln1_ = 0, avr_ln2_ = 0, avr_ln3_ = 0;
    uint32_t num_huf_ = 0, buf60_ = 0, max_dist3_ = 0, nhfb_ = 0, nlzb_ = 0;
    uint32_t flag_buf_ = 0, st_mode_ = 0, l_count_ = 0;
    int flags_cnt_ = 0;
    int64_t left15_ = 0;
};

}  // namespace unpack::rar4
