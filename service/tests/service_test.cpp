// The service over real HTTP: every client request and its refusals decoded with tomelodll,
// the machine slots, resumed downloads, uploads, update packages, pages and robustness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "crypto.h"
#include "hex_query.h"
#include "library_client.h"
#include "server.h"
#include "service_process.h"
#include "store.h"
#include "update/update_statement.h"

namespace tomelo::service::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the HTTP tests against one real service process that the whole suite shares, so accounts,
// bound machines, password failures and published documents left by one test are still there for
// the next. Tests that fill slots or lock an account therefore register an account of their own,
// while the rest sign the demo account in and send requests through LibraryClient, which decodes
// replies, or through Post and Get, which show them raw. Client status codes such as 305 or 404
// travel inside the reply body and are separate from the HTTP status.
class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    // Stop() must come before the delete: the destructor also ends the process, but it hands back
    // no exit status to check.
    static void TearDownTestSuite() {
        // A clean stop on SIGTERM ends with status 0.
        EXPECT_EQ(service_->Stop(), 0);
        delete service_;
        service_ = nullptr;
    }
    int port() const { return service_->port(); }
    LibraryClient client() const { return LibraryClient(port()); }

    // Signs the demo account in from a machine and returns the device with its user id.
    Device SignInDemo(const std::string& deviceid = "00-1A-2B-3C-4D-5E") {
        Device device{deviceid, ""};
        Outcome o = client().Regist(device, "demo", "demo1234");
        // Checks the callback and not the status, because the default machine may still be bound
        // from an earlier test: the first sign-in gives 302, a later one 301, and both are fine
        // here.
        EXPECT_EQ(o.callback, "succeeded");
        // A successful sign-in carries five items with the user id first. After a refusal the id
        // stays empty, so the caller's next request fails as an expectation instead of reading
        // past the end of the items.
        if (o.items.size() == 5) device.userid = o.items[0];
        return device;
    }

    // A fresh account made through the registration page.
    static void CreateAccount(const std::string& name, const std::string& password) {
        RawReply r = Post(service_->port(), "/user/userregister.html",
                          "name=" + name + "&display=" + name + "&password=" + password);
        // ASSERT leaves this helper and not the calling test, which goes on and fails at its first
        // sign-in. The name and password are put into the form unescaped, so callers must pass
        // characters that need no percent-encoding.
        ASSERT_EQ(r.status, 200) << r.body;
    }

    // Returns the undecoded body of a download: three status digits, then the file's bytes from
    // the given location on. Callers strip or compare the "305" themselves. Every value goes out
    // as hex text, so version 111 is sent as 313131.
    static std::string BookBytes(const Device& device, int book, int64_t location) {
        RawReply r =
            Post(service_->port(), "/client/book",
                 "deviceid=" + HexText(device.deviceid) + "&userid=" + HexText(device.userid) +
                     "&version=" + HexText("111") + "&bookid=" + HexText(std::to_string(book)) +
                     "&location=" + HexText(std::to_string(location)));
        return r.body;
    }

    static ServiceProcess* service_;
};

ServiceProcess* ServiceTest::service_ = nullptr;

TEST_F(ServiceTest, SignInReturnsSessionFieldsAndPicture) {
    Device fresh{"0A-0B-0C-0D-0E-01", ""};
    Outcome first = client().Regist(fresh, "demo", "demo1234");
    ASSERT_EQ(first.callback, "succeeded");
    EXPECT_EQ(first.status, 302);  // this machine took a free slot
    ASSERT_EQ(first.items.size(), 5u);
    EXPECT_THAT(first.items[0], ::testing::MatchesRegex("[0-9]{9,10}"));
    EXPECT_EQ(first.items[1], "demo");
    EXPECT_EQ(first.items[2].size(), 48u);  // the cookie
    EXPECT_EQ(first.items[3], "演示读者 Demo");
    // An ASSERT, since the picture's path is cut out below by dropping as many characters as the
    // service's URL has; with any other prefix the request would go to a meaningless path.
    ASSERT_THAT(first.items[4], StartsWith(service_->url() + "/user/picture/"));

    Outcome again = client().Regist(fresh, "demo", "demo1234");
    EXPECT_EQ(again.status, 301);  // already bound
    EXPECT_EQ(again.items[0], first.items[0]);
    // The user id stays the same across sign-ins, but the cookie must differ, so a client cannot
    // keep using a stored cookie value as if it identified the account.
    EXPECT_NE(again.items[2], first.items[2]);  // a new cookie per sign-in

    RawReply picture = Get(port(), first.items[4].substr(service_->url().size()));
    EXPECT_EQ(picture.status, 200);
    EXPECT_THAT(picture.body, StartsWith("\x89PNG"));
    // Gives the machine's slot back. The demo account is shared by the suite and an account holds
    // three machines, so a binding left here would count against the later tests that sign demo
    // in.
    EXPECT_EQ(client().Logout(fresh.deviceid, first.items[0]).status, 304);
}

