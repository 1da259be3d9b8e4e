// Section inflation: buffer growth at the 1024-byte boundary, damaged and truncated streams.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "book_writer.h"
#include "host.h"
#include "test_host.h"

namespace tomelo {
namespace {

using test::CountingAllocator;
using writer::Bytes;

class InflateTest : public ::testing::Test {
protected:
    // Covers failing calls as well: they hand back no buffer to free, so a block still live here
    // was left behind by the inflation itself.
    void TearDown() override { EXPECT_EQ(CountingAllocator::live_blocks(), 0); }
    CountingAllocator allocator_;
};

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    // The i / 13 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 19. A chunk
    // written at the wrong offset therefore does not match by chance.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 13);
    return bytes;
}

TEST_F(InflateTest, BufferGrowsInWholeKilobytes) {
    struct Case {
        size_t payload;
        int64_t capacity;
    };
    // Capacity is the payload rounded up to whole kilobytes, with 1024 as the minimum. Exactly
    // 1024 bytes still fit the first block, while 1025 need 2048. An empty payload also returns a
    // block, which the caller must free.
    for (Case c : {Case{0, 1024}, Case{1, 1024}, Case{1023, 1024}, Case{1024, 1024},
                   Case{1025, 2048}, Case{2048, 2048}, Case{2049, 3072}}) {
        SCOPED_TRACE(c.payload);
        Bytes payload = Pattern(c.payload);
        Bytes stream = writer::Compress(payload);
        uint8_t* out = nullptr;
        size_t length = 99;
        ASSERT_TRUE(InflateSection(stream.data(), stream.size(), &out, &length));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(length, c.payload);
        EXPECT_EQ(CountingAllocator::block_size(out), c.capacity);
        EXPECT_EQ(Bytes(out, out + length), payload);
        HostFree(out);
    }
}

TEST_F(InflateTest, LargeIncompressibleAndHighlyCompressiblePayloads) {
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    Bytes noise(200000);
    for (auto& b : noise) b = uint8_t(random());
    Bytes zeros(300000, 0);
    for (const Bytes* payload : {&noise, &zeros}) {
        Bytes stream = writer::Compress(*payload);
        uint8_t* out = nullptr;
        size_t length = 0;
        // Read after compressing, so the difference covers only the inflation. Growing by single
        // kilobytes would take about 293 blocks for the zeros, far over the limit.
        int64_t before = CountingAllocator::allocations();
        ASSERT_TRUE(InflateSection(stream.data(), stream.size(), &out, &length));
        // The buffer grows geometrically: a few dozen blocks, not one per kilobyte.
        EXPECT_LT(CountingAllocator::allocations() - before, 40);
        EXPECT_EQ(length, payload->size());
        EXPECT_EQ(CountingAllocator::block_size(out) % 1024, 0);
        EXPECT_TRUE(std::equal(payload->begin(), payload->end(), out));
        HostFree(out);
    }
}

TEST_F(InflateTest, EveryTruncationFailsWithoutResult) {
    Bytes stream = writer::Compress(Pattern(3000));
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Starts as a non-null address so that the check below proves the call itself cleared the
        // pointer. It is never dereferenced.
        uint8_t* out = reinterpret_cast<uint8_t*>(&cut);
        size_t length = 99;
        EXPECT_FALSE(InflateSection(stream.data(), cut, &out, &length));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(InflateTest, DamagedStreamsFail) {
    Bytes good = writer::Compress(Pattern(5000));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Bytes b = good;
        b[0] = 0x79;  // not a zlib header (method 9)
        cases.push_back({"bad header", b});
    }
    {
        Bytes b = good;
        b.back() ^= 0x01;  // Adler-32 trailer
        cases.push_back({"bad checksum", b});
    }
    {
        Bytes b = good;
        // The first byte after the two-byte header. Its low three bits hold the final flag and the
        // block type, so all ones select type 3.
        b[2] = 0xff;  // reserved block type
        cases.push_back({"bad block type", b});
    }
    {
        Bytes b = good;
        b[1] = uint8_t((b[1] & 0xc0) | 0x20);  // preset dictionary requested
        // Restores the header check, which requires the first two bytes to be a multiple of 31;
        // otherwise the stream would fail as a bad header instead. For example, 78 a0 is 30880,
        // remainder 4, so 27 is added and 78 bb is 30907, or 31 * 997.
        b[1] = uint8_t(b[1] + (31 - (b[0] * 256 + b[1]) % 31) % 31);
        cases.push_back({"dictionary", b});
    }
    {
        // Raw deflate data without the zlib wrapper.
        Bytes b(good.begin() + 2, good.end() - 4);
        cases.push_back({"raw deflate", b});
    }
    cases.push_back({"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* out = nullptr;
        size_t length = 99;
        EXPECT_FALSE(InflateSection(c.bytes.data(), c.bytes.size(), &out, &length));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(InflateTest, BytesAfterTheStreamAreIgnored) {
    Bytes payload = Pattern(1500);
    Bytes stream = writer::Compress(payload);
    // The end is found from the stream itself, so a section may be passed with extra bytes behind
    // it, though never with any missing.
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    uint8_t* out = nullptr;
    size_t length = 0;
    ASSERT_TRUE(InflateSection(stream.data(), stream.size(), &out, &length));
    EXPECT_EQ(Bytes(out, out + length), payload);
    HostFree(out);
}

}  // namespace
}  // namespace tomelo
