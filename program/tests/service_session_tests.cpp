// The account session against the running tomelo-service: sign-in, the machine slots and the
// device list, sign-out, the profile values and the protected cookie.
#include <gtest/gtest.h>

#include <regex>

#include "net_support_server.h"
#include "service/account.h"
#include "service/download.h"
#include "service/session.h"
#include "service_support.h"
#include "shell/text.h"

namespace {

using testsupport::RecordingMessages;
using testsupport::Service;
using testsupport::ServiceTestBed;

// Clearing the account id must not move the folder of the run. Book 5 still resolves to
// shelf\77\5.tomelo after the id is emptied, while the id text that goes with requests follows the
// change at once. Deriving the folder afresh from the current id would break this.
TEST(SessionValues, TheRunKeepsTheUserFolderOfItsAccount) {
    ServiceTestBed bed("http://127.0.0.1:1");
    bed.Session().SetUserId(L"77");
    bed.Session().LoadSessionValues();  // the start-up
    const std::wstring folder = bed.ProgramFolder() + L"shelf\\77\\";
    EXPECT_EQ(bed.Context().UserFolder(), folder);
    bed.Session().SetUserId(L"");  // what a sign-out writes
    EXPECT_EQ(bed.Context().UserFolder(), folder);
    EXPECT_EQ(PathsOfBook(bed.Context(), 5).book, folder + L"5.tomelo");
    EXPECT_EQ(bed.Context().UserIdText(), "") << "requests carry the empty id";
}

// The cookie gets a protected form in the profile, the name is stored as it is, and both come back
// through a second session object.
TEST(SessionValues, CookieIsStoredProtectedAndReadBack) {
    ServiceTestBed bed("http://127.0.0.1:1");
    AccountSession& session = bed.Session();
    const std::wstring cookie = L"0123456789abcdef0123456789abcdef0123456789abcdef";
    session.StoreSessionValue(AccountSession::Value::Cookie, cookie);
    session.StoreSessionValue(AccountSession::Value::Name, std::wstring(L"演示读者 Demo"));
    session.StoreSessionValue(AccountSession::Value::Header,
                              std::wstring(L"http://127.0.0.1:1/user/picture/x"));
    const std::wstring stored = bed.Profile(L"Cookie");
    // Searching backwards from position 0 can match at index 0 and nowhere else, so this is a
    // prefix test.
    EXPECT_EQ(stored.rfind(L"dpapi1:", 0), 0u) << "the cookie is kept protected";
    // The marker alone would not prove protection, so the stored text must not contain the cookie
    // either.
    EXPECT_EQ(stored.find(cookie), std::wstring::npos);
    EXPECT_EQ(bed.Profile(L"Name"), L"演示读者 Demo");
    EXPECT_EQ(session.SessionCookie(), WideToAnsi(cookie.c_str()));

    // A later run reads them back.
    AccountSession later(bed.App());
    // This session shares the profile of the first one but not its memory, so the values checked
    // below must come from storage.
    later.LoadSessionValues();
    EXPECT_EQ(later.SessionCookie(), WideToAnsi(cookie.c_str()));
    EXPECT_EQ(later.SessionDisplayName(), L"演示读者 Demo");
    EXPECT_EQ(later.SessionPicture(), L"http://127.0.0.1:1/user/picture/x");

    // An earlier version's plain value is still read; a damaged protected one gives nothing.
    bed.App().WriteProfileString(AccountSession::kSection, L"Cookie", L"plaincookie42");
    // A null value makes the session take the cookie from the profile again. That is how the entry
    // written behind its back becomes visible.
    later.StoreSessionValue(AccountSession::Value::Cookie, nullptr);
    EXPECT_EQ(later.SessionCookie(), "plaincookie42");
    // The samples are an even count of hex digits that holds no protected data, letters that are
    // not hex digits, and an odd count of digits. Each must give an empty cookie, neither the raw
    // text nor plaincookie42 left from the step before.
    for (const wchar_t* damaged : {L"dpapi1:00ff", L"dpapi1:xyz", L"dpapi1:abc"}) {
        bed.App().WriteProfileString(AccountSession::kSection, L"Cookie", damaged);
        later.StoreSessionValue(AccountSession::Value::Cookie, nullptr);
        EXPECT_EQ(later.SessionCookie(), "") << damaged;
    }
}

TEST(SessionValues, SignedInTestAndStatusTexts) {
    ServiceTestBed bed("http://127.0.0.1:1");
    AccountSession& session = bed.Session();
    // A new bed has no id in its profile, so both questions start as true, and setting an id turns
    // both to false.
    EXPECT_TRUE(session.NeedsSignIn());
    EXPECT_TRUE(session.FreshSignIn());
    ASSERT_TRUE(session.SetUserId(L"123456789"));
    EXPECT_FALSE(session.NeedsSignIn());
    EXPECT_FALSE(session.FreshSignIn());
    EXPECT_EQ(session.UserId(), L"123456789");
    // The folder follows a newly set id without a call of LoadSessionValues. Emptying the id is
    // what leaves it alone.
    EXPECT_EQ(bed.Context().UserFolder(), bed.ProgramFolder() + L"shelf\\123456789\\");

    // Status codes map to text numbers without a formula, so the pairs are spelled out. The list
    // is not complete: status 103, for instance, shows text 119 in SuccessStoresTheSession.
    const std::pair<int, int> table[] = {{101, 117}, {107, 123}, {108, 133}, {110, 141}, {201, 124},
                                         {204, 132}, {205, 134}, {208, 139}, {301, 128}, {304, 131},
                                         {305, 140}, {401, 127}, {402, 135}, {407, 145}};
    for (const auto& [code, number] : table) {
        EXPECT_EQ(StatusTextNumber(code), number) << code;
        EXPECT_EQ(StatusText(bed.Texts(), code), bed.Text(number)) << code;
        // If the language pack lacked a number, both sides of the comparison above could be empty
        // and still agree, so the text itself must exist.
        EXPECT_FALSE(StatusText(bed.Texts(), code).empty()) << code;
    }
    // Codes without a text give an empty one. The values include close neighbours of known codes,
    // such as 109 next to 108 and 110, to catch a lookup by range.
    for (int code : {0, 100, 109, 209, 300, 408, 999}) {
        EXPECT_EQ(StatusText(bed.Texts(), code), L"") << code;
    }

    const DeviceIdentity device = CurrentDeviceIdentity();
    EXPECT_EQ(device.devicetype, "PC");
    EXPECT_EQ(device.version, "111");
    EXPECT_TRUE(std::regex_match(device.resolution, std::regex("[0-9]+x[0-9]+")));
    // An empty device id is accepted. Otherwise it must be six pairs of upper-case hex digits
    // joined by hyphens, 17 characters in all.
    EXPECT_TRUE(device.deviceid.empty() ||
                std::regex_match(device.deviceid, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}")))
        << device.deviceid;
}

// Item 0 is not part of a row; the pairs start at item 1, machine first and system second. Here
// items 1 and 2 give the first row, items 3 and 4 a row with an empty system and so a trailing
// space, and the empty pair 5 and 6 gives none.
TEST(DeviceList, RowsTurnHashesBackAndSkipMissingPairs) {
    const std::vector<std::string> items = {
        "123", "00#1A#2B#3C#4D#5E", "Windows 7 PC", "0A#0B#0C#0D#0E#0F", "", "", ""};
    const std::vector<std::wstring> rows = DeviceListRows(items);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], L"00-1A-2B-3C-4D-5E Windows 7 PC");
    EXPECT_EQ(rows[1], L"0A-0B-0C-0D-0E-0F ");
    // The list ends after the machine, without its system text. The row is still made, with the
    // same trailing space as for an empty system.
    EXPECT_EQ(DeviceListRows({"123", "A#B"}), std::vector<std::wstring>{L"A-B "});
}