TEST_F(ServiceTest, SignInRefusals) {
    CreateAccount("locker", "secret-1");
    // Each row has one fault and is otherwise acceptable, so the expected status points at one
    // check: account name, password, version (too old, then not a number), device type, empty
    // device id. No row binds its machine, which is why they can share a device id.
    struct Case {
        const char* name;
        const char* password;
        const char* version;
        const char* devicetype;
        const char* deviceid;
        int status;
    } cases[] = {
        {"nobody", "demo1234", "111", "PC", "00-00-00-00-00-01", 102},
        {"demo", "wrong", "111", "PC", "00-00-00-00-00-01", 103},
        {"demo", "demo1234", "110", "PC", "00-00-00-00-00-01", 107},
        {"demo", "demo1234", "abc", "PC", "00-00-00-00-00-01", 107},
        {"demo", "demo1234", "111", "Phone", "00-00-00-00-00-01", 201},
        {"demo", "demo1234", "111", "PC", "", 106},
    };
    for (const Case& c : cases) {
        Outcome o = client().Regist({c.deviceid, ""}, c.name, c.password, c.version, c.devicetype);
        EXPECT_EQ(o.callback, "refused") << c.name << " " << c.password;
        EXPECT_EQ(o.status, c.status) << c.name << " " << c.password << " " << c.version;
    }
    // Five wrong passwords in a row lock the account, even against the right one.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client().Regist({"00-00-00-00-00-02", ""}, "locker", "bad").status, 103);
    // The fifth wrong password is still answered 103; the lock shows on the sixth attempt, where
    // even the right password gets 105. The account is registered for this test because locking
    // demo would break every later test that signs it in.
    EXPECT_EQ(client().Regist({"00-00-00-00-00-02", ""}, "locker", "secret-1").status, 105);
}

TEST_F(ServiceTest, MalformedQueriesAreRefusedWith101) {
    // Holds the two other fields in valid form, so each body below that uses it is wrong in a
    // single way. It begins with "&" because it is appended to the deviceid pair.
    const std::string ok_tail = "&userid=" + HexText("1") + "&version=" + HexText("111");
    const std::string bodies[] = {
        "",
        "deviceid=zz" + ok_tail,                         // not hex
        "deviceid=303" + ok_tail,                        // odd length
        "userid=31&version=313131",                      // key missing
        "deviceid=30&deviceid=30" + ok_tail,             // key repeated
        "deviceid=30" + ok_tail + "&extra=30",           // unknown key
        "deviceid=30" + ok_tail + "&",                   // empty pair
        "deviceid=0030" + ok_tail,                       // NUL byte inside
        "deviceid" + ok_tail,                            // no "="
        "deviceid=" + std::string(6000, 'a') + ok_tail,  // oversized query
    };
    for (const std::string& body : bodies) {
        RawReply r = Post(port(), "/client/bookshelf", body);
        // A malformed query is not an HTTP error: the reply is a normal 200 whose whole body is
        // the bare code 101.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "101") << body.substr(0, 60);
    }
    // The bodies above go to the bookshelf request alone; this loop shows with one unknown key
    // that the other client requests check their query as well.
    for (const char* path : {"/client/register", "/client/logout", "/client/book",
                             "/client/bookmark", "/client/booknote"}) {
        EXPECT_EQ(Post(port(), path, "x=1").body, "101") << path;
    }
}

