// The ZIP reader against libzip: the same names and bytes on good archives, and on damaged ones
// either the same or a refusal where libzip's answer would be unsafe to use.
#include "zip_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "formats.h"

namespace tomelo::pack {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kEpubs = std::string(TOMELO_SHARED_FIXTURES) + "/epub/";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Put16(std::string* s, size_t at, uint16_t v) {
    (*s)[at] = char(v);
    (*s)[at + 1] = char(v >> 8);
}
void Put32(std::string* s, size_t at, uint32_t v) {
    Put16(s, at, uint16_t(v));
    Put16(s, at + 2, uint16_t(v >> 16));
}
void Add16(std::string* s, uint16_t v) {
    s->append(2, '\0');
    Put16(s, s->size() - 2, v);
}
void Add32(std::string* s, uint32_t v) {
    s->append(4, '\0');
    Put32(s, s->size() - 4, v);
}
void Add64(std::string* s, uint64_t v) {
    Add32(s, uint32_t(v));
    Add32(s, uint32_t(v >> 32));
}

std::string Deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// A ZIP archive written field by field, so that a test can make any field lie. The offsets of
// each file's own header and of its entry in the table of contents are kept.
struct Archive {
    struct File {
        std::string name;
        std::string data;
        bool deflate = true;
        uint16_t flags = 0;
    };
    std::string bytes;
    std::vector<size_t> local_at, central_at;
    size_t directory_at = 0, end_at = 0;

    // Field offsets within a file's own header and within its table of contents entry.
    static constexpr size_t kLocalName = 30;
    static constexpr size_t kCentralFlags = 8, kCentralMethod = 10, kCentralCrc = 16,
                            kCentralPacked = 20, kCentralSize = 24, kCentralOffset = 42,
                            kCentralName = 46;
    static constexpr size_t kEndCount = 10, kEndHere = 8, kEndDirectorySize = 12,
                            kEndDirectoryAt = 16;

    explicit Archive(const std::vector<File>& files) {
        std::string directory;
        for (const File& f : files) {
            std::string packed = f.deflate ? Deflate(f.data) : f.data;
            auto header = [&](std::string* s) {
                Add16(s, 20);
                Add16(s, f.flags);
                Add16(s, f.deflate ? 8 : 0);
                Add32(s, 0);  // time and date
                Add32(s, Crc(f.data));
                Add32(s, uint32_t(packed.size()));
                Add32(s, uint32_t(f.data.size()));
                Add16(s, uint16_t(f.name.size()));
                Add16(s, 0);
            };
            local_at.push_back(bytes.size());
            Add32(&bytes, 0x04034b50);
            header(&bytes);
            bytes += f.name + packed;
            central_at.push_back(directory.size());
            Add32(&directory, 0x02014b50);
            Add16(&directory, 20);
            header(&directory);
            Add16(&directory, 0);  // comment
            Add16(&directory, 0);  // disk
            Add16(&directory, 0);
            Add32(&directory, 0);
            Add32(&directory, uint32_t(local_at.back()));
            directory += f.name;
        }
        directory_at = bytes.size();
        for (size_t& at : central_at) at += directory_at;
        bytes += directory;
        end_at = bytes.size();
        Add32(&bytes, 0x06054b50);
        Add32(&bytes, 0);
        Add16(&bytes, uint16_t(files.size()));
        Add16(&bytes, uint16_t(files.size()));
        Add32(&bytes, uint32_t(directory.size()));
        Add32(&bytes, uint32_t(directory_at));
        Add16(&bytes, 0);
    }
};

// What a reader made of an archive: whether it opened, and each name's bytes or refusal.
struct View {
    bool opened = false;
    std::string reason;
    std::vector<std::string> names;
    std::map<std::string, std::optional<std::string>> bytes;
    std::map<std::string, std::string> errors;  // ours only: why a name did not read
};

View Ours(const std::string& archive, const ZipLimits& limits = {}) {
    View view;
    auto zip = ZipReader::OpenBytes(archive, &view.reason, limits);
    if (!zip) return view;
    view.opened = true;
    for (const ZipEntry& e : zip->Entries()) {
        view.names.push_back(e.name);
        std::string error;
        view.bytes[e.name] = zip->Read(e.name, &error);
        if (!view.bytes[e.name]) view.errors[e.name] = error;
    }
    return view;
}

View Libzip(const std::string& archive) {
    View view;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        view.reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return view;
    }
    view.opened = true;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
        if (!name) continue;
        view.names.push_back(name);
        std::optional<std::string> bytes;
        if (zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0)) {
            std::string data;
            char buffer[1 << 16];
            zip_int64_t got;
            // A bound of the test's own, so that a bomb cannot hold it.
            while ((got = zip_fread(f, buffer, sizeof buffer)) > 0 && data.size() < (64u << 20))
                data.append(buffer, size_t(got));
            if (got == 0) bytes = std::move(data);
            zip_fclose(f);
        }
        if (!view.bytes.count(name)) view.bytes[name] = std::move(bytes);
    }
    zip_discard(zip);
    zip_error_fini(&error);
    return view;
}