// The name is checked before the password, and text made of blanks or tabs counts as empty. Each
// refusal shows one message.
TEST(SignIn, EmptyTextsAreRefusedBeforeSending) {
    ServiceTestBed bed("http://127.0.0.1:1");
    SignInOutcome outcome = SignIn(bed.Context(), L"   \t ", L"secret");
    EXPECT_EQ(outcome.result, SignInResult::MissingName);
    outcome = SignIn(bed.Context(), L" name ", L"  ");
    EXPECT_EQ(outcome.result, SignInResult::MissingPassword);
    EXPECT_EQ(bed.Messages().Texts(), (std::vector<std::wstring>{bed.Text(182), bed.Text(183)}));
    EXPECT_EQ(bed.Messages().shown[0].owner, MessageOwner::SignInPage);
    EXPECT_EQ(bed.Messages().shown[0].buttons, std::vector<std::wstring>{bed.Text(34)});
}

// Nothing listens on the port, so all three operations fail after their questions. None of them
// may change the stored id.
TEST(SignIn, NoUsableReplyShowsItsTextAndChangesNothing) {
    ServiceTestBed bed("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    bed.Session().SetUserId(L"55");
    EXPECT_EQ(SignIn(bed.Context(), L"demo", L"demo1234").result, SignInResult::NoReply);
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::NoReply);  // asked, then no reply
    EXPECT_EQ(
        ReleaseMachine(bed.Context(), {"55", "0A-00-00-00-00-01", "x"}, L"0A-00-00-00-00-01 x"),
        ReleaseResult::NoReply);
    // The sign-in shows one text. The sign-out and the release each show their question first and
    // the failure second; the recorder has no answers queued and therefore presses button 1, which
    // agrees.
    EXPECT_EQ(bed.Messages().Texts(),
              (std::vector<std::wstring>{bed.Text(180), bed.Text(49), bed.Text(42),
                                         bed.Text(112) + L"0A-00-00-00-00-01 x" + bed.Text(113),
                                         bed.Text(114)}));
    EXPECT_EQ(bed.Session().UserId(), L"55");

    // A service answering with another HTTP status is no reply either.
    testsupport::ScriptedServer server("HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\n301");
    bed.Context().baseAddress = server.Url("");
    // Without this the five texts recorded above would still be in the list compared below.
    bed.Messages().shown.clear();
    EXPECT_EQ(SignIn(bed.Context(), L"demo", L"demo1234").result, SignInResult::NoReply);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(180)});
}