// Fills an account's three slots, reads the bound machines from the refusal of a fourth, frees one
// and uses the slot. The device ids mix upper and lower case on purpose: they must come back
// exactly as sent, or the release would name a machine that is not bound.
TEST_F(ServiceTest, FourthMachineGetsTheBoundMachinesAndCanReleaseOne) {
    CreateAccount("slots", "slots-pass");
    const std::string machines[] = {"00-1A-2B-3C-4D-5E", "AA-BB-CC-DD-EE-FF", "0f-a0-9e-11-22-33"};
    std::string userid;
    for (const auto& m : machines) {
        Outcome o = client().Regist({m, ""}, "slots", "slots-pass");
        ASSERT_EQ(o.status, 302) << m;
        userid = o.items[0];
    }
    Outcome full = client().Regist({"12-34-56-78-9A-BC", ""}, "slots", "slots-pass");
    ASSERT_EQ(full.callback, "other");
    ASSERT_EQ(full.status, 401);
    // One user id and then two items for each of the three bound machines: 1 + 3 * 2 = 7. Row 0
    // uses items 1 and 2, row 1 items 3 and 4, row 2 items 5 and 6.
    ASSERT_EQ(full.items.size(), 7u);
    EXPECT_EQ(full.items[0], userid);
    // The program's device list: item i, a space, item i + 1, with '#' turned into '-'; the
    // device id is the row text up to its first space.
    for (int row = 0; row < 3; ++row) {
        std::string text = full.items[1 + 2 * row] + " " + full.items[2 + 2 * row];
        std::replace(text.begin(), text.end(), '#', '-');
        EXPECT_EQ(text.substr(0, text.find(' ')), machines[row]);
        EXPECT_THAT(text, HasSubstr("PC Microsoft Windows 7 1920x1080"));
    }
    // Release the second machine as the device list does, then the fourth signs in.
    std::string row = full.items[3];
    std::replace(row.begin(), row.end(), '#', '-');
    Outcome released = client().Logout(row, full.items[0]);
    EXPECT_EQ(released.callback, "succeeded");
    EXPECT_EQ(released.status, 304);
    EXPECT_EQ(client().Logout(row, full.items[0]).status, 204);  // no longer bound
    EXPECT_EQ(client().Logout(row, "1").status, 108);            // unknown user id
    EXPECT_EQ(client().Logout(row, "x").status, 108);
    // The machine that got 401 above now gets 302, so the release really freed a slot and the
    // earlier refusal left nothing behind that blocks this machine.
    EXPECT_EQ(client().Regist({"12-34-56-78-9A-BC", ""}, "slots", "slots-pass").status, 302);
    // The released machine no longer reaches the shelf.
    EXPECT_EQ(client().Shelf({row, userid}).status, 205);
}

TEST_F(ServiceTest, ShelfListsTheDemoBooks) {
    Device device = SignInDemo();
    Outcome shelf = client().Shelf(device);
    ASSERT_EQ(shelf.callback, "succeeded");
    EXPECT_EQ(shelf.status, 403);
    ASSERT_GE(shelf.shelf.size(), 8u);
    std::set<int> kinds;
    std::set<std::string> categories;
    bool chinese = false;
    for (const auto& b : shelf.shelf) {
        kinds.insert(b.kind);
        categories.insert(b.category);
        chinese |= b.title == "山中岁月";
        EXPECT_GT(b.pages, 0);
    }
    // Compares the whole set, so a missing kind and an unexpected one both fail. A demo book of a
    // new kind needs this line changed too.
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 4, 8}));
    EXPECT_GE(categories.size(), 4u);
    EXPECT_TRUE(chinese);

    // Two different refusals: a known user on a machine that is not bound gets 205, and a bound
    // machine with an unknown user id gets 108.
    EXPECT_EQ(client().Shelf({"99-99-99-99-99-99", device.userid}).status, 205);
    EXPECT_EQ(client().Shelf({device.deviceid, "123"}).status, 108);

    CreateAccount("empty", "empty-pass");
    Outcome o = client().Regist({"00-00-00-00-00-0E", ""}, "empty", "empty-pass");
    Outcome none = client().Shelf({"00-00-00-00-00-0E", o.items[0]});
    EXPECT_EQ(none.callback, "other");
    // An empty shelf is not a success with zero books: it comes through the "other" callback with
    // a code of its own, so a client must handle it apart from 403.
    EXPECT_EQ(none.status, 402);
}

