// The RAR 1.5-4.x reader on archives built by the tests: header checks and refusals, streams of
// the 2.0 and 2.9 methods written with known code tables, solid runs, damaged copies.
#include <gtest/gtest.h>

#include <map>

#include "rar4_test_util.h"

namespace {

using namespace rar4_test;
using unpack::Error;
using Kind = unpack::EntryInfo::Kind;

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string Sha(const std::vector<uint8_t>& data) {
    Sha256 sha;
    sha.Update(data.data(), data.size());
    return sha.HexDigest();
}

EntrySpec Stored(const std::string& name, const std::string& text) {
    EntrySpec e;
    e.name = name;
    e.packed = Bytes(text);
    e.size = text.size();
    e.crc = TestCrc32(e.packed.data(), e.packed.size());
    return e;
}

EntrySpec Packed(const std::string& name, std::vector<uint8_t> packed,
                 const std::vector<uint8_t>& content, uint8_t version, uint16_t flags = 0) {
    EntrySpec e;
    e.name = name;
    e.packed = std::move(packed);
    e.size = content.size();
    e.crc = TestCrc32(content.data(), content.size());
    e.version = version;
    e.method = 0x33;
    e.flags = flags;
    return e;
}

// Appends a copy of `length` bytes from `distance` back, as an LZ decoder does.
void Copy(std::vector<uint8_t>& out, size_t length, size_t distance) {
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

// Writes RAR 2.0 and 2.9 LZ streams with fixed code lengths for every table.
class LzWriter {
public:
    explicit LzWriter(bool v29) : v29_(v29) {}

    // Writes the code tables, or with `emit` false only takes them on, as the entry after
    // another in a solid run does.
    void Tables(bool emit = true) {
        const int main_count = v29_ ? 299 : 298, dist_count = v29_ ? 60 : 48;
        std::vector<uint8_t> lengths;
        lengths.insert(lengths.end(), main_count, 9);
        lengths.insert(lengths.end(), dist_count, 6);
        if (v29_) lengths.insert(lengths.end(), 17, 5);  // low distances
        lengths.insert(lengths.end(), 28, 5);            // repeat lengths
        main_ = CanonicalCodes({lengths.begin(), lengths.begin() + main_count});
        dist_ = CanonicalCodes(
            {lengths.begin() + main_count, lengths.begin() + main_count + dist_count});
        rep_ = CanonicalCodes({lengths.end() - 28, lengths.end()});
        if (!emit) return;
        w_.Put(0, 2);  // LZ (2.9) / not audio (2.0), fresh table
        // Code lengths of the length codes: 2 bits each for the values 5, 6 and 9.
        std::vector<uint8_t> bd(v29_ ? 20 : 19, 0);
        bd[5] = bd[6] = bd[9] = 2;
        for (uint8_t b : bd) w_.Put(b, 4);
        auto bd_codes = CanonicalCodes(bd);
        for (uint8_t len : lengths) Code(bd_codes[len]);
    }
    void Literal(uint8_t b) { Code(main_[b]); }
    // Lengths 3..10, distances 1..32.
    void Match(uint32_t length, uint32_t distance) {
        Code(main_[(v29_ ? 271 : 270) + length - 3]);
        static const uint32_t base[10] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24};
        static const int bits[10] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3};
        int slot = 9;
        while (base[slot] > distance - 1) --slot;
        Code(dist_[slot]);
        if (bits[slot]) w_.Put(distance - 1 - base[slot], bits[slot]);
    }
    void Raw(uint32_t symbol) { Code(main_[symbol]); }
    void RepeatLength(uint32_t code) { Code(rep_[code]); }
    void Bits(uint32_t value, int n) { w_.Put(value, n); }
    std::vector<uint8_t> Finish() { return w_.Finish(); }

private:
    void Code(std::pair<uint32_t, int> c) { w_.Put(c.first, c.second); }
    bool v29_;
    BitWriter w_;
    std::vector<std::pair<uint32_t, int>> main_, dist_, rep_;
};

