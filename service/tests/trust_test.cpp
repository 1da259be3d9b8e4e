// What the service trusts a request with: an upload is published only by its uploader, wrong
// passwords lock out only the address they came from, the account home page shows its private
// parts only to the account's own session, files of no book are cleaned up at start, and a full
// disk is told and logged instead of answered as a refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base64.h"
#include "library_client.h"
#include "service_process.h"
#include "store.h"

namespace tomelo::service::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBoundary = "-----------------------8c64f47716481f0";

// An upload as the program sends it, with the extra header lines given.
RawReply Upload(int port, const std::string& name, const std::string& bytes,
                const std::string& extra_headers = "") {
    return Post(port, "/swfupload.do",
                "--" + kBoundary +
                    "\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                    name + "\"\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--",
                "multipart/form-data; boundary=" + kBoundary, extra_headers);
}

int PublishAs(int port, const std::string& cookie, const std::string& temp,
              const std::string& title = "Mine", bool shared = false) {
    return Post(port, "/savebook.do",
                "bookName=" + FormEscape(title) + "&shareStatus=" + (shared ? "0" : "1") +
                    "&bookCategoryId=1&tags=&introduction=&author=&authorintroduction=&"
                    "publishId=-1&publisher=&tempFile=" +
                    temp,
                "application/x-www-form-urlencoded", "Cookie: __user=" + cookie + "\r\n")
        .status;
}

std::string HomePath(const std::string& userid) {
    return "/user/home.html/" + EncodeBase64("TomeloID" + userid);
}

class TrustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    static int port() { return service_->port(); }

    // A new account made on the registration page, signed in from a machine of its own: the
    // user id and the session cookie.
    static std::pair<std::string, std::string> NewAccount(const std::string& name,
                                                          const std::string& password) {
        RawReply made = Post(port(), "/user/userregister.html",
                             "name=" + name + "&display=" + name + "&password=" + password);
        EXPECT_EQ(made.status, 200) << made.body;
        Outcome o = LibraryClient(port()).Regist({"00-00-00-00-AA-01", ""}, name, password);
        EXPECT_EQ(o.items.size(), 5u) << name;
        if (o.items.size() != 5) return {};
        return {o.items[0], o.items[2]};
    }

    static ServiceProcess* service_;
};

ServiceProcess* TrustTest::service_ = nullptr;

TEST_F(TrustTest, AnUploadIsPublishedOnlyByItsUploader) {
    auto [anna, anna_cookie] = NewAccount("anna", "anna-pass");
    auto [ben, ben_cookie] = NewAccount("ben", "ben-pass");
    // Made in Anna's session: Ben's session cannot take it, hers can.
    RawReply hers =
        Upload(port(), "a.txt", "Anna's text.", "Cookie: __user=" + anna_cookie + "\r\n");
    ASSERT_EQ(hers.status, 200);
    EXPECT_EQ(PublishAs(port(), ben_cookie, hers.body), 400);
    EXPECT_EQ(PublishAs(port(), anna_cookie, hers.body), 302);
    // Made without a session (as the program sends its uploads): it goes with the address it
    // came from.
    std::string anonymous;
    {
        ScopedClientAddress elsewhere("127.0.0.2");
        RawReply r = Upload(port(), "a.txt", "Sent without a cookie.");
        ASSERT_EQ(r.status, 200);
        anonymous = r.body;
    }
    EXPECT_EQ(PublishAs(port(), ben_cookie, anonymous), 400);
    {
        ScopedClientAddress same("127.0.0.2");
        EXPECT_EQ(PublishAs(port(), ben_cookie, anonymous), 302);
    }
    // A cookie that names no session is refused at once.
    EXPECT_EQ(Upload(port(), "a.txt", "x", "Cookie: __user=00ff\r\n").status, 403);
}