// Ours never gives bytes that libzip does not give for the same name. Returns, for each name
// that libzip reads and ours does not, ours' reason (the archive's, or the file's without its
// name).
std::vector<std::string> CheckNeverWorseThanLibzip(const std::string& archive,
                                                   const std::string& what) {
    View ours = Ours(archive), theirs = Libzip(archive);
    for (const auto& [name, bytes] : ours.bytes) {
        if (!bytes) continue;
        EXPECT_TRUE(theirs.opened) << what << ": ours reads " << name << ", libzip cannot open";
        auto found = theirs.bytes.find(name);
        EXPECT_TRUE(found != theirs.bytes.end() && found->second == bytes)
            << what << ": ours and libzip differ on " << name;
    }
    std::vector<std::string> refused;
    for (const auto& [name, bytes] : theirs.bytes) {
        if (!bytes || (ours.bytes.count(name) && ours.bytes[name])) continue;
        if (!ours.opened)
            refused.push_back("archive: " + ours.reason);
        else if (ours.errors.count(name))
            refused.push_back(ours.errors[name].substr(0, ours.errors[name].find(": ")));
        else
            refused.push_back("not among ours' names");
    }
    return refused;
}

TEST(ZipReaderTest, AgreesWithLibzipOnTheFixturesFromBytesAndFromAFile) {
    for (const char* fixture : {"alice.epub", "alice_without_cover.epub"}) {
        SCOPED_TRACE(fixture);
        std::string archive = ReadFile(kEpubs + fixture);
        View ours = Ours(archive), theirs = Libzip(archive);
        ASSERT_TRUE(ours.opened) << ours.reason;
        ASSERT_TRUE(theirs.opened);
        EXPECT_EQ(ours.names, theirs.names);
        EXPECT_EQ(ours.bytes, theirs.bytes);
        for (const auto& [name, bytes] : ours.bytes) EXPECT_TRUE(bytes) << name;

        std::string reason, error;
        auto from_file = ZipReader::OpenFile(kEpubs + fixture, &reason);
        ASSERT_TRUE(from_file) << reason;
        for (const auto& [name, bytes] : theirs.bytes)
            EXPECT_EQ(from_file->Read(name, &error), bytes) << name << ": " << error;
    }
}

