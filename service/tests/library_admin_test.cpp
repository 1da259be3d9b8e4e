// The library of a running service administered from the command line: books added from EPUB,
// Markdown and book files reach a shelf and decode; bad files leave nothing; removal; accounts;
// the online reader's colours; unpublished uploads expire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "book_file.h"
#include "book_writer.h"
#include "hex_query.h"
#include "library_client.h"
#include "picture.h"
#include "service_process.h"
#include "store.h"

namespace tomelo::service::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kAlice = std::string(TOMELO_SHARED_FIXTURES) + "/epub/alice.epub";

// One service process runs for the whole suite, so books and accounts added by one test are still
// there for the next. The tests therefore compare the library with a state they read themselves,
// and use titles and names of their own, instead of counting on an empty library.
class LibraryAdminTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    static int port() { return service_->port(); }
    // Runs the service program as a command on the data folder that the suite's service is using,
    // so what it stores must become visible to that process without a restart. `input` carries the
    // password line for --add-account. The 2000 iterations keep hashing quick beside Store's
    // default of 200000.
    static CommandResult Admin(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(),
                    {"--data", service_->data_dir().string(), "--password-iterations", "2000"});
        return RunService(args, input);
    }
    // Binary mode keeps the bytes as given, which the damaged files need. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is used.
    static fs::path Write(const std::string& name, const std::string& bytes) {
        fs::path path = service_->scratch_dir() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::vector<std::string> LibraryFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(service_->data_dir() / "library"))
            names.push_back(e.path().filename().string());
        // directory_iterator promises no order; sorting lets two listings be compared with ==.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Signs in as demo from a fixed machine and fetches the shelf anew, so a call sees the library
    // as it is now. `device` is left holding the ids that later requests need.
    static std::vector<ShelfBook> DemoShelf(Device* device) {
        *device = {"00-1A-2B-3C-4D-5E", ""};
        Outcome o = LibraryClient(port()).Regist(*device, "demo", "demo1234");
        // A successful sign-in delivers five items, the user id first; otherwise userid stays
        // empty.
        if (o.items.size() == 5) device->userid = o.items[0];
        return LibraryClient(port()).Shelf(*device).shelf;
    }
    // The book file as the program downloads it, decoded by the library.
    static std::unique_ptr<BookFile> Download(const Device& device, uint32_t book) {
        // Posts directly rather than through LibraryClient::Book, whose handler keeps the page
        // count and cover but not the file itself.
        RawReply r =
            Post(port(), "/client/book",
                 "deviceid=" + HexText(device.deviceid) + "&userid=" + HexText(device.userid) +
                     "&version=" + HexText("111") + "&bookid=" + HexText(std::to_string(book)) +
                     "&location=" + HexText("0"));
        // The reply is a three-digit status followed by the payload: after "305" the book file
        // starts at position 3. Another status gives null, which the callers assert on.
        if (r.body.rfind("305", 0) != 0) return nullptr;
        return BookFile::OpenBytes(r.body.substr(3));
    }

    static ServiceProcess* service_;
};

ServiceProcess* LibraryAdminTest::service_ = nullptr;

// The pointer refers into `shelf` and dangles once that vector is assigned again, so copy what is
// needed before refetching. The first of several equal titles wins; null when there is none.
const ShelfBook* FindTitle(const std::vector<ShelfBook>& shelf, const std::string& title) {
    for (const auto& b : shelf)
        if (b.title == title) return &b;
    return nullptr;
}

