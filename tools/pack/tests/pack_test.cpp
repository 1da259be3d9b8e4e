// tomelo-pack end to end: what it writes, tomelodll reads back; bad input leaves no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "book_file.h"
#include "formats.h"

namespace tomelo::pack {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kEpubs = std::string(TOMELO_SHARED_FIXTURES) + "/epub/";

// Each test gets a new folder that holds its inputs, the books made and the tool's printed text.
// The tool runs as a separate process, so a test sees only its exit status, out.txt and the book
// file, which is then read back through service::BookFile.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        service::InstallLibraryAllocator();
        // mkdtemp writes the folder's real name over the six X's, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tomelo-pack-test-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool; its exit status.
    int Pack(const std::string& args) {
        // The command passes through a shell and args is not quoted, so paths in it must hold no
        // spaces or shell characters. Each run overwrites out.txt, so Output() tells of the latest
        // run only.
        std::string command = std::string(TOMELO_PACK_BIN) + " " + args + " > " +
                              (dir_ / "out.txt").string() + " 2>&1";
        int status = std::system(command.c_str());
        // std::system gives a wait status, not the exit code: on Linux an exit with 1 arrives as
        // 256. A tool killed by a signal shows up as -1 or as the shell's 128 plus the signal
        // number, so it matches neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() {
        std::ifstream in(dir_ / "out.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the tool is run.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    // A zip with the given entries.
    fs::path Zip(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files) {
        fs::path path = dir_ / name;
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto& [entry, data] : files) {
            // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it
            // and reads it only in zip_close, so files must stay alive and unchanged until then.
            zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
            zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE);
        }
        zip_close(z);
        return path;
    }

    fs::path dir_;
};

TEST_F(PackTest, EpubRoundTripKeepsSpineContentsPicturesAndCover) {
    fs::path out = dir_ / "alice.tomelo";
    ASSERT_EQ(Pack(kEpubs + "alice.epub " + out.string()), 0) << Output();
    auto book = service::BookFile::Open(out);
    ASSERT_TRUE(book);
    EXPECT_GT(book->PageCount(), 20);
    auto chapters = book->Chapters();
    ASSERT_GE(chapters.size(), 10u);
    bool found = false;
    int last_page = 0;
    for (const auto& c : chapters) {
        found |= c.title.find("Down The Rabbit-Hole") != std::string::npos;
        // Equal pages are allowed, since several chapters may start on one page.
        EXPECT_GE(c.page, last_page);  // the contents follow the spine order
        last_page = c.page;
    }
    EXPECT_TRUE(found);
    // The EPUB's own cover, and its pictures inside the pages.
    zip_t* z = zip_open((kEpubs + "alice.epub").c_str(), ZIP_RDONLY, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "OPS/images/cover_th.jpg", 0, &st), 0);
    std::string cover(st.size, '\0');
    zip_file_t* f = zip_fopen(z, "OPS/images/cover_th.jpg", 0);
    zip_fread(f, cover.data(), st.size);
    zip_fclose(f);
    zip_discard(z);
    EXPECT_EQ(book->Cover(), cover);
    auto first_image = book->Image(0);
    ASSERT_TRUE(first_image);
    // FF D8 are the bytes every JPEG starts with.
    EXPECT_EQ(first_image->substr(0, 2), "\xFF\xD8");
    bool picture_on_a_page = false;
    // Pages count from 1. The second argument of PageXhtml is put before the picture's name in
    // src, hence the "i/" looked for; the loop stops at the first page with a picture.
    for (int p = 1; p <= book->PageCount() && !picture_on_a_page; ++p)
        picture_on_a_page = book->PageXhtml(p, "i/")->find("<img src=\"i/") != std::string::npos;
    EXPECT_TRUE(picture_on_a_page);
}

TEST_F(PackTest, EpubWithoutCoverGetsAGeneratedOne) {
    fs::path out = dir_ / "nocover.tomelo";
    ASSERT_EQ(Pack(kEpubs + "alice_without_cover.epub " + out.string()), 0) << Output();
    auto book = service::BookFile::Open(out);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->Cover().substr(0, 4), "\x89PNG");
}