TEST_F(ServiceTest, BookDownloadResumesToIdenticalBytes) {
    Device device = SignInDemo();
    Outcome whole = client().Book(device, "1", "0");
    ASSERT_EQ(whole.callback, "succeeded");
    EXPECT_EQ(whole.status, 305);
    EXPECT_GT(whole.page_count, 10);
    EXPECT_THAT(whole.cover, StartsWith("\x89PNG"));

    std::string full = BookBytes(device, 1, 0);
    ASSERT_THAT(full, StartsWith("305"));
    // Drops the status digits so that positions in the string equal file locations; the size and
    // the cuts below depend on this.
    full.erase(0, 3);
    std::ifstream stored;
    // Pieces from several offsets put together give the same file.
    const int64_t size = int64_t(full.size());
    // The cuts include both extremes: 1 leaves all but the first byte to fetch, and size - 1
    // leaves a single byte. For a cut of 1000, the first 1000 bytes of the whole file plus the
    // tail without its "305" must equal the file.
    for (int64_t cut : {int64_t(1), int64_t(1000), size / 2, size - 1}) {
        std::string tail = BookBytes(device, 1, cut);
        ASSERT_THAT(tail, StartsWith("305")) << cut;
        EXPECT_EQ(full.substr(0, size_t(cut)) + tail.substr(3), full) << cut;
    }
    // The locations continue where the cuts stop: size - 1 is the last one that yields data, and
    // size itself is already 207. A negative location is out of range (207), while one that is not
    // a number makes the query malformed (101).
    struct Case {
        const char* bookid;
        std::string location;
        int status;
    } cases[] = {
        {"1", std::to_string(size), 207},       // at the end
        {"1", std::to_string(size + 10), 207},  // past the end
        {"1", "-1", 207},                       // negative
        {"9", "0", 206},                        // in the library, not on this shelf
        {"99999", "0", 110},                    // no such book
        {"1", "12x", 101},                      // not a number
        {"", "0", 101},
    };
    for (const Case& c : cases) {
        Outcome o = client().Book(device, c.bookid, c.location);
        EXPECT_EQ(o.callback, c.status == 101 ? "refused" : "refused");
        EXPECT_EQ(o.status, c.status) << c.bookid << " @ " << c.location;
    }
    EXPECT_EQ(client().Book({"77-77-77-77-77-77", device.userid}, "1", "0").status, 205);
}

TEST_F(ServiceTest, BookmarksAndNotes) {
    Device device = SignInDemo();
    Outcome marks = client().Bookmarks(device, "1");
    ASSERT_EQ(marks.callback, "succeeded");
    EXPECT_EQ(marks.status, 405);
    ASSERT_EQ(marks.marks.size(), 2u);
    EXPECT_EQ(marks.marks[0].page, 1);
    EXPECT_EQ(marks.marks[0].text, "Opening");

    Outcome notes = client().Notes(device, "2");  // the Chinese essay collection
    ASSERT_EQ(notes.status, 407);
    ASSERT_EQ(notes.marks.size(), 2u);
    EXPECT_EQ(notes.marks[0].text, "这里的描写很细腻，值得再读。");

    // Book 3 has bookmarks but no notes, and book 4 has no bookmarks, so 404 and 406 here mean an
    // empty list for a valid book. They are client codes, not HTTP statuses.
    EXPECT_EQ(client().Bookmarks(device, "3").status, 405);
    EXPECT_EQ(client().Bookmarks(device, "4").status, 404);
    EXPECT_EQ(client().Notes(device, "3").status, 406);
    // Bookmarks and notes answer 110 both for a book that is not on the shelf and for one that
    // does not exist, whereas a download tells the two apart with 206 and 110.
    EXPECT_EQ(client().Bookmarks(device, "9").status, 110);  // not on the shelf
    EXPECT_EQ(client().Notes(device, "12345").status, 110);
    EXPECT_EQ(client().Notes({"55-55-55-55-55-55", device.userid}, "1").status, 205);
}