TEST(SignIn, ReplyNamingNoUsableAccountIsRefused) {
    // A user id names a folder: one that is not decimal digits is not taken.
    ServiceTestBed bed("");
    const std::string hexDots = "2e2e5c2e2e";  // "..\.."
    // The length is 4 for the status and its space, 10 for the hex digits and 4 for the trailing
    // spaces, 18 in all. Announcing more would make the reply count as cut short, which also gives
    // NoReply and would hide whether the id was checked.
    testsupport::ScriptedServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(4 + hexDots.size() + 4) +
        "\r\n\r\n301 " + hexDots + "    ");
    // The address is known once the server object exists, so the bed starts with an empty one.
    bed.Context().baseAddress = server.Url("");
    EXPECT_EQ(SignIn(bed.Context(), L"demo", L"demo1234").result, SignInResult::NoReply);
    EXPECT_EQ(bed.Session().UserId(), L"");
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(180)});
}

// The refused attempt comes first, while the id is still empty, to show that a refusal stores no
// account.
TEST(SignIn, SuccessStoresTheSession) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    const std::string name = testsupport::UniqueName("reader");
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, "读者 Reader", "secret-1"));

    SignInOutcome outcome =
        SignIn(bed.Context(), L" " + AnsiToWide(name.c_str()) + L" ", L"wrong-password");
    EXPECT_EQ(outcome.result, SignInResult::Refused);
    EXPECT_EQ(outcome.status, 103);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(119)});
    EXPECT_EQ(bed.Session().UserId(), L"");

    outcome = SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-1");
    ASSERT_EQ(outcome.result, SignInResult::SignedIn);
    EXPECT_EQ(outcome.status, 302);  // this machine took a free slot
    // Five items arrive. The checks below tie item 0 to the user id, item 2 to the cookie and item
    // 4 to the picture address in "Header".
    ASSERT_EQ(outcome.items.size(), 5u);
    EXPECT_EQ(bed.Session().UserId(), AnsiToWide(outcome.items[0].c_str()));
    EXPECT_EQ(bed.Profile(L"Name"), L"读者 Reader");
    EXPECT_EQ(bed.Profile(L"Header"), AnsiToWide(outcome.items[4].c_str()));
    EXPECT_EQ(bed.Session().SessionCookie(), outcome.items[2]);
    EXPECT_EQ(bed.Profile(L"Cookie").rfind(L"dpapi1:", 0), 0u);
    // The one message is that of the refused attempt; success is silent.
    EXPECT_EQ(bed.Messages().shown.size(), 1u);  // nothing more shown

    // Signing in again from the same machine: 301.
    outcome = SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-1");
    EXPECT_EQ(outcome.result, SignInResult::SignedIn);
    EXPECT_EQ(outcome.status, 301);
}