TEST_F(PackTest, MarkdownHeadingsStylesAndPictures) {
    // The length 10 is given because the literal holds NULs; without it the string would end after
    // seven bytes.
    Write("pic.gif", std::string("GIF89a\x02\x00\x03\x00", 10) + std::string(20, '\0'));
    fs::path md = Write("notes.md",
                        "# 第一章 Start\n\nSome **bold** and *italic* text.\n\n"
                        "## Section 1.1\n\n![a picture](pic.gif)\n\n### Detail\n\n- item\n\n"
                        "# Chapter 2\n\n```\ncode line\n```\n");
    fs::path out = dir_ / "notes.tomelo";
    ASSERT_EQ(Pack("--page-size 200 " + md.string() + " " + out.string()), 0) << Output();
    auto book = service::BookFile::Open(out);
    ASSERT_TRUE(book);
    auto chapters = book->Chapters();
    // One chapter for each of the four headings, with a depth one less than the heading's level:
    // "#" gives 0 and "###" gives 2.
    ASSERT_EQ(chapters.size(), 4u);
    EXPECT_EQ(chapters[0].title, "第一章 Start");
    EXPECT_EQ(chapters[1].depth, 1);
    EXPECT_EQ(chapters[2].depth, 2);
    EXPECT_EQ(chapters[3].depth, 0);
    EXPECT_GT(chapters[3].page, chapters[0].page);  // a top-level heading starts a page
    std::string first = *book->PageXhtml(1, "");
    EXPECT_THAT(first, HasSubstr("font-family:Arial;font-size:22"));  // heading
    EXPECT_THAT(first, HasSubstr("font-style:italic;"));
    std::string all;
    for (int p = 1; p <= book->PageCount(); ++p) all += *book->PageXhtml(p, "");
    EXPECT_THAT(all, HasSubstr("<img src=\"0.png\"/>"));
    EXPECT_THAT(all, HasSubstr("font-family:Courier New"));
}

TEST_F(PackTest, LongTextIsPaginatedIntoFragmentsOfTheGivenSize) {
    std::string text;
    // Each sentence is 30 characters plus its number's digits, 13090 in all, so pages of 1000 come
    // to about 13; the check for at least 10 leaves room for where pages break.
    for (int i = 0; i < 400; ++i) text += "Sentence number " + std::to_string(i) + " of the text. ";
    fs::path txt = Write("long.txt", text + "\n\n中文段落，测试分页。\n");
    fs::path out = dir_ / "long.tomelo";
    ASSERT_EQ(Pack("--page-size 1000 --fragment-size 100 " + txt.string() + " " + out.string()), 0);
    auto book = service::BookFile::Open(out);
    ASSERT_TRUE(book);
    EXPECT_GE(book->PageCount(), 10);
    // The Chinese paragraph comes last, so it is on the last page, written as decimal references:
    // 中 is U+4E2D, which is 20013.
    EXPECT_THAT(*book->PageXhtml(book->PageCount(), ""), HasSubstr("&#20013;&#25991;"));
}

TEST_F(PackTest, BadInputGivesAMessageAndNoFile) {
    // The files are made while this table is built, before the first run. The EPUBs fail at
    // successive steps: opening the archive, finding the container, parsing it, then reading a
    // chapter the spine names. absent.md is never created.
    struct Case {
        fs::path input;
        const char* message;
    } cases[] = {
        {Write("fake.epub", "this is not a zip"), "not a zip"},
        {Zip("nocontainer.epub", {{"mimetype", "application/epub+zip"}}), "META-INF/container.xml"},
        {Zip("broken.epub", {{"META-INF/container.xml", "<container><rootfiles><rootfile"}}),
         "broken XML"},
        {Zip("missing.epub",
             {{"META-INF/container.xml",
               "<container><rootfiles><rootfile full-path=\"a.opf\"/></rootfiles></container>"},
              {"a.opf",
               "<package><manifest><item id=\"c\" href=\"c.xhtml\"/></manifest>"
               "<spine><itemref idref=\"c\"/></spine></package>"}}),
         "missing file in the EPUB: c.xhtml"},
        {Write("latin1.txt", "caf\xE9\n"), "not UTF-8"},
        {dir_ / "absent.md", "cannot read"},
    };
    for (const Case& c : cases) {
        fs::path out = dir_ / "out.tomelo";
        // Exactly 1 is expected, so a crash does not pass for a refusal. All cases share one
        // output path, so a book left by one would fail the later ones too.
        EXPECT_EQ(Pack(c.input.string() + " " + out.string()), 1) << c.input;
        EXPECT_THAT(Output(), HasSubstr(c.message)) << c.input;
        EXPECT_FALSE(fs::exists(out)) << c.input;
    }
    // Partly written files must be gone as well, not just the final name.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos);
}

}  // namespace
}  // namespace tomelo::pack