TEST_F(LibraryAdminTest, AddedEpubAndMarkdownReachTheShelfAndDecodeWithTheirChapters) {
    // Three headings make the three chapters expected below; the "##" one in the middle comes out
    // at depth 1.
    fs::path notes = Write("notes.md",
                           "# 春天的笔记\n\n第一段文字，关于春天。\n\n## Second chapter\n\n"
                           "Some *text* here.\n\n# 第三章\n\nThe end.\n");
    CommandResult added = Admin({"--add-book", kAlice, notes.string(), "--shelf", "demo",
                                 "--category", "Essays", "--kind", "2"});
    ASSERT_EQ(added.status, 0) << added.output;
    EXPECT_THAT(added.output, HasSubstr("[1/2] " + kAlice + ": book "));
    EXPECT_THAT(added.output, HasSubstr("[2/2] " + notes.string() + ": book "));

    Device device;
    auto shelf = DemoShelf(&device);
    const ShelfBook* alice = FindTitle(shelf, "Alice's Adventures in Wonderland");
    const ShelfBook* spring = FindTitle(shelf, "春天的笔记");
    // Fatal when either title is missing, because the lines below dereference both pointers.
    ASSERT_TRUE(alice && spring) << added.output;
    EXPECT_EQ(alice->author, "Lewis Carroll");
    EXPECT_EQ(alice->kind, 2);
    EXPECT_EQ(spring->category, "Essays");

    auto alice_book = Download(device, alice->bookid);
    ASSERT_TRUE(alice_book);
    EXPECT_EQ(alice_book->PageCount(), alice->pages);
    bool rabbit_hole = false;
    for (const auto& c : alice_book->Chapters())
        rabbit_hole |= c.title.find("Down The Rabbit-Hole") != std::string::npos;
    EXPECT_TRUE(rabbit_hole);

    auto spring_book = Download(device, spring->bookid);
    ASSERT_TRUE(spring_book);
    auto chapters = spring_book->Chapters();
    // Fatal on a wrong count, since the indexing below could run past the end.
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[0].title, "春天的笔记");
    EXPECT_EQ(chapters[1].title, "Second chapter");
    EXPECT_EQ(chapters[1].depth, 1);
    EXPECT_EQ(chapters[2].title, "第三章");

    // A title given on the command line wins; the file name stands in when there is none.
    fs::path plain = Write("diary.txt", "Dear diary,\n\ntoday nothing happened.\n");
    // No --category is given; the listing at the end shows that the book then lands in Literature.
    CommandResult titled = Admin({"--add-book", plain.string(), "--title", "我的日记", "--author",
                                  "Anna", "--shelf", "demo"});
    ASSERT_EQ(titled.status, 0) << titled.output;
    // This replaces the entries behind `alice` and `spring`, which must not be used from here on.
    shelf = DemoShelf(&device);
    const ShelfBook* diary = FindTitle(shelf, "我的日记");
    ASSERT_TRUE(diary);
    EXPECT_EQ(diary->author, "Anna");
    EXPECT_THAT(Admin({"--list-books"}).output, HasSubstr("我的日记 / Anna / Literature / demo"));
}