TEST(SignIn, FullAccountListsItsMachinesAndOneIsReleased) {
    REQUIRE_SERVICE();
    const std::string name = testsupport::UniqueName("full");
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, name, "secret-2"));
    const std::wstring wideName = AnsiToWide(name.c_str());

    // Three other machines take the three slots.
    const char* others[] = {"0B-00-00-00-00-01", "0B-00-00-00-00-02", "0B-00-00-00-00-03"};
    // Each bed plays one machine and is destroyed at the end of its turn. Its slot stays taken at
    // the service, because no sign-out is sent.
    for (const char* other : others) {
        ServiceTestBed machine(Service().url);
        machine.Context().device.deviceid = other;
        // This text comes back in the device list and is looked for in the first row below.
        machine.Context().device.os = "Microsoft Windows 7";
        ASSERT_EQ(SignIn(machine.Context(), wideName, L"secret-2").result, SignInResult::SignedIn);
    }

    ServiceTestBed bed(Service().url);
    // With an old id in place, the test can tell that a full account leaves it alone and that a
    // release clears it.
    bed.Session().SetUserId(L"987654321");  // a previous account of this machine
    SignInOutcome outcome = SignIn(bed.Context(), wideName, L"secret-2");
    ASSERT_EQ(outcome.result, SignInResult::NoFreeSlot);
    EXPECT_EQ(outcome.status, 401);
    // Seven items are item 0 and three pairs of machine and system.
    ASSERT_EQ(outcome.items.size(), 7u);
    // A full account is reported through the result and its items, without a message.
    EXPECT_TRUE(bed.Messages().shown.empty());
    const std::vector<std::wstring> rows = DeviceListRows(outcome.items);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].rfind(AnsiToWide(others[i]) + L" ", 0), 0u)
            << WideToUtf8(rows[i].c_str());
    }
    EXPECT_NE(rows[0].find(L"Microsoft Windows 7"), std::wstring::npos);

    // Declining sends nothing.
    bed.Messages().answers = {2};
    EXPECT_EQ(ReleaseMachine(bed.Context(), outcome.items, rows[1]), ReleaseResult::Declined);
    EXPECT_EQ(bed.Session().UserId(), L"987654321");

    // Releasing the second machine: its id goes out, this machine's "Id" is cleared.
    bed.Messages().shown.clear();
    EXPECT_EQ(ReleaseMachine(bed.Context(), outcome.items, rows[1]), ReleaseResult::Released);
    ASSERT_EQ(bed.Messages().shown.size(), 2u);
    EXPECT_EQ(bed.Messages().shown[0].text, bed.Text(112) + rows[1] + bed.Text(113));
    EXPECT_EQ(bed.Messages().shown[0].icon, kIconQuestion);
    EXPECT_EQ(bed.Messages().shown[0].owner, MessageOwner::DeviceList);
    EXPECT_EQ(bed.Messages().shown[1].text, bed.Text(131));
    EXPECT_EQ(bed.Messages().shown[1].icon, kIconDone);
    EXPECT_EQ(bed.Session().UserId(), L"");

    // The same machine again is no longer bound: a refusal with its text.
    bed.Messages().shown.clear();
    // The refusal leaves its text after the question, so the last message is the one to compare.
    EXPECT_EQ(ReleaseMachine(bed.Context(), outcome.items, rows[1]), ReleaseResult::Refused);
    EXPECT_EQ(bed.Messages().Texts().back(), bed.Text(132));

    // And now this machine signs in.
    outcome = SignIn(bed.Context(), wideName, L"secret-2");
    EXPECT_EQ(outcome.result, SignInResult::SignedIn);
    EXPECT_EQ(outcome.status, 302);
}