TEST(Rar4Reader, HeaderProblemsAreReportedPerKind) {
    struct Case {
        const char* what;
        std::vector<EntrySpec> entries;
        uint16_t main_flags;
        Error open;     // from OpenRar4
        Error extract;  // from extracting the first entry
    };
    EntrySpec bad_crc = Stored("a.txt", "hello");
    bad_crc.crc ^= 1;
    EntrySpec bad_header = Stored("a.txt", "hello");
    bad_header.break_header_crc = true;
    EntrySpec encrypted = Stored("a.txt", "hello");
    encrypted.flags = 0x04;
    EntrySpec split = Stored("a.txt", "hello");
    split.flags = 0x02;
    EntrySpec future = Stored("a.txt", "hello");
    future.method = 0x33;
    future.version = 50;
    EntrySpec big_window = Stored("a.txt", "hello");
    big_window.method = 0x33;
    big_window.version = 29;
    big_window.flags = 0xC0;  // 4 MB dictionary, over the limit below
    const Case cases[] = {
        {"good", {Stored("a.txt", "hello")}, 0, Error::None, Error::None},
        {"file checksum", {bad_crc}, 0, Error::None, Error::Checksum},
        {"header checksum", {bad_header}, 0, Error::None, Error::Damaged},
        {"encrypted entry", {encrypted}, 0, Error::None, Error::Encrypted},
        {"split entry", {split}, 0, Error::None, Error::Unsupported},
        {"unknown method version", {future}, 0, Error::None, Error::Unsupported},
        {"dictionary over the limit", {big_window}, 0, Error::None, Error::TooLarge},
        {"encrypted headers", {Stored("a.txt", "hello")}, 0x80, Error::Encrypted, Error::None},
        {"multi-volume", {Stored("a.txt", "hello")}, 0x01, Error::Unsupported, Error::None},
    };
    unpack::Limits limits;
    limits.max_dictionary = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = ExtractAll(BuildArchive(c.entries, c.main_flags), limits);
        EXPECT_EQ(out.open_error, c.open);
        if (c.open != Error::None) continue;
        if (c.extract == Error::Damaged) {  // the broken header ends the listing
            EXPECT_TRUE(out.files.empty());
            EXPECT_EQ(out.list_error, Error::Damaged);
            continue;
        }
        ASSERT_EQ(out.files.size(), 1u);
        EXPECT_EQ(out.files[0].name, "a.txt");
        EXPECT_EQ(out.files[0].error, c.extract);
        EXPECT_EQ(out.list_error, Error::None);
    }
}

TEST(Rar4Reader, EntryKindsNamesAndTruncation) {
    EntrySpec dir = Stored("dir", "");
    dir.flags = 0xE0;
    EntrySpec link = Stored("dir\\link", "target");
    link.host = 3;
    link.attributes = 0xA1FF;
    EntrySpec fifo = Stored("fifo", "");
    fifo.host = 3;
    fifo.attributes = 0x11A4;
    EntrySpec unicode = Stored("", "x");
    // Narrow name "a?", then the encoded form: high byte 0x04, flags 01 (high byte + next),
    // 00 (one byte): U+0416 'Ж' and 'b'.
    std::string raw = std::string("a?") + '\0' + "\x04\x40\x16\x62";
    unicode.name = raw;
    unicode.flags = 0x200;
    auto bytes = BuildArchive({dir, link, fifo, unicode, Stored("dir\\f.txt", "text")});
    auto out = ExtractAll(bytes);
    ASSERT_EQ(out.entries.size(), 5u);
    EXPECT_EQ(out.entries[0].kind, Kind::Directory);
    EXPECT_EQ(out.entries[1].kind, Kind::Link);
    EXPECT_EQ(out.entries[1].name, "dir/link");
    EXPECT_EQ(out.entries[2].kind, Kind::Other);
    EXPECT_EQ(out.entries[3].name,
              "\xD0\x96"
              "b");
    EXPECT_EQ(out.entries[4].name, "dir/f.txt");
    EXPECT_EQ(out.entries[4].size, 4u);
    EXPECT_GT(out.entries[4].mtime, 1700000000);

    // Cut inside the last entry's data: the entries before it still list; the end reports.
    bytes.resize(bytes.size() - 9);
    out = ExtractAll(bytes);
    EXPECT_EQ(out.entries.size(), 4u);
    EXPECT_EQ(out.list_error, Error::Damaged);
}