TEST_F(LibraryAdminTest, DamagedFilesAreRefusedAndLeaveNothingBehind) {
    std::ifstream in(kAlice, std::ios::binary);
    std::string epub((std::istreambuf_iterator<char>(in)), {});
    // A ZIP archive keeps its central directory at the end, so the first half has lost the index
    // to its entries.
    fs::path cut = Write("cut.epub", epub.substr(0, epub.size() / 2));
    fs::path not_zip = Write("text.epub", "this is not an EPUB");
    fs::path bad_book = Write("bad.tomelo", std::string(200, '\x7f'));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but a newline follows, so the text is
    // invalid.
    fs::path latin1 = Write("latin1.txt", "caf\xe9\n");
    fs::path good = Write("good.md", "# Good\n\nFine.\n");
    // Read before the failing run, since other tests may already have added books.
    const auto files_before = LibraryFiles();
    const auto list_before = Admin({"--list-books"}).output;

    CommandResult r =
        Admin({"--add-book", cut.string(), not_zip.string(), bad_book.string(), latin1.string(),
               (service_->scratch_dir() / "missing.md").string(), "--shelf", "demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, HasSubstr("[1/5] " + cut.string() + ": skipped: "));
    EXPECT_THAT(r.output, HasSubstr("not a readable EPUB"));
    EXPECT_THAT(r.output, HasSubstr("not a book file"));
    EXPECT_THAT(r.output, HasSubstr("is not UTF-8 text"));
    EXPECT_THAT(r.output, HasSubstr("5 of 5 files were not added"));
    // The folder would show a copied file left behind, the listing a stored record; both must be
    // unchanged.
    EXPECT_EQ(LibraryFiles(), files_before);
    EXPECT_EQ(Admin({"--list-books"}).output, list_before);

    // A bad file among good ones: the good one is added, the run still reports the failure.
    r = Admin({"--add-book", cut.string(), good.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, HasSubstr("1 of 2 files were not added"));
    // One more file than before: the good one went in although the cut one ahead of it failed.
    EXPECT_EQ(LibraryFiles().size(), files_before.size() + 1);

    // Unknown shelves and categories stop the run before anything is stored.
    EXPECT_EQ(Admin({"--add-book", good.string(), "--shelf", "nobody"}).status, 1);
    EXPECT_EQ(Admin({"--add-book", good.string(), "--category", "No Such"}).status, 1);
    // Still the count from the previous run, so neither refused command left a file.
    EXPECT_EQ(LibraryFiles().size(), files_before.size() + 1);
}

TEST_F(LibraryAdminTest, MarkdownPicturesComeOnlyFromTheDocumentsFolder) {
    // A picture beside the document and one in a folder below it are read; a path out of the
    // folder, an absolute one, a link and a pipe are refused with the reason, and the file is
    // skipped before anything of it is stored.
    fs::path folder = service_->scratch_dir() / "pictures";
    fs::create_directories(folder / "sub");
    const std::string png = Canvas(8, 8, 0x3366CC).Png();
    std::ofstream(folder / "beside.png", std::ios::binary) << png;
    std::ofstream(folder / "sub" / "below.png", std::ios::binary) << png;
    std::ofstream(service_->scratch_dir() / "outside.png", std::ios::binary) << png;
    fs::create_symlink(folder / "beside.png", folder / "link.png");
    fs::create_symlink(folder / "sub", folder / "linked-folder");
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    auto document = [&](const std::string& name, const std::string& picture) {
        fs::path path = folder / name;
        std::ofstream(path) << "# " << name << "\n\nText.\n\n![p](" << picture << ")\n";
        return path;
    };
    fs::path good = document("good.md", "beside.png");
    fs::path below = document("below.md", "./sub/below.png");
    CommandResult added = Admin({"--add-book", good.string(), below.string(), "--shelf", "demo"});
    ASSERT_EQ(added.status, 0) << added.output;
    Device device;
    auto shelf = DemoShelf(&device);
    for (const char* title : {"good.md", "below.md"}) {
        const ShelfBook* book = FindTitle(shelf, title);
        ASSERT_TRUE(book) << title;
        auto file = Download(device, book->bookid);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Image(0), png) << title;
    }

    struct Case {
        const char* picture;
        const char* reason;
    } refused[] = {
        {"../outside.png", "through \"..\""},  {"sub/../../outside.png", "through \"..\""},
        {"/etc/passwd", "an absolute path"},   {"link.png", "a link"},
        {"linked-folder/below.png", "a link"}, {"pipe.png", "not a regular file"},
        {"missing.png", "no such file"},
    };
    const auto files_before = LibraryFiles();
    for (const Case& c : refused) {
        fs::path path = document("refused.md", c.picture);
        CommandResult r = Admin({"--add-book", path.string()});
        EXPECT_EQ(r.status, 1) << c.picture << ": " << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("the picture ") + c.picture + " is not read"))
            << c.picture;
        EXPECT_THAT(r.output, HasSubstr(c.reason)) << c.picture;
    }
    EXPECT_EQ(LibraryFiles(), files_before);
}

TEST_F(LibraryAdminTest, RemovedBookLeavesEveryShelfAndTheLibrary) {
    fs::path doomed = Write("doomed.md", "# Doomed\n\nGone soon.\n");
    ASSERT_EQ(Admin({"--add-book", doomed.string(), "--shelf", "demo"}).status, 0);
    Device device;
    auto shelf = DemoShelf(&device);
    const ShelfBook* book = FindTitle(shelf, "Doomed");
    ASSERT_TRUE(book);
    // Copied now, because refetching the shelf below invalidates `book`.
    const uint32_t id = book->bookid;
    // Counted after the add, so the removal must leave one file fewer.
    const auto files = LibraryFiles();
    ASSERT_EQ(Admin({"--remove-book", std::to_string(id)}).status, 0);
    shelf = DemoShelf(&device);
    EXPECT_FALSE(FindTitle(shelf, "Doomed"));
    EXPECT_EQ(LibraryFiles().size(), files.size() - 1);
    // The running service must stop serving the book too: a signed-in client asking by id gets
    // status 110, the online reader a 404.
    EXPECT_EQ(LibraryClient(port()).Book(device, std::to_string(id), "0").status, 110);
    EXPECT_EQ(Get(port(), "/reader/online.html?bookid=" + std::to_string(id)).status, 404);
    CommandResult again = Admin({"--remove-book", std::to_string(id)});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.output, HasSubstr("no book"));
}