TEST(SignOut, AsksReleasesAndClearsTheId) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    // Not signed in: told so, nothing sent.
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::NotSignedIn);
    EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{bed.Text(48)});
    EXPECT_TRUE(bed.Session().FreshSignIn());

    const std::string name = testsupport::UniqueName("leaver");
    ASSERT_TRUE(testsupport::CreateAccount(Service().url, name, name, "secret-3"));
    ASSERT_EQ(SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-3").result,
              SignInResult::SignedIn);
    const std::wstring id = bed.Session().UserId();
    // The folder is noted while signed in, to be compared after the id is gone.
    const std::wstring folder = bed.Context().UserFolder();
    EXPECT_EQ(folder, bed.ProgramFolder() + L"shelf\\" + id + L"\\");

    // A question that could not be shown is not a yes.
    bed.Messages().answers = {0};
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::Declined);
    // Removing the first question leaves exactly one message for the size check below.
    bed.Messages().shown.clear();
    bed.Messages().answers = {2};
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::Declined);
    EXPECT_EQ(bed.Session().UserId(), id);
    ASSERT_EQ(bed.Messages().shown.size(), 1u);
    EXPECT_EQ(bed.Messages().shown[0].text, bed.Text(49));
    EXPECT_EQ(bed.Messages().shown[0].buttons,
              (std::vector<std::wstring>{bed.Text(34), bed.Text(39)}));

    bed.Messages().shown.clear();
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::SignedOut);
    // The success text carries five trailing spaces here. The release of a machine shows the same
    // text 131 without them, so the two must not be merged blindly.
    EXPECT_EQ(bed.Messages().Texts(),
              (std::vector<std::wstring>{bed.Text(49), bed.Text(131) + L"     "}));
    EXPECT_EQ(bed.Messages().shown[1].icon, kIconDone);
    EXPECT_EQ(bed.Session().UserId(), L"");
    EXPECT_TRUE(bed.Session().NeedsSignIn());
    EXPECT_EQ(bed.Context().UserFolder(), folder) << "the window keeps the shelf it opened";

    // With the id back but the machine released, the service refuses (204).
    bed.Session().SetUserId(id);
    bed.Messages().shown.clear();
    EXPECT_EQ(SignOut(bed.Context()), SignOutResult::Refused);
    EXPECT_EQ(bed.Messages().Texts().back(), bed.Text(132));
    // A refused sign-out keeps the id. Success is what clears it.
    EXPECT_EQ(bed.Session().UserId(), id);
}

}  // namespace