TEST_F(TrustTest, WrongPasswordsLockOutOnlyTheAddressTheyCameFrom) {
    auto [carol, cookie] = NewAccount("carol", "carol-pass");
    {
        ScopedClientAddress stranger("127.0.0.3");
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(
                LibraryClient(port()).Regist({"00-00-00-00-AA-03", ""}, "carol", "guess").status,
                103);
        EXPECT_EQ(
            LibraryClient(port()).Regist({"00-00-00-00-AA-03", ""}, "carol", "carol-pass").status,
            105);
        // The account page's sign-in counts with them.
        RawReply page = Post(port(), HomePath(carol), "password=carol-pass");
        EXPECT_EQ(page.status, 403);
        EXPECT_THAT(page.body, HasSubstr("Too many wrong passwords from your address"));
    }
    // Carol herself, from her own address, is not locked out.
    EXPECT_EQ(LibraryClient(port()).Regist({"00-00-00-00-AA-01", ""}, "carol", "carol-pass").status,
              301);
    EXPECT_FALSE(HomeSession(port(), HomePath(carol), "carol-pass").empty());
}

TEST_F(TrustTest, TheHomePageShowsItsPrivatePartsOnlyToTheAccountsSession) {
    auto [dora, cookie] = NewAccount("dora", "dora-pass");
    auto [eve, eve_cookie] = NewAccount("eve", "eve-pass");
    for (auto [title, shared] : {std::pair{"Dora's shared notes", true}, {"Dora's diary", false}}) {
        RawReply r = Upload(port(), "a.md", std::string("# ") + title + "\n\nText.\n",
                            "Cookie: __user=" + cookie + "\r\n");
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(PublishAs(port(), cookie, r.body, title, shared), 302);
    }
    // Converted: both documents on her shelf.
    for (int i = 0; i < 300; ++i) {
        std::string error;
        auto store = Store::Open(service_->data_dir(), &error);
        auto documents = store->Documents(std::stoll(dora));
        if (documents.size() == 2 && documents[0].state == DocumentState::OnShelf &&
            documents[1].state == DocumentState::OnShelf)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string path = HomePath(dora);

    // A visitor (the address is no secret): the shared book, the shared document's state and
    // a sign-in form, nothing else.
    RawReply visitor = Get(port(), path);
    EXPECT_EQ(visitor.status, 200);
    EXPECT_THAT(visitor.body, HasSubstr("Dora&#39;s shared notes (shared): on your shelf"));
    EXPECT_THAT(visitor.body, HasSubstr("/reader/online.html?bookid="));
    EXPECT_THAT(visitor.body, HasSubstr("type=\"password\""));
    EXPECT_THAT(visitor.body, Not(HasSubstr("diary")));
    EXPECT_THAT(visitor.body, Not(HasSubstr("<h2>Shelf</h2>")));

    // A wrong password opens nothing and sets no cookie.
    RawReply wrong = Post(port(), path, "password=nope");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_FALSE(wrong.headers.count("set-cookie"));
    EXPECT_THAT(wrong.body, Not(HasSubstr("diary")));

    RawReply signed_in = Post(port(), path, "password=dora-pass");
    ASSERT_EQ(signed_in.status, 303);
    EXPECT_EQ(signed_in.headers["location"], path);
    const std::string set_cookie = signed_in.headers["set-cookie"];
    EXPECT_THAT(set_cookie, HasSubstr("HttpOnly"));
    EXPECT_THAT(set_cookie, HasSubstr("SameSite=Strict"));
    EXPECT_THAT(set_cookie, HasSubstr("Path=/user/home.html/"));
    const std::string session = "Cookie: " + set_cookie.substr(0, set_cookie.find(';')) + "\r\n";
    RawReply own = Get(port(), path, session);
    EXPECT_THAT(own.body, HasSubstr("Dora&#39;s diary"));
    EXPECT_THAT(own.body, HasSubstr("on your shelf"));
    EXPECT_THAT(own.body, HasSubstr("<h2>Shelf</h2>"));

    // Her session opens her page only; the program's own cookie opens none.
    EXPECT_THAT(Get(port(), HomePath(eve), session).body, Not(HasSubstr("<h2>Shelf</h2>")));
    EXPECT_THAT(Get(port(), path, "Cookie: __user=" + cookie + "\r\n").body,
                Not(HasSubstr("diary")));

    // Signing out ends the session for good.
    RawReply out = Post(port(), path, "signout=1", "application/x-www-form-urlencoded", session);
    EXPECT_EQ(out.status, 303);
    EXPECT_THAT(out.headers["set-cookie"], HasSubstr("Max-Age=0"));
    EXPECT_THAT(Get(port(), path, session).body, Not(HasSubstr("diary")));
}

TEST(LibraryCleanup, TheStartRemovesLibraryFilesThatNoBookNames) {
    // What a kill during an add leaves: a book file written, its row never stored.
    ServiceProcess service;
    ASSERT_EQ(service.Stop(), 0);
    const fs::path library = service.data_dir() / "library";
    std::vector<std::string> named;
    for (const auto& e : fs::directory_iterator(library)) named.push_back(e.path().string());
    ASSERT_FALSE(named.empty());
    const fs::path left = library / "0123456789abcdef.tomelo";
    const fs::path fresh = library / "fedcba9876543210.tomelo";
    std::ofstream(left) << "half a book";
    std::ofstream(fresh) << "being added right now";
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (const auto& file : named)
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));

    ASSERT_TRUE(service.Restart());
    for (int i = 0; i < 50 && fs::exists(left); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(left));
    // A file just written may be an add under way: it waits for a later sweep.
    EXPECT_TRUE(fs::exists(fresh));
    for (const auto& file : named) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_THAT(service.Log(), HasSubstr("removed 1 library file(s) of no book"));
}