TEST(ZipReaderTest, PackedFixturesAreUnchanged) {
    // The book files that tomelo-pack wrote from the fixtures when libzip read the archives.
    struct Golden {
        const char* fixture;
        size_t size;
        uint32_t crc;
    };
    fs::path out = fs::temp_directory_path() / ("zip-reader-test-" + std::to_string(getpid()));
    for (const Golden& golden : {Golden{"alice.epub", 556541, 0xeb9b7872},
                                 Golden{"alice_without_cover.epub", 2617, 0xddf6aadb}}) {
        SCOPED_TRACE(golden.fixture);
        std::string error;
        auto doc = ReadEpub(kEpubs + golden.fixture, &error);
        ASSERT_TRUE(doc) << error;
        ASSERT_TRUE(WriteBookFile(out.string(), Paginate(*doc, PackOptions{}), &error)) << error;
        std::string book = ReadFile(out);
        EXPECT_EQ(book.size(), golden.size);
        EXPECT_EQ(Crc(book), golden.crc);
    }
    fs::remove(out);
}

TEST(ZipReaderTest, TruncatedCopiesNeverGiveOtherBytesThanLibzip) {
    std::string archive = ReadFile(kEpubs + "alice_without_cover.epub");
    for (size_t length = 0; length < archive.size(); ++length) {
        std::string cut = archive.substr(0, length);
        View ours = Ours(cut);
        // Without its end record nothing is an archive; with it, every file still whole reads.
        EXPECT_FALSE(ours.opened) << length;
        CheckNeverWorseThanLibzip(cut, "cut at " + std::to_string(length));
    }
}

TEST(ZipReaderTest, FlippedBytesInTheTableOfContentsNeverGiveOtherBytesThanLibzip) {
    std::string archive = ReadFile(kEpubs + "alice_without_cover.epub");
    View good = Ours(archive);
    ASSERT_TRUE(good.opened);
    size_t directory_at = archive.rfind(std::string("PK\1\2", 4));
    while (directory_at > 0) {
        size_t before = archive.rfind(std::string("PK\1\2", 4), directory_at - 1);
        if (before == std::string::npos) break;
        directory_at = before;
    }
    std::map<std::string, int> refusals;
    for (size_t at = directory_at; at < archive.size(); ++at) {
        for (uint8_t mask : {0x01, 0x80, 0xff}) {
            std::string damaged = archive;
            damaged[at] = char(damaged[at] ^ mask);
            for (const std::string& reason :
                 CheckNeverWorseThanLibzip(damaged, "byte " + std::to_string(at)))
                ++refusals[reason];
        }
    }
    // What ours refuses that libzip reads, by ours' reason (for the record).
    for (const auto& [reason, count] : refusals)
        std::cout << "ours refuses where libzip reads (" << reason << "): " << count << "\n";
}