// Publishing takes two requests: the upload stores the file and answers with a temporary name,
// then the save request, authorised by the sign-in cookie, turns that name into a document. The
// test follows the name through refusals, success and a repeat, then reads the stored result
// directly.
TEST_F(ServiceTest, UploadThenPublish) {
    Device device{"00-00-00-00-00-AA", ""};
    Outcome signin = client().Regist(device, "demo", "demo1234");
    ASSERT_EQ(signin.items.size(), 5u);
    const std::string cookie = signin.items[2];
    const std::string boundary = "-----------------------8c64f47716481f0";
    // Builds a body with one part. In multipart data each delimiter is the boundary with "--" in
    // front, and the last one has "--" behind it too, so the boundary's own leading dashes are
    // extra and must match the header exactly.
    auto multipart = [&](const std::string& name, const std::string& filename) {
        return "--" + boundary +
               "\r\nContent-Type: application/octet-stream\r\n"
               "Content-Disposition: form-data; name=\"" +
               name + "\"; filename=\"" + filename + "\"\r\n\r\n%PDF-1.4 demo\r\n--" + boundary +
               "--";
    };
    const std::string type = "multipart/form-data; boundary=" + boundary;
    RawReply upload = Post(port(), "/swfupload.do", multipart("file", "a.pdf"), type);
    ASSERT_EQ(upload.status, 200);
    std::string temp = upload.body;
    EXPECT_THAT(temp, ::testing::MatchesRegex("[0-9a-f]{32}\\.pdf"));

    // Three separate refusals: a wrong field name is 400, a file type that is not accepted is 415,
    // and a body without a proper part is 400.
    EXPECT_EQ(Post(port(), "/swfupload.do", multipart("other", "a.pdf"), type).status, 400);
    EXPECT_EQ(Post(port(), "/swfupload.do", multipart("file", "a.exe"), type).status, 415);
    EXPECT_EQ(Post(port(), "/swfupload.do", "--" + boundary + "\r\ngarbage", type).status, 400);

    // The program sends every value percent-encoded (UTF-8 first); "+" stands for a space.
    const std::string name = "我的文档 A&B=C 100% 1+1";
    const std::string introduction = "line1\r\nline2\n第二行 & more=less";
    // Mixes both ways to write a space: FormEscape gives %20, while the author is sent as "Me+Too"
    // and must be stored as "Me Too". The two category fields stand next to each other and are
    // expected back later as one query text.
    const std::string form =
        "bookName=" + FormEscape(name) +
        "&shareStatus=0&bookCategoryId=1&level1category=11&tags=" + FormEscape("a&b") +
        "&introduction=" + FormEscape(introduction) +
        "&author=Me+Too&authorintroduction=&publishId=-1&publisher=" + FormEscape("出版社 & Co %") +
        "&tempFile=" + temp;
    // No cookie, a wrong cookie: refused.
    EXPECT_EQ(Post(port(), "/savebook.do", form).status, 403);
    EXPECT_EQ(Post(port(), "/savebook.do", form, "application/x-www-form-urlencoded",
                   "Cookie: __user=0123\r\n")
                  .status,
              403);
    // The extra headers are placed in the request as they stand, so the line carries its own line
    // ending.
    const std::string cookie_line = "Cookie: __user=" + cookie + "\r\n";
    // Bad escapes and bytes that are not UTF-8 are refused before anything is used up.
    for (const std::string bad : {"bookName=%ZZ&", "bookName=%E6%88&", "bookName=x&bookName=y&"}) {
        // The + 1 skips the "&" in front of shareStatus, because each bad prefix already ends with
        // one; a doubled "&" would be a second fault. The prefixes are an invalid escape, a
        // three-byte UTF-8 character cut after two bytes, and a repeated key.
        EXPECT_EQ(Post(port(), "/savebook.do", bad + form.substr(form.find("&shareStatus") + 1),
                       "application/x-www-form-urlencoded", cookie_line)
                      .status,
                  400)
            << bad;
    }
    // Uses the same temporary name as the refused requests above, so its success also proves that
    // they left the upload in place.
    RawReply saved =
        Post(port(), "/savebook.do", form, "application/x-www-form-urlencoded", cookie_line);
    EXPECT_EQ(saved.status, 302) << saved.body;
    EXPECT_THAT(saved.headers["location"], HasSubstr("/user/home.html/"));
    // The temporary file is used up: the same publication again (its reply was lost) is
    // answered as published and publishes nothing; for another account the name is unknown.
    RawReply again =
        Post(port(), "/savebook.do", form, "application/x-www-form-urlencoded", cookie_line);
    EXPECT_EQ(again.status, 302) << again.body;
    // The same location as the first time lets a client that lost the reply finish as if it had
    // received it.
    EXPECT_EQ(again.headers["location"], saved.headers["location"]);
    CreateAccount("republisher", "republisher-1");
    Outcome other_signin =
        client().Regist({"00-00-00-00-00-AB", ""}, "republisher", "republisher-1");
    ASSERT_EQ(other_signin.items.size(), 5u);
    EXPECT_EQ(Post(port(), "/savebook.do", form, "application/x-www-form-urlencoded",
                   "Cookie: __user=" + other_signin.items[2] + "\r\n")
                  .status,
              400);
    // An unknown category is refused.
    std::string other = Post(port(), "/swfupload.do", multipart("file", "a.docx"), type).body;
    // The refusal must leave the temporary file usable, because the next request publishes that
    // same file under a known category.
    EXPECT_EQ(Post(port(), "/savebook.do",
                   "bookName=X&shareStatus=1&bookCategoryId=999&tags=&introduction=&author="
                   "&authorintroduction=&publishId=-1&tempFile=" +
                       other,
                   "application/x-www-form-urlencoded", cookie_line)
                  .status,
              400);
    // An older client wrote the publisher straight after "publishId=-1".
    EXPECT_EQ(Post(port(), "/savebook.do",
                   "bookName=Old&shareStatus=1&bookCategoryId=1&tags=&introduction=&author="
                   "&authorintroduction=&publishId=-1Press&tempFile=" +
                       other,
                   "application/x-www-form-urlencoded", cookie_line)
                  .status,
              302);

    std::string error;
    // Opens the data folder directly while the service is still running, so the checks see what
    // was stored and not how a page shows it.
    auto store = Store::Open(service_->data_dir(), &error);
    ASSERT_TRUE(store) << error;
    auto documents = store->Documents(std::stoll(signin.items[0]));
    // Exactly two documents: the refused requests and the repeated publication added none. The
    // first one published comes first.
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_TRUE(store->Documents(std::stoll(other_signin.items[0])).empty());
    EXPECT_EQ(documents[0].name, name);
    EXPECT_EQ(documents[0].tags, "a&b");
    EXPECT_EQ(documents[0].introduction, introduction);
    EXPECT_EQ(documents[0].author, "Me Too");
    EXPECT_EQ(documents[0].publisher, "出版社 & Co %");
    EXPECT_EQ(documents[0].category_query, "bookCategoryId=1&level1category=11");
    // The values run opposite to what one might expect: shareStatus=0 was sent for this document
    // and makes it shared, and shareStatus=1 for the second one keeps it private.
    EXPECT_TRUE(documents[0].shared);
    EXPECT_EQ(documents[1].publisher, "Press");
    EXPECT_FALSE(documents[1].shared);

    const std::string home_path = saved.headers["location"].substr(service_->url().size());
    RawReply home = Get(port(), home_path, HomeSession(port(), home_path, "demo1234"));
    EXPECT_EQ(home.status, 200);
    EXPECT_THAT(home.body, HasSubstr("我的文档 A&amp;B=C 100% 1+1"));
}

