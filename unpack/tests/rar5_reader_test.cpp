// The RAR 5 reader over the shared fixtures and over archives built by the test writer.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "fs.h"
#include "open.h"
#include "rar_writer.h"
#include "test_support.h"

namespace unpack {
namespace {
namespace fsys = std::filesystem;
using testing::WriterEntry;

// Keeps the whole output in memory and refuses nothing, so an Extract error seen with it doesn't
// come from the sink.
class StringSink : public Sink {
public:
    bool Write(const uint8_t* data, size_t length) override {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    std::string bytes;
};

struct Outcome {
    Error open_error = Error::None;
    Error first_error = Error::None;           // of an entry, or of the archive
    std::map<std::string, std::string> files;  // name -> SHA-256
    std::set<std::string> links;
};

// Reads every entry through the Archive interface, decoding the files in memory.
Outcome ReadAll(Input& input, const Limits& limits = Limits()) {
    Outcome out;
    std::string message;
    auto archive = OpenArchive(input, limits, out.open_error, message);
    if (!archive) return out;
    EntryInfo info;
    while (archive->Next(info)) {
        if (info.kind == EntryInfo::Kind::Link) out.links.insert(info.name);
        if (info.kind != EntryInfo::Kind::File) continue;
        StringSink sink;
        Error e = archive->Extract(&sink);
        if (e == Error::None) {
            // Only complete extractions get here, so a name absent from `files` either failed or
            // was not a regular file.
            out.files[info.name] = testing::Sha256Hex(sink.bytes);
        } else if (out.first_error == Error::None) {
            // Later errors are dropped, but the loop continues and later files can still be
            // decoded and compared.
            out.first_error = e;
        }
    }
    // Next() returning false may mean the end or a failure; error() tells them apart. An earlier
    // entry error takes precedence.
    if (out.first_error == Error::None) out.first_error = archive->error();
    return out;
}

Outcome ReadFile(const fsys::path& path, const Limits& limits = Limits()) {
    fs::FileInput input;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failed open
    // is reported and the read still runs.
    EXPECT_TRUE(input.Open(path.string())) << path;
    return ReadAll(input, limits);
}

Outcome ReadBytes(const std::string& bytes) {
    fs::MemoryInput input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return ReadAll(input);
}

TEST(Rar5Reader, ValidFixturesDecodeToTheExpectedFiles) {
    int checked = 0;
    for (const auto& expected : testing::LoadExpected()) {
        if (expected.format != "RAR5") continue;
        Outcome got = ReadFile(testing::FixturesDir() / "rar" / "valid" / expected.name);
        EXPECT_EQ(got.open_error, Error::None) << expected.name;
        EXPECT_EQ(got.first_error, Error::None) << expected.name;
        // Hard links are listed with their target's content; the CLI test checks them.
        for (const auto& [path, sha] : expected.files) {
            if (got.links.count(path)) continue;
            // operator[] adds an empty string for a name that was not decoded, so a missing file
            // shows up as a hash mismatch.
            EXPECT_EQ(got.files[path], sha) << expected.name << ": " << path;
        }
        ++checked;
    }
    // LoadExpected returns an empty list when expected.json is missing, and the loop would then
    // pass without checking anything.
    EXPECT_GE(checked, 14);
}

TEST(Rar5Reader, DamagedFixturesFailPromptly) {
    // These two carry extra bytes in their headers that the format allows; they decode and
    // their checksums match.
    const std::set<std::string> readable = {"rar5_main_block_extra_bytes.rar",
                                            "rar5_skip_block_extra_bytes.rar"};
    for (const auto& entry : fsys::directory_iterator(testing::FixturesDir() / "rar" / "damaged")) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start of the name, which makes it a prefix
        // test.
        if (name.rfind("rar5_", 0) != 0) continue;
        auto start = std::chrono::steady_clock::now();
        Outcome got = ReadFile(entry.path());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        // The time is taken after ReadFile returns, so this catches slow decoding; an endless loop
        // would never reach it.
        EXPECT_LT(seconds.count(), 5.0) << name;
        bool failed = got.open_error != Error::None || got.first_error != Error::None;
        // Checks both directions: names in `readable` must decode without error, and the others
        // must report one from opening or reading.
        EXPECT_EQ(failed, !readable.count(name)) << name;
    }
}

TEST(Rar5Reader, EncryptedArchivesAreRefused) {
    // The first holds encrypted entries beside plain ones, the second encrypted headers.
    Outcome entries = ReadFile(testing::FixturesDir() / "rar" / "encrypted" / "rar5_encrypted.rar");
    // Opening succeeds here and the refusal comes while reading entries. With encrypted headers
    // there is nothing to list, so the error below comes from opening.
    EXPECT_EQ(entries.first_error, Error::Encrypted);
    EXPECT_EQ(entries.files.count("b.txt"), 0u);
    Outcome headers =
        ReadFile(testing::FixturesDir() / "rar" / "encrypted" / "rar5_encrypted_filenames.rar");
    EXPECT_EQ(headers.open_error, Error::Encrypted);
}

TEST(Rar5Reader, DictionaryOverTheLimitIsRefused) {
    Limits small;
    small.max_dictionary = 64 * 1024;  // below the smallest RAR 5 dictionary
    Outcome got = ReadFile(testing::FixturesDir() / "rar" / "valid" / "rar5_compressed.rar", small);
    // ReadAll leaves `first_error` at None when opening fails, so this also shows that the archive
    // opened and the limit was applied later.
    EXPECT_EQ(got.first_error, Error::TooLarge);
    EXPECT_TRUE(got.files.empty());
}

TEST(Rar5Reader, SkippedSolidEntriesAreDecodedForTheOnesAfterThem) {
    fs::FileInput input;
    ASSERT_TRUE(input.Open((testing::FixturesDir() / "rar" / "valid" / "rar5_solid.rar").string()));
    std::map<std::string, std::string> expected;
    for (const auto& e : testing::LoadExpected()) {
        if (e.name == "rar5_solid.rar") expected = e.files;
    }
    ASSERT_FALSE(expected.empty());
    Error error;
    std::string message;
    // Opened directly because ReadAll extracts each file, and this test has to leave some out.
    auto archive = OpenArchive(input, Limits(), error, message);
    ASSERT_TRUE(archive);
    EntryInfo info;
    int index = 0;
    int checked = 0;
    while (archive->Next(info)) {
        // `index` advances for files alone, since the left side of || cuts the test short for
        // other kinds. Files 0, 2, 4 are skipped and 1, 3, 5 extracted; in a solid archive those
        // need the data of the skipped ones.
        if (info.kind != EntryInfo::Kind::File || index++ % 2 == 0) continue;  // skip every other
        StringSink sink;
        ASSERT_EQ(archive->Extract(&sink), Error::None) << info.name << ": " << archive->message();
        EXPECT_EQ(testing::Sha256Hex(sink.bytes), expected[info.name]) << info.name;
        ++checked;
    }
    // Three extracted files mean at least six in the archive, so skipping happened several times.
    EXPECT_GE(checked, 3);
}

TEST(Rar5Reader, StoredEntriesChecksumsAndTruncation) {
    std::vector<WriterEntry> entries = {{"a.txt", "alpha"},
                                        {"dir", "", WriterEntry::Kind::Directory},
                                        {"dir/b.txt", std::string(100000, 'b')}};
    std::string archive = testing::WriteRar5(entries);
    Outcome good = ReadBytes(archive);
    EXPECT_EQ(good.first_error, Error::None);
    EXPECT_EQ(good.files["a.txt"], testing::Sha256Hex("alpha"));
    EXPECT_EQ(good.files["dir/b.txt"], testing::Sha256Hex(std::string(100000, 'b')));

    // `archive` still holds the good bytes for the cuts below; only the copy written here has the
    // wrong checksum.
    entries[0].bad_crc = true;
    EXPECT_EQ(ReadBytes(testing::WriteRar5(entries)).first_error, Error::Checksum);

    // Cut inside the last file's data, and inside a header: damaged, never more.
    for (size_t cut : {archive.size() - 1000, size_t(30), size_t(9)}) {
        Outcome got = ReadBytes(archive.substr(0, cut));
        Error e = got.open_error != Error::None ? got.open_error : got.first_error;
        EXPECT_EQ(e, Error::Damaged) << cut;
    }
    // A flipped byte in a header fails its header checksum.
    std::string flipped = archive;
    // Byte 20 follows 16 bytes of signature and main block and the 4-byte CRC of a.txt's header,
    // so it is that header's size. The flip turns 20 into 84, and the check below accepts any
    // error.
    flipped[20] ^= 0x40;
    Outcome got = ReadBytes(flipped);
    EXPECT_NE(got.open_error == Error::None ? got.first_error : got.open_error, Error::None);
}

}  // namespace
}  // namespace unpack