// Two small files, each case making one field lie or one thing unsafe. Per case: how ours
// answers (the archive's reason when it refuses it, else the reading of "a.txt"), and in the
// comment what libzip 1.7 does with it.
TEST(ZipReaderTest, DamagedArchivesAreRefusedWithTheirReason) {
    const std::string text = "the first file, long enough to be worth deflating: " +
                             std::string(200, 'a'),
                      other = "the second file";
    using Change = std::function<void(Archive*)>;
    struct Case {
        const char* what;
        Change change;
        const char* refused;  // the archive's reason, or "" when it opens
        const char* read;     // then what reading "a.txt" says, or "" when it reads `text`
    };
    auto central = [](size_t field, uint32_t value, int size = 4) {
        return [=](Archive* a) {
            size == 4 ? Put32(&a->bytes, a->central_at[0] + field, value)
                      : Put16(&a->bytes, a->central_at[0] + field, uint16_t(value));
        };
    };
    auto end = [](size_t field, uint32_t value, int size = 4) {
        return [=](Archive* a) {
            size == 4 ? Put32(&a->bytes, a->end_at + field, value)
                      : Put16(&a->bytes, a->end_at + field, uint16_t(value));
        };
    };
    const uint32_t size = uint32_t(text.size());
    const Case cases[] = {
        {"sound", [](Archive*) {}, "", ""},
        // libzip takes no notice of the declared size and gives whatever the data holds, so a
        // limit checked against declared sizes would not hold; ours holds the data to it.
        {"declared size one short", central(Archive::kCentralSize, size - 1), "",
         "damaged file in the EPUB: a.txt"},
        {"declared size one over", central(Archive::kCentralSize, size + 1), "",
         "damaged file in the EPUB: a.txt"},
        // More than any deflated data of that length can make: refused before any memory is
        // taken for it.
        {"huge declared size", central(Archive::kCentralSize, 200u << 20), "",
         "damaged file in the EPUB: a.txt"},
        {"declared size over the limit", central(Archive::kCentralSize, 0xfffffff0), "",
         "file too large in the EPUB: a.txt"},
        // The deflated data ends before its stream does: libzip refuses it too, and a wrong CRC.
        {"packed size short",
         [](Archive* a) {
             Put32(&a->bytes, a->central_at[0] + Archive::kCentralPacked,
                   uint32_t(a->local_at[1] - a->local_at[0] - Archive::kLocalName - 5 - 4));
         },
         "", "damaged file in the EPUB: a.txt"},
        {"CRC", central(Archive::kCentralCrc, 0x12345678), "", "damaged file in the EPUB: a.txt"},
        // libzip reads the data under the name and method of the table of contents, whatever the
        // file's own header says: the two disagree on which file it is.
        {"own header names another file",
         [](Archive* a) { a->bytes[a->local_at[0] + Archive::kLocalName] = 'b'; }, "",
         "damaged file in the EPUB: a.txt"},
        {"own header with another method",
         [](Archive* a) { Put16(&a->bytes, a->local_at[0] + 8, 0); }, "",
         "damaged file in the EPUB: a.txt"},
        // libzip, given no password, refuses these two as well.
        {"encrypted",
         [](Archive* a) {
             Put16(&a->bytes, a->local_at[0] + 6, 1);
             Put16(&a->bytes, a->central_at[0] + Archive::kCentralFlags, 1);
         },
         "", "encrypted file in the EPUB: a.txt"},
        {"another compression",
         [](Archive* a) {
             Put16(&a->bytes, a->local_at[0] + 8, 12);
             Put16(&a->bytes, a->central_at[0] + Archive::kCentralMethod, 12);
         },
         "", "unsupported compression in the EPUB: a.txt"},
        // The first file's data declared to run into the second's header: libzip reads both.
        // Bytes that belong to two files are how overlapping zip bombs multiply their data.
        {"files overlap",
         [](Archive* a) {
             Put32(&a->bytes, a->central_at[0] + Archive::kCentralPacked,
                   uint32_t(a->local_at[1] - a->local_at[0] - Archive::kLocalName - 4));
         },
         "its files overlap", ""},
        // libzip refuses these archives too.
        {"count over the table",
         [&](Archive* a) {
             end(Archive::kEndCount, 3, 2)(a);
             end(Archive::kEndHere, 3, 2)(a);
         },
         "its table of contents is damaged", ""},
        {"count under the table",
         [&](Archive* a) {
             end(Archive::kEndCount, 1, 2)(a);
             end(Archive::kEndHere, 1, 2)(a);
         },
         "its table of contents is damaged", ""},
        {"table of contents past the end", end(Archive::kEndDirectoryAt, 1u << 30),
         "its table of contents is damaged", ""},
        {"table of contents longer than the file", end(Archive::kEndDirectorySize, 1u << 30),
         "its table of contents is damaged", ""},
        {"on another disk", end(4, 1, 2), "it is split into several files", ""},
        {"no end record", [](Archive* a) { a->bytes.resize(a->end_at); }, "not a zip archive", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive({{"a.txt", text}, {"b.txt", other}});
        c.change(&archive);
        CheckNeverWorseThanLibzip(archive.bytes, c.what);
        std::string reason;
        auto zip = ZipReader::OpenBytes(archive.bytes, &reason);
        if (*c.refused) {
            EXPECT_FALSE(zip);
            EXPECT_EQ(reason, c.refused);
            continue;
        }
        ASSERT_TRUE(zip) << reason;
        std::string error;
        auto bytes = zip->Read("a.txt", &error);
        if (*c.read) {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(error, c.read);
        } else {
            EXPECT_EQ(bytes, text) << error;
        }
        EXPECT_EQ(zip->Read("b.txt", &error), other) << error;
    }
}

TEST(ZipReaderTest, NamesThatWouldLeaveAFolderAreNeverReachedAndDuplicatesAreRefused) {
    // libzip lists and reads every one of these names as it stands.
    Archive unsafe({{"../x", "1"},
                    {"/etc/x", "2"},
                    {"C:x", "3"},
                    {"OPS\\x", "4"},
                    {"OPS/../../x", "5"},
                    {std::string("a\0b", 3), "6"},
                    {"OPS/x", "7"}});
    std::string reason, error;
    auto zip = ZipReader::OpenBytes(unsafe.bytes, &reason);
    ASSERT_TRUE(zip) << reason;
    ASSERT_EQ(zip->Entries().size(), 1u);
    EXPECT_EQ(zip->Entries()[0].name, "OPS/x");
    for (const char* name : {"../x", "/etc/x", "C:x", "OPS\\x", "OPS/../../x"}) {
        EXPECT_EQ(zip->Find(name), nullptr) << name;
        EXPECT_FALSE(zip->Read(name, &error));
        EXPECT_EQ(error, std::string("missing file in the EPUB: ") + name);
    }
    EXPECT_EQ(Libzip(unsafe.bytes).names.size(), 7u);

    // libzip opens it and gives the first "a.txt" for the name; which of two files a name means
    // is a guess that another reader of the same archive may make otherwise.
    Archive twice({{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}});
    EXPECT_FALSE(ZipReader::OpenBytes(twice.bytes, &reason));
    EXPECT_EQ(reason, "a file is in it twice: a.txt");
}

TEST(ZipReaderTest, ZipBombsStopAtTheLimits) {
    ZipLimits limits;
    limits.entry_bytes = 1 << 20;
    limits.total_bytes = 3 << 19;  // one and a half files
    const std::string zeros(1 << 20, '\0');
    std::string reason, error;

    // Eight megabytes of zeros in eight kilobytes.
    Archive big({{"bomb", std::string(8 << 20, '\0')}});
    ASSERT_LT(big.bytes.size(), 16u << 10);
    auto zip = ZipReader::OpenBytes(big.bytes, &reason, limits);
    ASSERT_TRUE(zip) << reason;
    EXPECT_FALSE(zip->Read("bomb", &error));
    EXPECT_EQ(error, "file too large in the EPUB: bomb");

    // The same, declared small (in both headers): inflating stops at the declared size.
    Put32(&big.bytes, big.local_at[0] + 22, 1000);
    Put32(&big.bytes, big.central_at[0] + Archive::kCentralSize, 1000);
    zip = ZipReader::OpenBytes(big.bytes, &reason, limits);
    ASSERT_TRUE(zip) << reason;
    EXPECT_FALSE(zip->Read("bomb", &error));
    EXPECT_EQ(error, "damaged file in the EPUB: bomb");

    // Files each within the limit, together over it; reading one twice counts twice.
    Archive many({{"1", zeros}, {"2", zeros}});
    zip = ZipReader::OpenBytes(many.bytes, &reason, limits);
    ASSERT_TRUE(zip) << reason;
    EXPECT_EQ(zip->Read("1", &error), zeros) << error;
    EXPECT_FALSE(zip->Read("2", &error));
    EXPECT_EQ(error, "the EPUB unpacks to more than 1 MB");
    EXPECT_FALSE(zip->Read("1", &error));

    // Many names for the data of one file: refused as a whole.
    Archive shared({{"1", zeros}, {"2", "x"}, {"3", "y"}});
    for (size_t i = 1; i < 3; ++i) {
        std::string& b = shared.bytes;
        b.replace(shared.central_at[i] + Archive::kCentralCrc, 12,
                  b.substr(shared.central_at[0] + Archive::kCentralCrc, 12));
        Put32(&b, shared.central_at[i] + Archive::kCentralOffset, 0);
    }
    // libzip gives the one file's megabyte under each of the three names.
    View theirs = Libzip(shared.bytes);
    EXPECT_EQ(theirs.bytes["3"], zeros);
    EXPECT_FALSE(ZipReader::OpenBytes(shared.bytes, &reason, limits));
    EXPECT_EQ(reason, "its files overlap");
}

TEST(ZipReaderTest, Zip64AndDosNamesReadAsLibzipReadsThem) {
    // One stored file whose sizes and offset are all in the ZIP64 field, and the ZIP64 end.
    const std::string data = "sixty-four";
    std::string zip64;
    auto sizes = [&](std::string* s) {
        Add16(s, 1);
        Add16(s, 24);
        Add64(s, data.size());
        Add64(s, data.size());
        Add64(s, 0);
    };
    auto header = [&](std::string* s, uint16_t extra) {
        Add16(s, 45);
        Add16(s, 0);
        Add16(s, 0);
        Add32(s, 0);
        Add32(s, Crc(data));
        Add32(s, 0xffffffff);
        Add32(s, 0xffffffff);
        Add16(s, 5);
        Add16(s, extra);
    };
    Add32(&zip64, 0x04034b50);
    header(&zip64, 20);
    zip64 += "z.txt";
    Add16(&zip64, 1);
    Add16(&zip64, 16);
    Add64(&zip64, data.size());
    Add64(&zip64, data.size());
    zip64 += data;
    size_t directory_at = zip64.size();
    Add32(&zip64, 0x02014b50);
    Add16(&zip64, 45);
    header(&zip64, 28);
    Add16(&zip64, 0);
    Add16(&zip64, 0);
    Add16(&zip64, 0);
    Add32(&zip64, 0);
    Add32(&zip64, 0xffffffff);
    zip64 += "z.txt";
    sizes(&zip64);
    size_t record_at = zip64.size();
    Add32(&zip64, 0x06064b50);
    Add64(&zip64, 44);
    Add16(&zip64, 45);
    Add16(&zip64, 45);
    Add32(&zip64, 0);
    Add32(&zip64, 0);
    Add64(&zip64, 1);
    Add64(&zip64, 1);
    Add64(&zip64, record_at - directory_at);
    Add64(&zip64, directory_at);
    Add32(&zip64, 0x07064b50);
    Add32(&zip64, 0);
    Add64(&zip64, record_at);
    Add32(&zip64, 1);
    Add32(&zip64, 0x06054b50);
    Add32(&zip64, 0);
    Add16(&zip64, 0xffff);
    Add16(&zip64, 0xffff);
    Add32(&zip64, 0xffffffff);
    Add32(&zip64, 0xffffffff);
    Add16(&zip64, 0);

    // A name in the old DOS code page (0x81 is "ü"), without the UTF-8 flag.
    Archive dos({{std::string("m\x81"
                              "de.txt"),
                  "tired"}});

    for (const std::string& archive : {zip64, dos.bytes}) {
        View ours = Ours(archive), theirs = Libzip(archive);
        ASSERT_TRUE(ours.opened) << ours.reason;
        ASSERT_TRUE(theirs.opened);
        EXPECT_EQ(ours.names, theirs.names);
        EXPECT_EQ(ours.bytes, theirs.bytes);
        EXPECT_EQ(ours.errors.size(), 0u);
    }
    EXPECT_EQ(Ours(dos.bytes).names, std::vector<std::string>{"m\xc3\xbc"
                                                              "de.txt"});

    // A name flagged as UTF-8 that is not: libzip refuses the archive as inconsistent, so does
    // ours.
    Archive lying({{std::string("m\x81"
                                "de.txt"),
                    "tired", true, 1 << 11}});
    EXPECT_FALSE(Libzip(lying.bytes).opened);
    EXPECT_FALSE(Ours(lying.bytes).opened);
}

TEST(ZipReaderTest, OpensAFileByItsUtf8Name) {
    fs::path copy = fs::temp_directory_path() / fs::path(u8"爱丽丝-zip-reader-test.epub");
    fs::copy_file(kEpubs + "alice_without_cover.epub", copy, fs::copy_options::overwrite_existing);
    std::string reason, error;
    auto u8 = copy.u8string();
    auto zip = ZipReader::OpenFile(std::string(u8.begin(), u8.end()), &reason);
    fs::remove(copy);
    ASSERT_TRUE(zip) << reason;
    EXPECT_THAT(*zip->Read("mimetype", &error), HasSubstr("application/epub+zip"));
    EXPECT_FALSE(
        ZipReader::OpenFile((fs::temp_directory_path() / "absent.epub").string(), &reason));
    EXPECT_EQ(reason, "it cannot be opened");
}

// The converter through the reader: a small EPUB reads, and each damage gives its message.
TEST(ZipReaderTest, EpubsReadThroughTheReaderSayWhatIsWrong) {
    const std::string container =
        "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:"
        "container\" version=\"1.0\"><rootfiles><rootfile full-path=\"OPS/p.opf\" "
        "media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
    const std::string package =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
        "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>"
        "Small</dc:title></metadata><manifest><item id=\"c\" href=\"c.xhtml\" "
        "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/>"
        "</spine></package>";
    const std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" +
                                std::string(100, 'w') + " the end.</p></body></html>";
    auto epub = [&](std::vector<Archive::File> extra) {
        std::vector<Archive::File> files = {{"mimetype", "application/epub+zip", false},
                                            {"META-INF/container.xml", container},
                                            {"OPS/p.opf", package},
                                            {"OPS/c.xhtml", chapter}};
        files.insert(files.end(), extra.begin(), extra.end());
        return Archive(files);
    };
    struct Case {
        const char* what;
        std::function<void(Archive*)> change;
        std::vector<Archive::File> extra;
        const char* error;  // what the converter says after the path, or "" when it reads
    };
    const Case cases[] = {
        {"sound", [](Archive*) {}, {}, ""},
        // Declared shorter than it is: libzip, asked for the declared bytes, gives the chapter
        // cut short, and the XML took the blame.
        {"chapter declared short",
         [](Archive* a) { Put32(&a->bytes, a->central_at[3] + Archive::kCentralSize, 20); },
         {},
         "damaged file in the EPUB: OPS/c.xhtml"},
        {"container twice",
         [](Archive*) {},
         {{"META-INF/container.xml", container}},
         " is not a readable EPUB (a file is in it twice: META-INF/container.xml)"},
        {"chapter missing",
         [](Archive* a) { a->bytes[a->central_at[3] + Archive::kCentralName + 4] = 'X'; },
         {},
         "missing file in the EPUB: OPS/c.xhtml"},
        {"not a zip",
         [](Archive* a) { a->bytes = "just text"; },
         {},
         " is not a readable EPUB (not a zip archive)"},
    };
    fs::path path = fs::temp_directory_path() / ("zip-reader-epub-" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive archive = epub(c.extra);
        c.change(&archive);
        std::ofstream(path, std::ios::binary) << archive.bytes;
        std::string error;
        auto doc = ReadEpub(path.string(), &error);
        if (!*c.error) {
            ASSERT_TRUE(doc) << error;
            EXPECT_EQ(doc->title, "Small");
        } else {
            EXPECT_FALSE(doc);
            EXPECT_THAT(error, HasSubstr(c.error));
        }
    }
    fs::remove(path);
}

}  // namespace
}  // namespace tomelo::pack