TEST(FullDisk, TheServiceSaysItCannotStoreAndLogsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "a small disk of its own needs root (tmpfs)";
    ServiceProcess service;
    ASSERT_EQ(service.Stop(), 0);
    // The data folder moves onto a disk of 2 MB.
    const fs::path data = service.data_dir(), aside = service.scratch_dir() / "data-aside";
    fs::rename(data, aside);
    fs::create_directory(data);
    if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{data};
    fs::copy(aside, data, fs::copy_options::recursive);
    ASSERT_TRUE(service.Restart());
    Device bound{"00-1A-2B-3C-4D-5E", ""};
    ASSERT_EQ(LibraryClient(service.port()).Regist(bound, "demo", "demo1234").status, 302);

    // Filled up to the last byte.
    {
        std::ofstream filler(data / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    RawReply page = Post(service.port(), "/user/userregister.html",
                         "name=newcomer&display=New&password=newcomer-pass");
    EXPECT_EQ(page.status, 503);
    EXPECT_THAT(page.body, HasSubstr("try again later"));
    EXPECT_THAT(page.body, Not(HasSubstr("That name is taken")));
    // A sign-in from a new machine and from a bound one: "try again later", not "malformed".
    Outcome fresh =
        LibraryClient(service.port()).Regist({"00-00-00-00-FF-01", ""}, "demo", "demo1234");
    EXPECT_EQ(fresh.callback, "refused");
    EXPECT_EQ(fresh.status, 203);
    EXPECT_EQ(LibraryClient(service.port()).Regist(bound, "demo", "demo1234").status, 203);
    EXPECT_EQ(LibraryClient(service.port()).Regist(bound, "demo", "wrong").status, 203);
    EXPECT_EQ(Upload(service.port(), "a.txt", std::string(64 << 10, 'u')).status, 503);
    const std::string log = service.Log();
    EXPECT_THAT(log, HasSubstr("account newcomer not stored: database or disk is full"));
    EXPECT_THAT(log,
                HasSubstr("sign-in of demo not stored: database or disk is full; answered 203"));

    // Room again: everything works as before.
    fs::remove(data / "filler");
    EXPECT_EQ(Post(service.port(), "/user/userregister.html",
                   "name=newcomer&display=New&password=newcomer-pass")
                  .status,
              200);
    EXPECT_EQ(LibraryClient(service.port()).Regist(bound, "demo", "demo1234").status, 301);
    ASSERT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace tomelo::service::test