TEST_F(LibraryAdminTest, AddedAccountSignsIn) {
    // The newline ends the password line and is not part of the password: the sign-in below uses
    // "knitting42" alone.
    ASSERT_EQ(Admin({"--add-account", "grandma", "--display-name", "奶奶"}, "knitting42\n").status,
              0);
    Outcome o = LibraryClient(port()).Regist({"00-00-00-00-0A-01", ""}, "grandma", "knitting42");
    EXPECT_EQ(o.callback, "succeeded");
    ASSERT_EQ(o.items.size(), 5u);
    EXPECT_EQ(o.items[3], "奶奶");
    EXPECT_EQ(Admin({"--add-account", "grandma"}, "another1\n").status, 1);   // exists
    EXPECT_EQ(Admin({"--add-account", "bad name"}, "another1\n").status, 1);  // name rules
    EXPECT_EQ(Admin({"--add-account", "shorty"}, "abc\n").status, 1);         // too short
}

TEST_F(LibraryAdminTest, OnlineReaderShowsTheColoursTheProgramShows) {
    // Style 1's colour is stored as the bytes 00 00 FF: a Windows colour value, red.
    writer::Book book;
    // The low byte of a Windows colour value is red, so 0x0000FF must become #ff0000 in CSS. Size
    // 20 against the 12 of style 0 gives 20 / 12 = 1.67em, and the "ABCDEF+" prefix must be gone
    // from the font name.
    book.styles = {{12, 0x000000, false, "Times New Roman"}, {20, 0x0000FF, false, "ABCDEF+Arial"}};
    writer::Page page;
    page.segments.push_back({{writer::Fragment::Text(1, "Red heading")}});
    page.segments.push_back({{writer::Fragment::Text(0, "Body text.")}});
    book.pages.push_back(page);
    book.chapters.push_back({1, 0, "Only chapter"});
    writer::Bytes bytes = writer::WriteBook(book);
    fs::path file = Write("colours.tomelo", std::string(bytes.begin(), bytes.end()));
    CommandResult added = Admin({"--add-book", file.string(), "--title", "Colours"});
    ASSERT_EQ(added.status, 0) << added.output;
    // Takes the id from the command's output: skips the 7 characters of ": book " and keeps the
    // text up to the next space, so ": book 12 " would give "12".
    std::string id = added.output.substr(added.output.find(": book ") + 7);
    id = id.substr(0, id.find(' '));

    RawReply reader = Get(port(), "/reader/online.html?bookid=" + id);
    ASSERT_EQ(reader.status, 200);
    EXPECT_THAT(
        reader.body,
        HasSubstr(".paper .t1{font-family:\"Arial\",sans-serif;font-size:1.67em;color:#ff0000}"));
    EXPECT_THAT(reader.body, HasSubstr("<span class=\"t1\">"));
    RawReply xhtml = Get(port(), "/reader/page.xhtml?bookid=" + id + "&page=1");
    ASSERT_EQ(xhtml.status, 200);
    EXPECT_THAT(xhtml.body, HasSubstr("color:#ff0000;"));
    // Blue here would mean that the red and blue bytes were not swapped on the way to CSS.
    EXPECT_THAT(xhtml.body, Not(HasSubstr("color:#0000ff")));
}

TEST(UploadExpiry, UnpublishedUploadsAreRemovedAfterTheirLifetime) {
    // Needs a service of its own, since the lifetime is an option given at start.
    ServiceProcess service({"--upload-lifetime", "1"});
    // A file left behind by an interrupted upload: no row names it.
    fs::path stray = service.data_dir() / "uploads" / "0123456789abcdef0123456789abcdef.pdf";
    std::ofstream(stray) << "%PDF-1.4";
    // Backdated by an hour so that the file, though just written, is older than the lifetime.
    fs::last_write_time(stray, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string boundary = "b0undary";
    // A form with a single file part, closed by the boundary and "--". The reply's body is the
    // name of the stored file, which is how the test finds it.
    RawReply upload = Post(service.port(), "/swfupload.do",
                           "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"a.pdf\"\r\n\r\n%PDF-1.4\r\n--" +
                               boundary + "--",
                           "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(upload.status, 200);
    fs::path file = service.data_dir() / "uploads" / upload.body;
    EXPECT_TRUE(fs::exists(file));
    // Polls for at most 60 x 100 ms, six seconds, and stops early once both files are gone.
    // Running out of time only ends the loop; the checks below then fail.
    for (int i = 0; i < 60 && (fs::exists(file) || fs::exists(stray)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_THAT(service.Log(), HasSubstr("unpublished upload"));
}

}  // namespace
}  // namespace tomelo::service::test
