// The extraction driver: unsafe names, links, replacing files only after verification.
#include "extract.h"

#include <gtest/gtest.h>

#include "rar_writer.h"
#include "test_support.h"

namespace unpack {
namespace {
namespace fsys = std::filesystem;
using testing::WriterEntry;

// Keeps what the driver reports, one line per call, with problems apart from ordinary messages so
// that tests can search them alone.
class Collect : public Reporter {
public:
    void Info(const std::string& line) override { info += line + "\n"; }
    void Problem(const std::string& line) override { problems += line + "\n"; }
    std::string info, problems;
};

struct RunResult {
    int status;
    std::string problems;
};

// Runs the driver in-process, without the console program. Only the status and the problem lines
// are handed back; ordinary messages are dropped with the local reporter.
RunResult Extract(const fsys::path& archive, const fsys::path& destination, bool overwrite) {
    Options options;
    options.command = Command::Extract;
    options.overwrite = overwrite;
    options.destination = destination.string() + "/";
    Collect collect;
    int status = Run(archive.string(), options, collect);
    return {status, collect.problems};
}

// The refused names stand between two good files. The second good file comes out only if a refusal
// does not end the run, and it also needs a new subfolder.
std::vector<WriterEntry> EvilAndGood() {
    const char* evil[] = {"..\\evil",     "../evil", "C:\\evil", "\\\\server\\share\\evil",
                          "a/../../evil", "CON",     "/abs-evil"};
    std::vector<WriterEntry> entries = {{"good1.txt", "first good file"}};
    for (const char* name : evil) entries.push_back({name, "evil"});
    // For a link the second field is its target, here a path that climbs out of the destination.
    entries.push_back({"link", "../../etc/passwd", WriterEntry::Kind::Symlink});
    entries.push_back({"sub/good2.txt", "second good file"});
    return entries;
}

// Expects the destination at out/deep inside the work folder. A relative escape then still lands
// where the second tree comparison sees it: from out/deep, "a/../../evil" would end up as
// out/evil.
void ExpectOnlyGoodOnes(const fsys::path& work, const RunResult& r) {
    EXPECT_EQ(r.status, kExitWarning) << r.problems;
    std::map<std::string, std::string> expected = {
        {"good1.txt", testing::Sha256Hex("first good file")},
        {"sub/good2.txt", testing::Sha256Hex("second good file")}};
    EXPECT_EQ(testing::Tree(work / "out" / "deep"), expected);
    // Nothing beside or above the destination.
    EXPECT_EQ(testing::Tree(work),
              (std::map<std::string, std::string>{
                  {"archive.rar", testing::Sha256Hex(testing::ReadFileBytes(work / "archive.rar"))},
                  {"out/deep/good1.txt", expected["good1.txt"]},
                  {"out/deep/sub/good2.txt", expected["sub/good2.txt"]}}));
    // One line for each refused entry.
    for (const char* name : {"../evil", "C:", "server", "a/../../evil", "CON", "link"}) {
        EXPECT_NE(r.problems.find(name), std::string::npos) << name << "\n" << r.problems;
    }
}

TEST(Extraction, UnsafeEntriesOfRar5AreRefusedWhileGoodOnesExtract) {
    testing::TempDir work;
    testing::WriteFileBytes(work.path() / "archive.rar", testing::WriteRar5(EvilAndGood()));
    fsys::create_directories(work.path() / "out" / "deep");
    ExpectOnlyGoodOnes(work.path(),
                       Extract(work.path() / "archive.rar", work.path() / "out" / "deep", true));
}

TEST(Extraction, UnsafeEntriesOfRar4AreRefusedWhileGoodOnesExtract) {
    if (!testing::HaveRar4()) GTEST_SKIP() << "RAR 4 reader not built";
    testing::TempDir work;
    testing::WriteFileBytes(work.path() / "archive.rar", testing::WriteRar4(EvilAndGood()));
    fsys::create_directories(work.path() / "out" / "deep");
    ExpectOnlyGoodOnes(work.path(),
                       Extract(work.path() / "archive.rar", work.path() / "out" / "deep", true));
}

// The steps share one folder and one entry list, and each builds on the files the step before left
// behind, so their order matters.
TEST(Extraction, FilesAreReplacedOnlyAfterTheirChecksumMatched) {
    testing::TempDir work;
    fsys::path out = work.path() / "out";
    fsys::create_directories(out);
    testing::WriteFileBytes(out / "keep.txt", "old content");
    testing::WriteFileBytes(out / "other.txt", "old other");

    // A wrong checksum: the old file stays, no temporary file is left behind.
    std::vector<WriterEntry> entries = {{"keep.txt", "new content"}, {"other.txt", "new other"}};
    // Only the first entry is spoiled. The second must still be replaced, which shows that one
    // failed checksum does not stop the entries after it.
    entries[0].bad_crc = true;
    testing::WriteFileBytes(work.path() / "bad.rar", testing::WriteRar5(entries));
    RunResult r = Extract(work.path() / "bad.rar", out, true);
    EXPECT_EQ(r.status, kExitChecksum) << r.problems;
    EXPECT_EQ(testing::ReadFileBytes(out / "keep.txt"), "old content");
    EXPECT_EQ(testing::ReadFileBytes(out / "other.txt"), "new other");

    // A truncated archive: the file whose data is cut keeps its old content.
    entries[0].bad_crc = false;
    // The second entry's data is longer than the 20000 bytes cut off below, so the cut falls
    // inside it and leaves the first entry whole.
    entries[1].data = std::string(50000, 'n');
    // The first step replaced this file, so its old content is put back; otherwise the check after
    // the cut could not tell kept from replaced.
    testing::WriteFileBytes(out / "other.txt", "old other");
    std::string whole = testing::WriteRar5(entries);
    testing::WriteFileBytes(work.path() / "cut.rar", whole.substr(0, whole.size() - 20000));
    r = Extract(work.path() / "cut.rar", out, true);
    EXPECT_EQ(r.status, kExitDamaged) << r.problems;
    EXPECT_EQ(testing::ReadFileBytes(out / "keep.txt"), "new content");
    EXPECT_EQ(testing::ReadFileBytes(out / "other.txt"), "old other");

    // Without -y existing files are kept; with it they are replaced.
    testing::WriteFileBytes(work.path() / "good.rar", testing::WriteRar5(entries));
    // Keeping an existing file counts as a warning, not as success. The same archive then runs
    // with overwriting on, so the option is the only difference.
    r = Extract(work.path() / "good.rar", out, false);
    EXPECT_EQ(r.status, kExitWarning);
    EXPECT_EQ(testing::ReadFileBytes(out / "other.txt"), "old other");
    r = Extract(work.path() / "good.rar", out, true);
    EXPECT_EQ(r.status, kExitOk) << r.problems;
    EXPECT_EQ(testing::ReadFileBytes(out / "other.txt"), std::string(50000, 'n'));

    // After all four runs only keep.txt and other.txt may exist; a leftover from any of them would
    // raise the count.
    std::map<std::string, std::string> tree = testing::Tree(out);
    EXPECT_EQ(tree.size(), 2u) << "temporary files left behind";
}

TEST(Extraction, ExistingLinksInTheDestinationAreNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
    testing::TempDir work;
    fsys::path out = work.path() / "out";
    fsys::create_directories(out);
    fsys::create_directories(work.path() / "elsewhere");
    // Two traps: a folder link, through which sub/x.txt would be written elsewhere, and a file
    // link whose target does not exist yet, so that following it would create target.txt. Either
    // would leave something in the elsewhere folder, which must stay empty.
    fsys::create_directory_symlink(work.path() / "elsewhere", out / "sub");
    fsys::create_symlink(work.path() / "elsewhere" / "target.txt", out / "file.txt");
    testing::WriteFileBytes(work.path() / "a.rar",
                            testing::WriteRar5({{"sub/x.txt", "x"}, {"file.txt", "y"}}));
    RunResult r = Extract(work.path() / "a.rar", out, true);
    // Which failure status is given is left open; it just must not be success.
    EXPECT_NE(r.status, kExitOk);
    EXPECT_TRUE(fsys::is_empty(work.path() / "elsewhere"));
#endif
}

TEST(Extraction, MissingArchiveAndNonArchive) {
    testing::TempDir work;
    // A file that cannot be opened and a file that is no archive have different statuses.
    EXPECT_EQ(Extract(work.path() / "missing.rar", work.path(), true).status, kExitOpen);
    testing::WriteFileBytes(work.path() / "text.rar", "just some text, not an archive");
    RunResult r = Extract(work.path() / "text.rar", work.path() / "out", true);
    EXPECT_EQ(r.status, kExitDamaged);
    EXPECT_NE(r.problems.find("not a RAR archive"), std::string::npos);
}

}  // namespace
}  // namespace unpack
