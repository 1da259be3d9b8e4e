/*
 * Answers the requests of the client program: each handler decodes a hex query, checks it step by
 * step and returns a ClientReply at the first refusal. Sign-in goes through the lock, the password
 * and the machine slots, and leaves the machine bound to the account. The shelf, book and bookmark
 * handlers then rely on that binding through CheckSession. Logout releases it. A book is answered
 * with a file path and range instead of its bytes, while lists travel as a payload inside the
 * body.
 */
#include "client_protocol.h"

#include <charconv>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "crypto.h"
#include "hex_query.h"
#include "log.h"
#include "payload_writer.h"

namespace tomelo::service {
namespace {

// A decimal number of at most 18 digits with an optional leading minus sign.
std::optional<int64_t> Decimal(const std::string& text, bool allow_negative) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    // Where a minus is not allowed, start stays 0 and the digit loop refuses it. A lone "-" fails
    // the next test, having no digits.
    size_t start = (allow_negative && text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Length alone does not rule out overflow: 9999999999999999999 has 19 characters but exceeds
    // int64_t, and from_chars reports it through `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty body becomes the status digits, so a bare refusal needs only its status.
ClientReply Reply(int status, std::string body = {}) {
    ClientReply reply;
    reply.status = status;
    reply.body = body.empty() ? writer::StatusDigits(status) : std::move(body);
    return reply;
}

ClientReply PayloadReply(int status, const std::vector<uint8_t>& payload) {
    auto body = writer::StreamReplyBody(status, payload);
    return Reply(status, std::string(body.begin(), body.end()));
}

// A sign-in that the database could not store: logged with the reason, answered with the
// status that asks to try again later.
ClientReply CannotStore(const std::string& what) {
    LogLine(what + " not stored: " +
            (StorageFailure().empty() ? std::string("database error") : StorageFailure()) +
            "; answered " + std::to_string(kTryLater));
    return Reply(kTryLater);
}

// Compares as numbers, unlike text order, so "1000" satisfies a minimum of 999. A version that is
// not a plain number is refused.
bool VersionAccepted(const std::string& version, int64_t minimum) {
    auto number = Decimal(version, false);
    return number && *number >= minimum;
}

// Resolves the account and machine of a request that carries deviceid, userid and version.
// Returns the refusal, or 0 with the account filled.
int CheckSession(Store& store, const Settings& settings,
                 const std::map<std::string, std::string>& q, Account* account) {
    // The keys are read with at(), which throws when one is absent, so callers must have asked
    // ParseHexQuery for version, userid and deviceid.
    if (!VersionAccepted(q.at("version"), settings.min_client_version)) return kBadVersion;
    auto id = Decimal(q.at("userid"), false);
    auto found = id ? store.FindAccount(*id) : std::nullopt;
    if (!found) return kUnknownUserId;
    // The user id alone proves nothing; the device must still be bound to that account, so
    // requests stop working once Logout has released the machine.
    if (!store.IsBound(found->id, q.at("deviceid"))) return kDeviceNotBound;
    *account = std::move(*found);
    return 0;
}

}  // namespace

// The parts are joined as they stand, so public_url should not end in a slash.
std::string PictureUrl(const Settings& settings, const Account& account) {
    return settings.public_url + "/user/picture/" + account.picture_token;
}

// The order of the checks decides which status a client sees when several things are wrong. Each
// attempt is tied to the account and `source` together, so failures from one source are looked up
// separately from those of another.
ClientReply ClientProtocol::Register(std::string_view query, const std::string& source) {
    auto q = ParseHexQuery(
        query, {"deviceid", "username", "password", "resolution", "devicetype", "os", "version"});
    if (!q) return Reply(kBadQuery);
    if (!VersionAccepted(q->at("version"), settings_.min_client_version)) return Reply(kBadVersion);
    if (q->at("devicetype") != "PC") return Reply(kBadDeviceType);
    if (q->at("deviceid").empty()) return Reply(kNoDeviceId);
    auto account = store_.FindAccountByName(q->at("username"));
    if (!account) return Reply(kUnknownUser);
    if (account->disabled) return Reply(kAccountDisabled);
    // Read once, so that the lock test, the recorded failure and the machine's binding time all
    // use the same moment.
    int64_t now = NowSeconds();
    // Tested before the password, so even the right password is refused while the lock lasts.
    if (store_.SignInLockedUntil(account->id, source) > now) return Reply(kAccountLocked);
    // Drops any reason left from earlier work, so that what CannotStore logs belongs to this
    // sign-in.
    ClearStorageFailure();
    if (!store_.CheckPassword(*account, q->at("password"))) {
        // A wrong password that cannot be counted is not answered as one: guesses would go
        // uncounted while the disk is full.
        if (!store_.RecordSignInFailure(account->id, source, now, settings_.max_sign_in_failures,
                                        settings_.lock_seconds))
            return CannotStore("sign-in of " + account->name);
        return Reply(kWrongPassword);
    }
    // Reached only with the right password; earlier failures are forgotten even if no machine slot
    // turns out to be free below.
    if (!store_.ClearSignInFailures(account->id, source))
        return CannotStore("sign-in of " + account->name);

    Machine machine{q->at("deviceid"), q->at("devicetype"), q->at("os"), q->at("resolution"),
                    LocalTimeText(now)};
    std::string cookie = RandomToken(24);
    std::string userid = std::to_string(account->id);
    // The result separates a new binding, a database failure and a full set of slots; any other
    // value is answered as a sign-in on a machine already known.
    BindResult bound = store_.BindMachine(account->id, machine, cookie, settings_.machine_slots);
    if (bound == BindResult::Failed) return CannotStore("sign-in of " + account->name);
    if (bound == BindResult::NoFreeSlot) {
        // The user id, then one pair per bound machine: its device id and a description.
        std::string body = writer::StatusDigits(kNoFreeSlot);
        body += ' ';
        body += MachineListHexText(userid);
        auto machines = store_.Machines(account->id);
        // At most three machines are listed, whatever machine_slots allows. With two bound, the
        // status digits are followed by five hex texts: the user id and two pairs.
        for (size_t i = 0; i < machines.size() && i < 3; ++i) {
            const Machine& m = machines[i];
            std::string description =
                m.devicetype + " " + m.os + " " + m.resolution + " " + m.bound_at;
            body += ' ';
            body += MachineListHexText(m.deviceid);
            body += ' ';
            body += MachineListHexText(description);
        }
        return Reply(kNoFreeSlot, body);
    }
    int status = bound == BindResult::Bound ? kSignedInNewMachine : kSignedIn;
    return Reply(status, writer::RegistReplyBody(
                             status, {userid, account->name, cookie, account->display_name,
                                      PictureUrl(settings_, *account)}));
}

// Needs no version, so a client too old to sign in can still give up its slot.
ClientReply ClientProtocol::Logout(std::string_view query) {
    auto q = ParseHexQuery(query, {"deviceid", "userid"});
    if (!q) return Reply(kBadQuery);
    auto id = Decimal(q->at("userid"), false);
    auto account = id ? store_.FindAccount(*id) : std::nullopt;
    if (!account) return Reply(kUnknownUserId);
    // A release that does not succeed is answered as a machine that was not bound.
    if (!store_.ReleaseMachine(account->id, q->at("deviceid"))) return Reply(kMachineNotBound);
    return Reply(kReleased, writer::LogoutReplyBody(kReleased));
}

ClientReply ClientProtocol::Shelf(std::string_view query) {
    auto q = ParseHexQuery(query, {"deviceid", "userid", "version"});
    if (!q) return Reply(kBadQuery);
    Account account;
    if (int refusal = CheckSession(store_, settings_, *q, &account)) return Reply(refusal);
    auto books = store_.Shelf(account.id);
    // An empty shelf has its own status, so a payload always holds at least one book.
    if (books.empty()) return Reply(kEmptyShelf);
    std::vector<writer::ShelfItem> items;
    for (const auto& b : books) {
        // The page field has 16 bits; without the cap a book of 70000 pages would wrap to 4464
        // instead of showing 65535.
        items.push_back({uint32_t(b.id), uint16_t(b.pages > 65535 ? 65535 : b.pages),
                         uint8_t(b.kind), b.title, b.author, b.category});
    }
    return PayloadReply(kShelfFollows, writer::ShelfPayload(1, items));
}

ClientReply ClientProtocol::Book(std::string_view query) {
    auto q = ParseHexQuery(query, {"deviceid", "userid", "version", "bookid", "location"});
    if (!q) return Reply(kBadQuery);
    auto bookid = Decimal(q->at("bookid"), false);
    // A negative location is allowed to parse so that "-1" is answered with kBadLocation further
    // down, while "x" is answered with kBadQuery here.
    auto location = Decimal(q->at("location"), true);
    if (!bookid || !location) return Reply(kBadQuery);
    Account account;
    if (int refusal = CheckSession(store_, settings_, *q, &account)) return Reply(refusal);
    auto book = store_.FindBook(*bookid);
    if (!book) return Reply(kUnknownBook);
    // The book must be on this account's own shelf; being in the library is not enough.
    if (!store_.OnShelf(account.id, book->id)) return Reply(kNotOnShelf);
    std::filesystem::path file = store_.library_dir() / book->file;
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) return Reply(kBookUnavailable);
    // The negative test comes first because the cast would turn -1 into a huge number. A location
    // equal to the size is refused as well, so the length is at least 1 and an empty file is never
    // sent.
    if (*location < 0 || uint64_t(*location) >= size) return Reply(kBadLocation);
    ClientReply reply = Reply(kBookFollows);
    reply.book_file = file;
    reply.offset = *location;
    // Runs from the location to the end, which lets a client resume: with a size of 1000 and
    // location 400, the length is 600.
    reply.length = int64_t(size) - *location;
    return reply;
}

// Serves both bookmarks and notes; `kind` selects the marks and the matching pair of statuses.
ClientReply ClientProtocol::Bookmarks(std::string_view query, MarkKind kind) {
    auto q = ParseHexQuery(query, {"deviceid", "userid", "version", "bookid"});
    if (!q) return Reply(kBadQuery);
    auto bookid = Decimal(q->at("bookid"), false);
    if (!bookid) return Reply(kBadQuery);
    Account account;
    if (int refusal = CheckSession(store_, settings_, *q, &account)) return Reply(refusal);
    // Unlike Book, this gives one status for a book that does not exist and one that is not on the
    // shelf.
    if (!store_.FindBook(*bookid) || !store_.OnShelf(account.id, *bookid))
        return Reply(kUnknownBook);
    auto marks = store_.Marks(account.id, *bookid, kind);
    bool notes = kind == MarkKind::Note;
    if (marks.empty()) return Reply(notes ? kNoNotes : kNoBookmarks);
    std::vector<writer::MarkItem> items;
    // Pages are held to the 16-bit range of the field: -3 becomes 0 and 70000 becomes 65535.
    for (const auto& m : marks)
        items.push_back({uint16_t(m.page < 0 ? 0 : m.page > 65535 ? 65535 : m.page), m.text});
    return PayloadReply(notes ? kNotesFollow : kBookmarksFollow, writer::MarkPayload(1, items));
}

}  // namespace tomelo::service
