// The console program end to end: every fixture, argument orders, exit statuses.
#include <gtest/gtest.h>

#include <set>

#include "extract.h"
#include "rar_writer.h"
#include "test_support.h"

namespace unpack {
namespace {
namespace fsys = std::filesystem;

std::string Slash(const fsys::path& p) {
    return p.string() + "/";
}

// Each archive gets a fresh folder, so whatever is found there afterwards came from that archive
// alone.
TEST(Cli, EveryValidFixtureExtractsToExactlyTheExpectedTree) {
    int checked = 0;
    for (const auto& expected : testing::LoadExpected()) {
        if (expected.format == "RAR4" && !testing::HaveRar4()) continue;
        testing::TempDir out;
        auto r = testing::RunUnpack(
            {"-y", "x", (testing::FixturesDir() / "rar" / "valid" / expected.name).string(),
             Slash(out.path())});
        if (expected.name == "rar_overflow.rar") {
            // Its only entry declares an unknown method; the reference extractor left an empty
            // file behind after failing on it, we refuse it and write nothing.
            EXPECT_EQ(r.status, kExitUnsupported) << r.output;
            EXPECT_TRUE(testing::Tree(out.path()).empty());
            ++checked;
            // The general comparison below is left out here, since for this archive an empty tree
            // is the right result.
            continue;
        }
        // Archives holding symbolic links end with a warning about them.
        EXPECT_TRUE(r.status == kExitOk || r.status == kExitWarning)
            << expected.name << " status " << r.status << "\n"
            << r.output;
        // Whole maps are compared, so an extra file fails the test just as a missing or altered
        // one does.
        EXPECT_EQ(testing::Tree(out.path()), expected.files) << expected.name << "\n" << r.output;
        ++checked;
    }
    // Without a lower bound the test would pass on an empty list of expectations, having checked
    // nothing.
    EXPECT_GE(checked, 14);
}

TEST(Cli, DamagedAndEncryptedFixturesFailWithTheirStatus) {
    // These decode completely and their checksums match: extra header bytes that the format
    // allows, and a PPMd/LZ switch that older readers mishandled.
    const std::set<std::string> kReadable = {"rar5_main_block_extra_bytes.rar",
                                             "rar5_skip_block_extra_bytes.rar",
                                             "rar_ppmd_lzss_conversion.rar"};
    for (const char* folder : {"damaged", "encrypted"}) {
        for (const auto& entry :
             fsys::directory_iterator(testing::FixturesDir() / "rar" / folder)) {
            std::string name = entry.path().filename().string();
            // rfind with position 0 can match only at the start, so this asks whether the name
            // begins with "rar5_". Other names need the RAR 4 reader.
            bool rar5 = name.rfind("rar5_", 0) == 0;
            if (!rar5 && !testing::HaveRar4()) continue;
            testing::TempDir out;
            auto r = testing::RunUnpack({"x", "-y", entry.path().string(), Slash(out.path())});
            EXPECT_GE(r.status, 0) << name;  // ended on its own, no crash
            // Files may remain after a failure, but none may carry the value "special" in place of
            // a digest. This holds for the readable archives too.
            for (const auto& [path, sha] : testing::Tree(out.path(), false)) {
                EXPECT_NE(sha, "special") << name << ": " << path;
            }
            // Encryption has one exact status. Damage can show itself in several ways, so there
            // any status but success will do, as long as something was printed. For the names in
            // kReadable neither is asked.
            if (std::string(folder) == "encrypted") {
                EXPECT_EQ(r.status, kExitEncrypted) << name << "\n" << r.output;
            } else if (!kReadable.count(name)) {
                EXPECT_NE(r.status, kExitOk) << name << "\n" << r.output;
                EXPECT_FALSE(r.output.empty()) << name;
            }
        }
    }
}

TEST(Cli, SwitchesInEitherOrderListAndTest) {
    testing::TempDir work;
    const fsys::path archive = work.path() / "package.rar";
    testing::WriteFileBytes(
        archive, testing::WriteRar5({{"tomelo.exe", "program"}, {"lang/en.xml", "<x/>"}}));
    fsys::create_directories(work.path() / "a");
    fsys::create_directories(work.path() / "b");
    // An older file waits in each folder, so the runs below succeed only if -y takes effect both
    // before and after the command.
    testing::WriteFileBytes(work.path() / "a" / "tomelo.exe", "old");
    testing::WriteFileBytes(work.path() / "b" / "tomelo.exe", "old");
    EXPECT_EQ(testing::RunUnpack({"-y", "x", archive.string(), Slash(work.path() / "a")}).status,
              kExitOk);
    EXPECT_EQ(testing::RunUnpack({"x", "-y", archive.string(), Slash(work.path() / "b")}).status,
              kExitOk);
    for (const char* d : {"a", "b"}) {
        EXPECT_EQ(testing::ReadFileBytes(work.path() / d / "tomelo.exe"), "program");
        EXPECT_EQ(testing::ReadFileBytes(work.path() / d / "lang" / "en.xml"), "<x/>");
    }
    auto list = testing::RunUnpack({"l", archive.string()});
    EXPECT_EQ(list.status, kExitOk);
    EXPECT_NE(list.output.find("lang/en.xml"), std::string::npos) << list.output;
    EXPECT_EQ(testing::RunUnpack({"t", archive.string()}).status, kExitOk);

    // The entry's stored checksum is made wrong on purpose. Testing the archive must then end with
    // the checksum status and also say so in its output.
    std::vector<testing::WriterEntry> bad = {{"x.txt", "x"}};
    bad[0].bad_crc = true;
    testing::WriteFileBytes(work.path() / "bad.rar", testing::WriteRar5(bad));
    auto tested = testing::RunUnpack({"t", (work.path() / "bad.rar").string()});
    EXPECT_EQ(tested.status, kExitChecksum);
    EXPECT_NE(tested.output.find("checksum"), std::string::npos) << tested.output;
}

TEST(Cli, BadUsage) {
    // In turn: no arguments, a command without an archive, an unknown command, an unknown switch,
    // and one argument too many. Each must give the usage status and print the usage text.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"x"}, {"q", "a.rar"}, {"-z", "x", "a.rar"}, {"x", "a.rar", "d/", "more"}}) {
        auto r = testing::RunUnpack(args);
        EXPECT_EQ(r.status, kExitUsage) << r.output;
        EXPECT_NE(r.output.find("Usage"), std::string::npos);
    }
}

}  // namespace
}  // namespace unpack