TEST(Rar4Reader, Method20StreamsDecodeAlsoInASolidRun) {
    LzWriter w(false);
    w.Tables();
    for (char c : std::string("abcdefgh")) w.Literal(uint8_t(c));
    w.Match(4, 8);
    w.Raw(256);  // the last match again
    w.Raw(261);  // distance 1 + 2 low bits, length 2
    w.Bits(0, 2);
    w.Raw(258);  // the second latest distance (8) with the repeat length code 2: 4 bytes
    w.RepeatLength(2);
    std::vector<uint8_t> a = Bytes("abcdefgh");
    Copy(a, 4, 8);
    Copy(a, 4, 8);
    Copy(a, 2, 1);
    Copy(a, 4, 8);
    ASSERT_EQ(std::string(a.begin(), a.end()), "abcdefghabcdefghhhcdef");

    // The next entry goes on with the tables and the window of the one before.
    LzWriter next(false);
    next.Tables(false);
    next.Match(5, 20);
    next.Literal('!');
    std::vector<uint8_t> joined = a;
    Copy(joined, 5, 20);
    joined.push_back('!');
    std::vector<uint8_t> b(joined.begin() + long(a.size()), joined.end());

    auto archive = BuildArchive({Packed("a", w.Finish(), a, 20), Stored("between", "x"),
                                 Packed("b", next.Finish(), b, 20, 0x10)},
                                0x08);
    auto all = ExtractAll(archive);
    ASSERT_EQ(all.files.size(), 3u);
    EXPECT_EQ(all.files[0].error, Error::None);
    EXPECT_EQ(all.files[0].sha256, Sha(a));
    EXPECT_EQ(all.files[2].error, Error::None);
    EXPECT_EQ(all.files[2].sha256, Sha(b));
    // Extracting only the last entry decodes the skipped one first.
    auto last = ExtractAll(archive, {}, "b");
    ASSERT_EQ(last.files.size(), 1u);
    EXPECT_EQ(last.files[0].error, Error::None);
    EXPECT_EQ(last.files[0].sha256, Sha(b));
    // Without the entry before, the solid one cannot be decoded: a clean error.
    auto alone = ExtractAll(BuildArchive({Packed("b", next.Finish(), b, 20, 0x10)}));
    ASSERT_EQ(alone.files.size(), 1u);
    EXPECT_NE(alone.files[0].error, Error::None);
}

TEST(Rar4Reader, Method20AudioBlockDecodes) {
    // One channel; while the predictor's weights are still zero (the first 32 bytes) each
    // byte is the previous one minus the coded delta.
    BitWriter w;
    w.Put(0b1000, 4);  // audio, fresh table, 1 channel
    std::vector<uint8_t> bd(19, 0);
    bd[9] = 1;
    for (uint8_t v : bd) w.Put(v, 4);
    for (int i = 0; i < 257; ++i) w.Put(0, 1);  // every delta code 9 bits long
    const uint8_t deltas[] = {0xF6, 0x05, 0x80, 0x7F, 0x00, 0x01, 0xFF, 0x33, 0x10, 0x90};
    std::vector<uint8_t> expected;
    uint8_t prev = 0;
    for (uint8_t d : deltas) {
        w.Put(d, 9);
        prev = uint8_t(prev - d);
        expected.push_back(prev);
    }
    auto out = ExtractAll(BuildArchive({Packed("pcm", w.Finish(), expected, 20)}));
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].error, Error::None);
    EXPECT_EQ(out.files[0].sha256, Sha(expected));
}