// Reads the whole file in binary mode, so line endings and zero bytes survive. A file that cannot
// be opened gives an empty string and no error, which then fails in the caller's comparison.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The publisher's key lives outside the data folder, and the package is added by a second run of
// the program on the folder of the running service. The offer, the package and its statement are
// then fetched over HTTP and verified with the public key, as a client would do it.
TEST_F(ServiceTest, UpdatePackagesAreOfferedWithThePublishersStatementAsGiven) {
    // The service holds no key: whoever holds its host can sign nothing.
    for (const auto& entry : std::filesystem::directory_iterator(service_->data_dir()))
        EXPECT_EQ(entry.path().filename().string().find("key"), std::string::npos) << entry.path();
    auto check = [&] {
        RawReply reply = Get(port(), "/software/update?type=win32&version=111");
        EXPECT_EQ(reply.status, 200);
        // The program replaces the paragraph tags by spaces and reads two tokens.
        std::string text = reply.body;
        for (const char* tag : {"<p>", "</p>"}) {
            // Searches from the start after each replacement; the loop ends because the space put
            // in can never form a tag again.
            for (size_t at; (at = text.find(tag)) != std::string::npos;)
                text.replace(at, strlen(tag), " ");
        }
        // The widths in the format, 19 and 1023, are one less than the arrays, leaving room for
        // the terminating zero that sscanf writes.
        char version[20] = {}, address[1024] = {};
        EXPECT_EQ(sscanf(text.c_str(), " LastVersion:%19s  DownloadURL:%1023s", version, address),
                  2);
        return std::pair<std::string, std::string>(version, address);
    };
    EXPECT_EQ(check().first, "111") << "nothing offered: the client's own version";

    // The publisher's key and a package signed with it, beside the data folder.
    const std::filesystem::path keys = service_->scratch_dir() / "publisher";
    std::string error;
    ASSERT_TRUE(CreatePublisherKey(keys, &error)) << error;
    const std::filesystem::path package = service_->scratch_dir() / "tomelo112.rar";
    const std::string bytes = "Rar!\x1A\x07\x01\x00 a package of version 112";
    { std::ofstream(package, std::ios::binary) << bytes; }
    const std::vector<std::string> add = {"--data", service_->data_dir().string(), "--add-package",
                                          "112", package.string()};
    EXPECT_NE(RunService(add).status, 0) << "taken without a statement";
    update::Statement statement{"112", "tomelo112.rar", update::HexOf(Sha256(bytes))};
    // Writes the statement next to the package under the package's name plus ".statement",
    // replacing the one before. The stream is a temporary, so the file is closed and complete when
    // the lambda returns and the next program run can read it. If signing fails, the signature is
    // left empty.
    const auto sign = [&](const update::Statement& s) {
        auto signature =
            SignBytes(PublisherKeyPaths(keys).private_pem, update::StatementText(s), &error);
        std::ofstream(package.string() + ".statement", std::ios::binary)
            << update::StatementFile(s, signature.value_or(""));
    };
    // Each statement is properly signed but differs from the package in one field: version, file
    // name or hash. A valid signature alone is therefore not enough; the statement must describe
    // this very package and version.
    for (const update::Statement& other :
         {update::Statement{"113", statement.package, statement.sha256},
          update::Statement{"112", "tomelo113.rar", statement.sha256},
          update::Statement{"112", statement.package, std::string(64, '0')}}) {
        sign(other);
        EXPECT_NE(RunService(add).status, 0) << "taken with the statement of " << other.package
                                             << " " << other.version << " " << other.sha256;
    }
    // Must come after the loop, since it overwrites the last mismatching statement that the loop
    // left beside the package.
    sign(statement);
    CommandResult added = RunService(add);
    ASSERT_EQ(added.status, 0) << added.output;

    // The service has not been restarted since the package was added, so it has to notice the new
    // package while running.
    const auto [version, url] = check();
    EXPECT_EQ(version, "112");
    ASSERT_THAT(url, StartsWith(service_->url() + "/software/package/"));
    const std::string path = url.substr(service_->url().size());
    RawReply served = Get(port(), path);
    ASSERT_EQ(served.status, 200);
    EXPECT_THAT(served.head, HasSubstr("filename=\"tomelo112.rar\""));
    EXPECT_EQ(served.body, bytes);
    RawReply signedStatement = Get(port(), path + ".statement");
    ASSERT_EQ(signedStatement.status, 200);
    // The statement must be passed on byte for byte, because the signature covers its text and any
    // reformatting would make it fail at the client.
    EXPECT_EQ(signedStatement.body, FileBytes(package.string() + ".statement"));
    update::Statement read;
    std::string signedText, signature;
    ASSERT_TRUE(update::ParseStatement(signedStatement.body, read, signedText, signature));
    const std::string publicKey = FileBytes(PublisherKeyPaths(keys).public_der);
    EXPECT_TRUE(VerifySignature(publicKey, signedText, signature));
    EXPECT_EQ(read.version, "112");
    std::string tampered = signedText;
    // Replaces three characters by three, so the length and layout stay the same and the altered
    // version alone must break the signature.
    tampered.replace(tampered.find("112"), 3, "999");
    EXPECT_FALSE(VerifySignature(publicKey, tampered, signature));
    EXPECT_EQ(Get(port(), path + ".sig").status, 404) << "no detached signature was given";

    // A version the programs of 112 would never take is refused, and says why.
    for (const char* refused : {"112", "1000", "12"}) {
        // With 112 on offer, the same version and a lower one are refused, but so is 1000,
        // although it is the larger number. The accepted next version is 113.
        CommandResult result = RunService(
            {"--data", service_->data_dir().string(), "--check-package-version", refused});
        EXPECT_NE(result.status, 0) << refused;
        EXPECT_THAT(result.output, HasSubstr("112")) << refused;
    }
    EXPECT_EQ(
        RunService({"--data", service_->data_dir().string(), "--check-package-version", "113"})
            .status,
        0);

    // An unknown type is 404, while a request without its parameters is 400.
    EXPECT_EQ(Get(port(), "/software/update?type=mac&version=111").status, 404);
    EXPECT_EQ(Get(port(), "/software/update").status, 400);
    // Names that are not an offered package get 404, whether plain, with the statement suffix or
    // with an encoded slash (%2F); the database in the data folder must not be reachable under
    // this path.
    EXPECT_EQ(Get(port(), "/software/package/..%2Fservice.db").status, 404);
    EXPECT_EQ(Get(port(), "/software/package/service.db").status, 404);
    EXPECT_EQ(Get(port(), "/software/package/service.db.statement").status, 404);
}

TEST_F(ServiceTest, PagesAndOnlineReader) {
    for (const char* path :
         {"/", "/user/forgetpwd.html", "/user/userregister.html", "/help/zaduzereziz.html",
          "/reader/online.html?bookid=1", "/reader/online.html?bookid=2&page=3"}) {
        RawReply r = Get(port(), path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_THAT(r.headers["content-type"], HasSubstr("text/html")) << path;
    }
    Device device = SignInDemo();
    RawReply home = OwnHomePage(port(), device.userid, "demo1234");
    EXPECT_EQ(home.status, 200);
    EXPECT_THAT(home.body, HasSubstr("演示读者 Demo"));
    EXPECT_EQ(Get(port(), "/user/home.html/" + EncodeBase64("TomeloID1")).status, 404);

    RawReply reader = Get(port(), "/reader/online.html?bookid=1");
    EXPECT_THAT(reader.body, HasSubstr("Chapter 1.1"));  // a third-level contents entry
    RawReply page = Get(port(), "/reader/page.xhtml?bookid=1&page=2");
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("-//WAPFORUM//DTD XHTML Mobile 1.0//EN"));
    EXPECT_THAT(page.body, HasSubstr("<img src=\"/reader/image/1/1.png\"/>"));
    // Fetches the very address that page 2 refers to, so the link inside the page is known to lead
    // to an image.
    RawReply image = Get(port(), "/reader/image/1/1.png");
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.headers["content-type"], "image/png");
    EXPECT_EQ(Get(port(), "/reader/cover/1").status, 200);
    // An unknown book, a book id that is not a number, page 0, and a page or image past the end
    // are all answered 404; page numbers start at 1.
    for (const char* path :
         {"/reader/online.html?bookid=999", "/reader/online.html?bookid=1&page=0",
          "/reader/online.html?bookid=x", "/reader/page.xhtml?bookid=1&page=9999",
          "/reader/image/1/99.png", "/nowhere"}) {
        EXPECT_EQ(Get(port(), path).status, 404) << path;
    }
}