TEST(Rar4Reader, Method29SolidRunAndItsEndMarks) {
    LzWriter w(true);
    w.Tables();
    const std::string text = "solid archives share one window; ";
    for (char c : text) w.Literal(uint8_t(c));
    w.Match(10, 32);
    w.Raw(256);  // end of the entry, same tables for the next one
    w.Bits(0, 2);
    std::vector<uint8_t> a = Bytes(text);
    Copy(a, 10, 32);

    LzWriter next(true);
    next.Tables(false);
    next.Match(6, 30);
    next.Raw(258);  // the last length again at the latest distance
    next.Raw(256);
    next.Bits(0, 2);
    std::vector<uint8_t> joined = a;
    Copy(joined, 6, 30);
    Copy(joined, 6, 30);
    std::vector<uint8_t> b(joined.begin() + long(a.size()), joined.end());

    auto archive =
        BuildArchive({Packed("a", w.Finish(), a, 29), Packed("b", next.Finish(), b, 29, 0x10)});
    for (const std::string only : {"", "b"}) {
        SCOPED_TRACE(only);
        auto out = ExtractAll(archive, {}, only);
        ASSERT_FALSE(out.files.empty());
        EXPECT_EQ(out.files.back().error, Error::None);
        EXPECT_EQ(out.files.back().sha256, Sha(b));
        if (only.empty()) {
            EXPECT_EQ(out.files.front().sha256, Sha(a));
        }
    }
    // A declared size larger than the stream holds is damage, not a short file.
    EntrySpec longer = Packed("a", w.Finish(), a, 29);
    longer.size += 100;
    auto out = ExtractAll(BuildArchive({longer}));
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].error, Error::Damaged);
}

TEST(Rar4Reader, DamagedCopiesOfRealArchivesNeverYieldWrongData) {
    // Every cut and every changed byte either leaves an entry intact or is reported: an entry
    // that extracts without error has exactly the original content.
    const std::pair<const char*, size_t> archives[] = {
        {"rar_compress_normal.rar", 24},  // LZ, a link, folders
        {"rar_compress_best.rar", 8},     // PPMd (slow under the sanitizers)
        {"rar3_lowdist_reset.rar", 24},
        {"rar_unicode.rar", 24},
    };
    for (const auto& [name, count] : archives) {
        SCOPED_TRACE(name);
        const auto original = ReadFile(FixturePath(std::string("valid/") + name));
        std::map<std::string, std::string> good;
        for (const auto& f : ExtractAll(original).files) good[f.name] = f.sha256;
        auto check = [&](const std::vector<uint8_t>& bytes) {
            for (const auto& f : ExtractAll(bytes).files)
                if (f.error == Error::None) {
                    EXPECT_EQ(f.sha256, good[f.name]) << f.name;
                }
        };
        const size_t step = original.size() / count + 1;
        for (size_t cut = 0; cut < original.size(); cut += step)
            check(std::vector<uint8_t>(original.begin(), original.begin() + long(cut)));
        for (size_t at = 7; at < original.size(); at += step) {
            auto bytes = original;
            bytes[at] ^= 0x5A;
            check(bytes);
        }
    }
}

TEST(Rar4Reader, SmallDictionaryLimitRefusesOnlyCompressedEntries) {
    unpack::Limits limits;
    limits.max_dictionary = 64 << 10;  // the archive's entries ask for 128 KB
    auto out = ExtractAll(ReadFile(FixturePath("valid/rar_compress_normal.rar")), limits);
    int refused = 0;
    for (const auto& f : out.files) {
        if (f.error == Error::TooLarge) {
            ++refused;
        } else {
            EXPECT_EQ(f.error, Error::None) << f.name;
        }
    }
    EXPECT_EQ(refused, 3);
}

}  // namespace