// Sends hand-written requests, among them ones no HTTP library would produce, because error
// replies may be built on another path than normal ones. Whatever is answered must announce its
// length and must not use chunked transfer.
TEST_F(ServiceTest, EveryReplyHasALengthAndNoChunks) {
    const std::string requests[] = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /reader/online.html?bookid=1 HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /client/register HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
        "POST /client/bookshelf HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n",
        "PUT /client/book HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
        "BREW /coffee HTTP/1.1\r\n\r\n",
        "garbage\r\n\r\n",
    };
    for (const std::string& request : requests) {
        RawReply r = RawExchange(port(), request);
        if (r.status == 0) continue;  // the connection was closed at once: no reply at all
        EXPECT_TRUE(r.headers.count("content-length")) << request;
        EXPECT_FALSE(r.headers.count("transfer-encoding")) << request;
        EXPECT_THAT(r.head, StartsWith("HTTP/1.1 ")) << request;
    }
    // A client that stops in the middle of its body does not hold up others.
    std::thread slow([this] {
        // Announces 100 bytes but sends 2, so the service is left waiting for the rest while the
        // main thread asks for a page.
        RawExchange(port(),
                    "POST /client/book HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab");
    });
    EXPECT_EQ(Get(port(), "/").status, 200);
    // Waits until the service has ended the unfinished exchange. The thread must be joined before
    // the test returns, since destroying a joinable std::thread ends the program.
    slow.join();
}

TEST_F(ServiceTest, ServesSeveralClientsAtOnce) {
    Device device = SignInDemo();
    const std::string reference = BookBytes(device, 2, 0);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and outlives them, as all threads are joined before the
        // test ends.
        threads.emplace_back([&, i] {
            LibraryClient c(port());
            for (int round = 0; round < 3; ++round) {
                // The reference still has its three status digits, so location n is at index 3 +
                // n: thread 2 asks for location 20 and compares with "305" plus the reference from
                // index 23.
                if (c.Shelf(device).status == 403 &&
                    BookBytes(device, 2, i * 10) == "305" + reference.substr(3 + size_t(i) * 10))
                    ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Eight threads with three rounds each give 24. The threads count successes instead of
    // asserting, so one number shows whether any round failed.
    EXPECT_EQ(good.load(), 24);
}

TEST(HexQuery, MachineListTextReadsBackExactlyThroughTheClientsDecoding) {
    // The client's reading of a 401 pair: a letter counts from 'a' or 'A'.
    auto client_byte = [](char first, char second) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        // A letter's value is its distance from A, not ten plus that: 'N' is 78, and (78 + 15) %
        // 16 = 13. The values 10 to 15 must therefore be written K to P. Ordinary hex would be
        // misread: '-' is 2D, D would count as 3, and the result would be 23, which is '#'.
        int high = digit(first) ? first - '0' : (first + 15) % 16;
        int low = digit(second)                      ? second - '0'
                  : (second >= 'a' && second <= 'f') ? second - 'a'
                                                     : second - 'A';
        return char((high * 16) | low);
    };
    std::string all;
    // Starts at 1 and leaves out the zero byte, which the service refuses inside a query value;
    // the other 255 byte values must all survive the round trip.
    for (int b = 1; b < 256; ++b) all += char(b);
    std::string hex = MachineListHexText(all), back;
    for (size_t i = 0; i < hex.size(); i += 2) back += client_byte(hex[i], hex[i + 1]);
    EXPECT_EQ(back, all);
    // Byte by byte: '0' is 30, twice, '-' is 2D and becomes 2N, '1' is 31 and 'A' is 41. A change
    // to the letters would break clients that decode as above.
    EXPECT_EQ(MachineListHexText("00-1A"), "30302N3141");
}

}  // namespace
}  // namespace tomelo::service::test
