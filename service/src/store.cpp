/*
 * Keeps accounts, bound machines, books, shelves, marks, uploads, documents and packages in one
 * SQLite database below the data directory. Open creates the folders, applies the schema and then
 * migrates it, so callers receive a store whose tables are up to date. Methods that touch the
 * database after that hold mutex_ for their whole run, which makes a check followed by a write one
 * step for other threads and ties Changes() and LastInsertId() to the caller's own statement.
 * InTransaction, InsertBook, ReadAccount and ReadBook do not lock and expect the caller to hold
 * the mutex. Machine cookies and web session tokens are stored as SHA-256 hashes, so lookups hash
 * the presented value first.
 */
#include "store.h"

#include <algorithm>
#include <ctime>
#include <tuple>

#include "crypto.h"

namespace tomelo::service {
namespace {

constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL,
  salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL,
  picture BLOB, picture_type TEXT, picture_token TEXT NOT NULL UNIQUE,
  disabled INTEGER NOT NULL DEFAULT 0, failed_sign_ins INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS machines (
  account_id INTEGER NOT NULL REFERENCES accounts(id), deviceid TEXT NOT NULL,
  devicetype TEXT NOT NULL, os TEXT NOT NULL, resolution TEXT NOT NULL, bound_at TEXT NOT NULL,
  cookie_hash BLOB NOT NULL UNIQUE, seq INTEGER NOT NULL,
  PRIMARY KEY (account_id, deviceid));
CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,
  seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS books (
  id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, pages INTEGER NOT NULL, title TEXT NOT NULL,
  author TEXT NOT NULL, category_id INTEGER NOT NULL, file TEXT NOT NULL,
  public INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS shelves (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  book_id INTEGER NOT NULL REFERENCES books(id), seq INTEGER NOT NULL,
  PRIMARY KEY (account_id, book_id));
CREATE TABLE IF NOT EXISTS marks (
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  book_id INTEGER NOT NULL REFERENCES books(id), kind INTEGER NOT NULL, page INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  token TEXT PRIMARY KEY, size INTEGER NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sign_in_failures (
  account_id INTEGER NOT NULL REFERENCES accounts(id), source TEXT NOT NULL,
  failures INTEGER NOT NULL, locked_until INTEGER NOT NULL,
  PRIMARY KEY (account_id, source));
CREATE TABLE IF NOT EXISTS web_sessions (
  token_hash BLOB PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS documents (
  id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL, category_query TEXT NOT NULL, tags TEXT NOT NULL,
  introduction TEXT NOT NULL, author TEXT NOT NULL, author_introduction TEXT NOT NULL,
  publisher TEXT NOT NULL, temp_file TEXT NOT NULL, shared INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS packages (version TEXT PRIMARY KEY, file TEXT NOT NULL UNIQUE);
)sql";

// ReadAccount reads these columns by position, so both must change together. The text stops before
// WHERE and callers append their condition. The picture is left out, so that looking up an account
// does not load its image.
constexpr const char* kAccountColumns =
    "SELECT id, name, display_name, salt, hash, iterations, picture_token, disabled, "
    "failed_sign_ins, locked_until FROM accounts ";

// ReadBook depends on this column order. The LEFT JOIN keeps a book whose category does not exist,
// with an empty category name, where a plain join would hide it. Callers append joins and
// conditions using the aliases b and c.
constexpr const char* kBookColumns =
    "SELECT b.id, b.kind, b.pages, b.title, b.author, b.category_id, "
    "COALESCE(c.name, ''), b.file, b.public FROM books b "
    "LEFT JOIN categories c ON c.id = b.category_id ";

}  // namespace

int64_t NowSeconds() {
    return int64_t(std::time(nullptr));
}

// Uses the time zone of the server process, and the text carries no zone. localtime_r fills the
// caller's own struct, so request threads do not share a buffer as they would with localtime.
std::string LocalTimeText(int64_t seconds) {
    std::time_t t = std::time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::unique_ptr<Store> Store::Open(const std::filesystem::path& data_dir, std::string* error) {
    std::error_code ec;
    for (const char* sub : {"library", "uploads", "packages"}) {
        // A folder that already exists is not an error here, so ec is set only when the folder
        // really cannot be made.
        std::filesystem::create_directories(data_dir / sub, ec);
        if (ec) {
            *error = "cannot create " + (data_dir / sub).string() + ": " + ec.message();
            return nullptr;
        }
    }
    auto db = Database::Open(data_dir / "service.db", error);
    if (!db) return nullptr;
    // The schema has to come before Migrate, which alters the documents and uploads tables and
    // needs them to exist even in a new database.
    if (!db->Exec(kSchema, error)) return nullptr;
    std::unique_ptr<Store> store(new Store(data_dir, std::move(db)));
    if (!store->Migrate(error)) return nullptr;
    return store;
}

// Returns the new id, or nullopt when the name is taken or no attempt succeeded. The salt and the
// slow PBKDF2 hash are computed before the lock, so other requests do not wait for them. The
// iteration count is stored with the account, which lets the setting change later without making
// existing passwords unusable.
std::optional<int64_t> Store::CreateAccount(const std::string& name, const std::string& digest,
                                            const std::string& display_name,
                                            const std::string& picture,
                                            const std::string& picture_type) {
    std::string salt = RandomBytes(16);
    std::string hash = Pbkdf2(digest, salt, password_iterations_);
    std::lock_guard lock(mutex_);
    // User ids are random so that they cannot be guessed from one another.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The upper bound is the largest signed 32-bit number, so ids stay positive for a reader
        // that keeps them in 32 bits.
        int64_t id = int64_t(RandomNumber(100000000, 2147483647));
        auto insert = db_->Prepare(
            "INSERT INTO accounts (id, name, display_name, salt, hash, iterations, picture, "
            "picture_type, picture_token) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(1, id).Bind(2, name).Bind(3, display_name).BindBlob(4, salt).BindBlob(5, hash);
        insert.Bind(6, password_iterations_).BindBlob(7, picture).Bind(8, picture_type);
        insert.Bind(9, RandomToken(16));
        if (insert.Run()) return id;
        // A failed insert does not tell which constraint it hit. A taken name is final, so it ends
        // the loop; a collision of the random id or picture token is worth another attempt with
        // new values.
        auto exists = db_->Prepare("SELECT 1 FROM accounts WHERE name = ?");
        if (exists.Bind(1, name).Step()) return std::nullopt;
    }
    return std::nullopt;
}

// Advances the statement by one row and reads it in the order of kAccountColumns. No row gives
// nullopt. The caller holds the mutex and has bound the parameters.
std::optional<Account> Store::ReadAccount(Statement& statement) {
    if (!statement.Step()) return std::nullopt;
    Account a;
    a.id = statement.Int(0);
    a.name = statement.Text(1);
    a.display_name = statement.Text(2);
    a.salt = statement.Text(3);
    a.hash = statement.Text(4);
    a.iterations = int(statement.Int(5));
    a.picture_token = statement.Text(6);
    a.disabled = statement.Int(7) != 0;
    a.failed_sign_ins = int(statement.Int(8));
    a.locked_until = statement.Int(9);
    return a;
}

std::optional<Account> Store::FindAccountByName(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kAccountColumns) + "WHERE name = ?");
    s.Bind(1, name);
    return ReadAccount(s);
}

std::optional<Account> Store::FindAccount(int64_t id) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kAccountColumns) + "WHERE id = ?");
    s.Bind(1, id);
    return ReadAccount(s);
}

// An unknown cookie makes the subquery yield NULL, which equals no id, so the result is nullopt. A
// disabled account is still returned, with its disabled flag set, and the caller has to look at
// that flag.
std::optional<Account> Store::FindAccountByCookie(const std::string& cookie) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kAccountColumns) +
                          "WHERE id = (SELECT account_id FROM machines WHERE cookie_hash = ?)");
    s.BindBlob(1, Sha256(cookie));
    return ReadAccount(s);
}

// Hashes the digest again with the salt and iteration count saved in the account, not with the
// current setting. It works on the caller's copy and needs no lock, so the slow hash blocks
// nobody. The constant-time comparison keeps the duration from telling how much of the hash
// matched.
bool Store::CheckPassword(const Account& account, const std::string& digest) const {
    return ConstantTimeEquals(Pbkdf2(digest, account.salt, account.iterations), account.hash);
}

// Returns the stored time even if it has passed, and 0 when there is no failure on record or no
// lock, so the caller compares it with the present time. Locks are kept per account and source:
// failures from one address do not lock the account for another.
int64_t Store::SignInLockedUntil(int64_t account, const std::string& source) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "SELECT locked_until FROM sign_in_failures WHERE account_id = ? AND source = ?");
    s.Bind(1, account).Bind(2, source);
    return s.Step() ? s.Int(0) : 0;
}

// Counts one failure and sets the lock in a single upsert. With max_failures 5 and lock_seconds
// 300, the first four failures leave locked_until at 0, and a fifth at time 1000 sets it to 1300.
// A failure at 1100 makes the count 6 and moves the lock to 1400; one at or after the end of the
// lock starts again at 1. Both assignments see the row's old values, which is why the new count is
// worked out twice.
bool Store::RecordSignInFailure(int64_t account, const std::string& source, int64_t now,
                                int max_failures, int lock_seconds) {
    std::lock_guard lock(mutex_);
    // A lock that ran out starts the count anew.
    auto s = db_->Prepare(
        "INSERT INTO sign_in_failures (account_id, source, failures, locked_until) "
        "VALUES (?1, ?2, 1, CASE WHEN 1 >= ?3 THEN ?4 ELSE 0 END) "
        "ON CONFLICT (account_id, source) DO UPDATE SET "
        "failures = CASE WHEN locked_until != 0 AND locked_until <= ?5 THEN 1 "
        "ELSE failures + 1 END, "
        "locked_until = CASE WHEN (CASE WHEN locked_until != 0 AND locked_until <= ?5 THEN 1 "
        "ELSE failures + 1 END) >= ?3 THEN ?4 ELSE 0 END");
    s.Bind(1, account).Bind(2, source).Bind(3, max_failures).Bind(4, now + lock_seconds);
    s.Bind(5, now);
    return s.Run();
}

// Deleting the row resets both the count and the lock. It also succeeds when there was nothing to
// clear.
bool Store::ClearSignInFailures(int64_t account, const std::string& source) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("DELETE FROM sign_in_failures WHERE account_id = ? AND source = ?");
    return s.Bind(1, account).Bind(2, source).Run();
}

bool Store::AddWebSession(int64_t account, const std::string& token, int64_t expires) {
    std::lock_guard lock(mutex_);
    auto s =
        db_->Prepare("INSERT INTO web_sessions (token_hash, account_id, expires) VALUES (?, ?, ?)");
    return s.BindBlob(1, Sha256(token)).Bind(2, account).Bind(3, expires).Run();
}

// A session is valid while expires is greater than now. DropExpiredWebSessions deletes with the
// opposite test, expires <= now, so a session is either accepted or due for removal, never both;
// keep the two conditions in step.
std::optional<int64_t> Store::WebSessionAccount(const std::string& token, int64_t now) {
    std::lock_guard lock(mutex_);
    auto s =
        db_->Prepare("SELECT account_id FROM web_sessions WHERE token_hash = ? AND expires > ?");
    s.BindBlob(1, Sha256(token)).Bind(2, now);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
}

bool Store::DropWebSession(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("DELETE FROM web_sessions WHERE token_hash = ?");
    return s.BindBlob(1, Sha256(token)).Run();
}

int Store::DropExpiredWebSessions(int64_t now) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("DELETE FROM web_sessions WHERE expires <= ?");
    return s.Bind(1, now).Run() ? db_->Changes() : 0;
}

// True means that the statement ran. An id that matches no account also gives true, unlike
// SetPassword, which checks the number of changed rows.
bool Store::SetDisabled(int64_t id, bool disabled) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("UPDATE accounts SET disabled = ? WHERE id = ?");
    return s.Bind(1, disabled ? 1 : 0).Bind(2, id).Run();
}

// Makes a new salt and uses the current iteration count, so an account moves to a changed setting
// when its password is set. As in CreateAccount, hashing happens before the lock. An unknown id
// changes no row and gives false.
bool Store::SetPassword(int64_t id, const std::string& digest) {
    std::string salt = RandomBytes(16);
    std::string hash = Pbkdf2(digest, salt, password_iterations_);
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "UPDATE accounts SET salt = ?, hash = ?, iterations = ?, failed_sign_ins = 0, "
        "locked_until = 0 WHERE id = ?");
    s.BindBlob(1, salt).BindBlob(2, hash).Bind(3, password_iterations_).Bind(4, id);
    return s.Run() && db_->Changes() == 1;
}

std::optional<std::pair<std::string, std::string>> Store::Picture(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT picture, picture_type FROM accounts WHERE picture_token = ?");
    s.Bind(1, token);
    // An unknown token and an account without a picture give the same answer.
    if (!s.Step() || s.IsNull(0)) return std::nullopt;
    return std::make_pair(s.Text(0), s.Text(1));
}

std::vector<Machine> Store::Machines(int64_t account) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "SELECT deviceid, devicetype, os, resolution, bound_at FROM machines "
        "WHERE account_id = ? ORDER BY seq");
    s.Bind(1, account);
    std::vector<Machine> machines;
    while (s.Step()) machines.push_back({s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)});
    return machines;
}

bool Store::IsBound(int64_t account, const std::string& deviceid) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT 1 FROM machines WHERE account_id = ? AND deviceid = ?");
    s.Bind(1, account).Bind(2, deviceid);
    return s.Step();
}

// Binds a machine or renews its binding. The mutex is held from the count to the insert, so two
// sign-ins at the same time cannot both take the last free slot.
BindResult Store::BindMachine(int64_t account, const Machine& machine, const std::string& cookie,
                              int slots) {
    std::lock_guard lock(mutex_);
    std::string cookie_hash = Sha256(cookie);
    auto existing = db_->Prepare("SELECT 1 FROM machines WHERE account_id = ? AND deviceid = ?");
    existing.Bind(1, account).Bind(2, machine.deviceid);
    // A machine that is already bound takes no further slot and keeps its place in the list, so it
    // can sign in even when the slots are full. Its previous cookie stops working, because
    // FindAccountByCookie no longer finds that hash.
    if (existing.Step()) {
        // A new sign-in on a bound machine replaces its cookie and details.
        auto update = db_->Prepare(
            "UPDATE machines SET devicetype = ?, os = ?, resolution = ?, bound_at = ?, "
            "cookie_hash = ? WHERE account_id = ? AND deviceid = ?");
        update.Bind(1, machine.devicetype).Bind(2, machine.os).Bind(3, machine.resolution);
        update.Bind(4, machine.bound_at).BindBlob(5, cookie_hash).Bind(6, account);
        update.Bind(7, machine.deviceid);
        return update.Run() ? BindResult::AlreadyBound : BindResult::Failed;
    }
    auto count = db_->Prepare(
        "SELECT COUNT(*), COALESCE(MAX(seq), 0) FROM machines "
        "WHERE account_id = ?");
    count.Bind(1, account);
    if (!count.Step()) return BindResult::Failed;
    // With 3 slots, counts of 0 to 2 go on and a count of 3 is refused. If the setting is lowered,
    // machines above the new limit stay bound, but no new one is accepted until enough are
    // released.
    if (count.Int(0) >= slots) return BindResult::NoFreeSlot;
    // Taken from the largest seq and not from the count, since released machines leave gaps. With
    // 1, 2 and 3 bound and 2 released, the count is 2 but the next machine gets 4, and so still
    // sorts last.
    int64_t seq = count.Int(1) + 1;
    auto insert = db_->Prepare(
        "INSERT INTO machines (account_id, deviceid, devicetype, os, resolution, bound_at, "
        "cookie_hash, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, account).Bind(2, machine.deviceid).Bind(3, machine.devicetype);
    insert.Bind(4, machine.os).Bind(5, machine.resolution).Bind(6, machine.bound_at);
    insert.BindBlob(7, cookie_hash).Bind(8, seq);
    return insert.Run() ? BindResult::Bound : BindResult::Failed;
}

// Removing the row frees the slot and ends the machine's cookie with it. False when the machine
// was not bound to this account.
bool Store::ReleaseMachine(int64_t account, const std::string& deviceid) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("DELETE FROM machines WHERE account_id = ? AND deviceid = ?");
    return s.Bind(1, account).Bind(2, deviceid).Run() && db_->Changes() == 1;
}

// Adding a category whose id exists replaces it and gives it a new seq, so it moves to the end of
// the order in Categories.
bool Store::AddCategory(const Category& category) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "INSERT OR REPLACE INTO categories (id, parent, name, seq) VALUES "
        "(?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM categories))");
    return s.Bind(1, category.id).Bind(2, category.parent).Bind(3, category.name).Run();
}

std::vector<Category> Store::Categories() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT id, parent, name FROM categories ORDER BY seq");
    std::vector<Category> categories;
    while (s.Step()) categories.push_back({s.Int(0), s.Int(1), s.Text(2)});
    return categories;
}

std::optional<Category> Store::FindCategory(int64_t id) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT id, parent, name FROM categories WHERE id = ?");
    s.Bind(1, id);
    if (!s.Step()) return std::nullopt;
    return Category{s.Int(0), s.Int(1), s.Text(2)};
}

// Brings the tables to version 2. SQLite reports user_version 0 for a new database, so one just
// created from kSchema takes this path too and gets its later columns here. A database at version
// 2 or above is left alone.
bool Store::Migrate(std::string* error) {
    int64_t current = 0;
    {
        auto version = db_->Prepare("PRAGMA user_version");
        if (version.Step()) current = version.Int(0);
    }
    if (current >= 2) return true;
    std::lock_guard lock(mutex_);
    auto columns_of = [&](const char* table) {
        std::vector<std::string> columns;
        auto info = db_->Prepare(std::string("PRAGMA table_info(") + table + ")");
        while (info.Step()) columns.push_back(info.Text(1));
        return columns;
    };
    auto documents = columns_of("documents"), uploads = columns_of("uploads");
    auto has = [](const std::vector<std::string>& columns, const char* name) {
        return std::find(columns.begin(), columns.end(), name) != columns.end();
    };
    bool ok = InTransaction([&] {
        // Version 1: the conversion state of published documents. Version 2: the session or
        // address that made an upload.
        const std::tuple<const std::vector<std::string>*, const char*, const char*> added[] = {
            {&documents, "state",
             "ALTER TABLE documents ADD COLUMN state INTEGER NOT NULL DEFAULT 0"},
            {&documents, "reason",
             "ALTER TABLE documents ADD COLUMN reason TEXT NOT NULL DEFAULT ''"},
            {&documents, "book_id", "ALTER TABLE documents ADD COLUMN book_id INTEGER"},
            {&uploads, "session_hash", "ALTER TABLE uploads ADD COLUMN session_hash BLOB"},
            {&uploads, "source", "ALTER TABLE uploads ADD COLUMN source TEXT NOT NULL DEFAULT ''"},
        };
        // Adds only what is missing, so a database that already has the documents columns gets
        // just those of uploads. SQLite accepts a new NOT NULL column only with a default that is
        // not NULL, and existing rows take that default.
        for (const auto& [columns, column, sql] : added)
            if (!has(*columns, column) && !db_->Exec(sql)) return false;
        // Written in the same transaction as the columns: if a step fails, the old version number
        // stays and the next Open tries again. A further migration has to raise this number and
        // the check at the top together.
        return db_->Exec("PRAGMA user_version = 2");
    });
    if (!ok) *error = "cannot bring the database up to date";
    return ok;
}

// Commits when work returns true and rolls back when it returns false or the commit fails. BEGIN
// IMMEDIATE takes the write lock at once, so work does not read first and then fail to get it. The
// caller holds the mutex, because a transaction belongs to the connection and other threads'
// statements would otherwise land in it. SQLite refuses a BEGIN inside a transaction, so calls
// cannot be nested.
bool Store::InTransaction(const std::function<bool()>& work) {
    if (!db_->Exec("BEGIN IMMEDIATE")) return false;
    if (work() && db_->Exec("COMMIT")) return true;
    db_->Exec("ROLLBACK");
    return false;
}

// Has to run inside InTransaction: when a shelf row fails, the book row is already written and
// only the rollback removes it. It starts no transaction of its own, so that AddDocumentBook can
// join it with a further update.
std::optional<int64_t> Store::InsertBook(const Book& book, const std::vector<int64_t>& shelves) {
    auto s = db_->Prepare(
        "INSERT INTO books (kind, pages, title, author, category_id, file, public) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, book.kind).Bind(2, book.pages).Bind(3, book.title).Bind(4, book.author);
    s.Bind(5, book.category_id).Bind(6, book.file).Bind(7, book.is_public ? 1 : 0);
    if (!s.Run()) return std::nullopt;
    // Read before the shelf rows are added, since each of those inserts can change the last id.
    int64_t id = db_->LastInsertId();
    for (int64_t account : shelves) {
        // OR IGNORE lets an account appear twice in the list. It does not cover foreign keys, so
        // an unknown account still fails and undoes the book. The seq counter runs over the
        // shelves of all accounts; one shelf may have gaps but keeps its order.
        auto shelf = db_->Prepare(
            "INSERT OR IGNORE INTO shelves (account_id, book_id, seq) VALUES "
            "(?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM shelves))");
        if (!shelf.Bind(1, account).Bind(2, id).Run()) return std::nullopt;
    }
    return id;
}

std::optional<int64_t> Store::AddBook(const Book& book, const std::vector<int64_t>& shelves) {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> id;
    // The id is set before the commit, so the outcome of the transaction decides what is returned,
    // not whether id holds a value.
    if (!InTransaction([&] { return (id = InsertBook(book, shelves)).has_value(); }))
        return std::nullopt;
    return id;
}

// Deletes the rows and returns the name of the book's file, which stays on disk for the caller to
// handle once the transaction has been committed. An unknown id gives nullopt.
std::optional<std::string> Store::RemoveBook(int64_t id) {
    std::lock_guard lock(mutex_);
    std::string file;
    bool removed = InTransaction([&] {
        auto find = db_->Prepare("SELECT file FROM books WHERE id = ?");
        if (!find.Bind(1, id).Step()) return false;
        file = find.Text(0);
        // Marks and shelves refer to books by foreign key, so their rows go first; deleting the
        // book before them would be refused.
        for (const char* sql :
             {"DELETE FROM marks WHERE book_id = ?", "DELETE FROM shelves WHERE book_id = ?",
              "DELETE FROM books WHERE id = ?"}) {
            if (!db_->Prepare(sql).Bind(1, id).Run()) return false;
        }
        return true;
    });
    if (!removed) return std::nullopt;
    return file;
}

// Reads the books first and then runs one query per book for the account names. A book on no shelf
// is kept with an empty list.
std::vector<std::pair<Book, std::vector<std::string>>> Store::BooksWithShelves() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kBookColumns) + "ORDER BY b.id");
    std::vector<std::pair<Book, std::vector<std::string>>> books;
    while (auto book = ReadBook(s)) books.push_back({std::move(*book), {}});
    for (auto& [book, names] : books) {
        auto shelves = db_->Prepare(
            "SELECT a.name FROM shelves s JOIN accounts a ON a.id = s.account_id "
            "WHERE s.book_id = ? ORDER BY a.name");
        shelves.Bind(1, book.id);
        while (shelves.Step()) names.push_back(shelves.Text(0));
    }
    return books;
}

// Steps once and reads a row in the order of kBookColumns. The nullopt at the end of the rows is
// what stops the while loops of the callers.
std::optional<Book> Store::ReadBook(Statement& s) {
    if (!s.Step()) return std::nullopt;
    Book b;
    b.id = s.Int(0);
    b.kind = int(s.Int(1));
    b.pages = int(s.Int(2));
    b.title = s.Text(3);
    b.author = s.Text(4);
    b.category_id = s.Int(5);
    b.category = s.Text(6);
    b.file = s.Text(7);
    b.is_public = s.Int(8) != 0;
    return b;
}

std::optional<Book> Store::FindBook(int64_t id) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kBookColumns) + "WHERE b.id = ?");
    s.Bind(1, id);
    return ReadBook(s);
}

// Lists the books in the order they were put on the shelf, whether or not they are public.
std::vector<Book> Store::Shelf(int64_t account) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kBookColumns) +
                          "JOIN shelves s ON s.book_id = b.id WHERE s.account_id = ? "
                          "ORDER BY s.seq");
    s.Bind(1, account);
    std::vector<Book> books;
    while (auto book = ReadBook(s)) books.push_back(std::move(*book));
    return books;
}

std::vector<Book> Store::PublicBooks() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kBookColumns) + "WHERE b.public = 1 ORDER BY b.id");
    std::vector<Book> books;
    while (auto book = ReadBook(s)) books.push_back(std::move(*book));
    return books;
}

bool Store::OnShelf(int64_t account, int64_t book) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT 1 FROM shelves WHERE account_id = ? AND book_id = ?");
    s.Bind(1, account).Bind(2, book);
    return s.Step();
}

// A book that is already on the shelf keeps its place, and the call still returns true.
bool Store::AddToShelf(int64_t account, int64_t book) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "INSERT OR IGNORE INTO shelves (account_id, book_id, seq) VALUES "
        "(?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM shelves))");
    return s.Bind(1, account).Bind(2, book).Run();
}

bool Store::AddMark(int64_t account, int64_t book, MarkKind kind, const Mark& mark) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "INSERT INTO marks (account_id, book_id, kind, page, text) VALUES (?, ?, ?, ?, ?)");
    // The kind is stored as the number of its enumerator, so renumbering MarkKind would change the
    // meaning of existing rows.
    s.Bind(1, account).Bind(2, book).Bind(3, int64_t(kind)).Bind(4, mark.page);
    return s.Bind(5, mark.text).Run();
}

std::vector<Mark> Store::Marks(int64_t account, int64_t book, MarkKind kind) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "SELECT page, text FROM marks WHERE account_id = ? AND book_id = ? AND kind = ? "
        "ORDER BY id");
    s.Bind(1, account).Bind(2, book).Bind(3, int64_t(kind));
    std::vector<Mark> marks;
    while (s.Step()) marks.push_back({int(s.Int(0)), s.Text(1)});
    return marks;
}

bool Store::AddUpload(const Upload& upload) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "INSERT INTO uploads (token, size, created, session_hash, source) VALUES (?, ?, ?, ?, ?)");
    s.Bind(1, upload.token).Bind(2, upload.size).Bind(3, upload.created);
    // NULL records that the upload was made without a session. TakeUpload uses it to choose
    // between the session and the address as proof of ownership, so an empty session must not be
    // stored as a hash.
    if (upload.session.empty())
        s.BindNull(4);
    else
        s.BindBlob(4, Sha256(upload.session));
    return s.Bind(5, upload.source).Run();
}

// Looks up, checks and deletes under one lock, so a token can be taken once and a second caller
// gets nullopt. Only the row goes; the uploaded file is left for the caller.
std::optional<Upload> Store::TakeUpload(const std::string& token, const std::string& session,
                                        const std::string& source) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "SELECT token, size, created, session_hash, source FROM uploads WHERE token = ?");
    s.Bind(1, token);
    if (!s.Step()) return std::nullopt;
    // The session stays empty, because the table holds just its hash.
    Upload upload{s.Text(0), s.Int(1), s.Int(2), {}, s.Text(4)};
    // An upload made in a session is the session's; one made without goes with its address.
    bool owner = s.IsNull(3) ? s.Text(4) == source
                             : !session.empty() && ConstantTimeEquals(s.Text(3), Sha256(session));
    // A wrong owner gets the same answer as an unknown token, and the row stays for the right one.
    // An upload made in a session cannot be claimed by address alone; one made without a session
    // is matched by address even if the caller has a session now.
    if (!owner) return std::nullopt;
    auto remove = db_->Prepare("DELETE FROM uploads WHERE token = ?");
    if (!remove.Bind(1, token).Run()) return std::nullopt;
    return upload;
}

// Fills in token, size and creation time only; session and source stay empty. The list is a
// snapshot, and an upload in it may be taken before the caller gets to it.
std::vector<Upload> Store::UploadsBefore(int64_t created_before) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT token, size, created FROM uploads WHERE created < ?");
    s.Bind(1, created_before);
    std::vector<Upload> uploads;
    while (s.Step()) uploads.push_back({s.Text(0), s.Int(1), s.Int(2), {}, {}});
    return uploads;
}

// True only when this call removed the row. That tells a caller working from UploadsBefore whether
// the upload was still there or had been taken meanwhile.
bool Store::DropUpload(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("DELETE FROM uploads WHERE token = ?");
    return s.Bind(1, token).Run() && db_->Changes() == 1;
}

bool Store::LibraryFileInUse(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT 1 FROM books WHERE file = ?");
    s.Bind(1, name);
    // If the step finds no row but the statement did not reach its end either, the query failed,
    // and the file counts as in use. A database error therefore cannot make a book's file look
    // unowned.
    return s.Step() || !s.done();
}

// A name is in use as the token of an unpublished upload or as the temp_file of a document. The
// document's state does not matter, so its source file counts as used after conversion too.
bool Store::UploadFileInUse(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "SELECT 1 FROM uploads WHERE token = ?1 UNION ALL "
        "SELECT 1 FROM documents WHERE temp_file = ?1");
    s.Bind(1, name);
    return s.Step();
}

// Ignores the id and book_id of d: SQLite assigns the id, which is returned, and book_id stays
// NULL until AddDocumentBook sets it.
std::optional<int64_t> Store::AddDocument(const Document& d) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(
        "INSERT INTO documents (account_id, name, category_query, tags, introduction, author, "
        "author_introduction, publisher, temp_file, shared, state, reason) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, d.account_id).Bind(2, d.name).Bind(3, d.category_query).Bind(4, d.tags);
    s.Bind(5, d.introduction).Bind(6, d.author).Bind(7, d.author_introduction);
    s.Bind(8, d.publisher).Bind(9, d.temp_file).Bind(10, d.shared ? 1 : 0);
    s.Bind(11, int64_t(d.state)).Bind(12, d.reason);
    if (!s.Run()) return std::nullopt;
    return db_->LastInsertId();
}

namespace {

// ReadDocument reads these by position. A document without a book has NULL in book_id, which is
// read as 0.
constexpr const char* kDocumentColumns =
    "SELECT account_id, name, category_query, tags, introduction, author, author_introduction, "
    "publisher, temp_file, shared, id, state, reason, COALESCE(book_id, 0) FROM documents ";

// Reads the current row without stepping, unlike ReadBook and ReadAccount, so the caller must have
// had a successful Step first.
Document ReadDocument(const Statement& s) {
    Document d;
    d.account_id = s.Int(0);
    d.name = s.Text(1);
    d.category_query = s.Text(2);
    d.tags = s.Text(3);
    d.introduction = s.Text(4);
    d.author = s.Text(5);
    d.author_introduction = s.Text(6);
    d.publisher = s.Text(7);
    d.temp_file = s.Text(8);
    d.shared = s.Int(9) != 0;
    d.id = s.Int(10);
    // The state is stored as the enumerator's number, which makes the values of DocumentState part
    // of the database format.
    d.state = DocumentState(s.Int(11));
    d.reason = s.Text(12);
    d.book_id = s.Int(13);
    return d;
}

}  // namespace

std::vector<Document> Store::Documents(int64_t account) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kDocumentColumns) + "WHERE account_id = ? ORDER BY id");
    s.Bind(1, account);
    std::vector<Document> documents;
    while (s.Step()) documents.push_back(ReadDocument(s));
    return documents;
}

// Hands the waiting document with the lowest id to one worker. Reading and marking happen under
// one lock, so two workers in this process cannot get the same document. An empty queue and a
// failed claim both give nullopt.
std::optional<Document> Store::ClaimWaitingDocument() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare(std::string(kDocumentColumns) + "WHERE state = ? ORDER BY id LIMIT 1");
    s.Bind(1, int64_t(DocumentState::Waiting));
    if (!s.Step()) return std::nullopt;
    Document d = ReadDocument(s);
    // The state is tested again in the update, so a row changed through another connection since
    // the read matches nothing and is not claimed.
    auto claim = db_->Prepare("UPDATE documents SET state = ? WHERE id = ? AND state = ?");
    claim.Bind(1, int64_t(DocumentState::Converting)).Bind(2, d.id);
    claim.Bind(3, int64_t(DocumentState::Waiting));
    if (!claim.Run() || db_->Changes() != 1) return std::nullopt;
    // The copy was read before the update and still says Waiting.
    d.state = DocumentState::Converting;
    return d;
}

// Puts documents back that an ended run left in Converting, which ClaimWaitingDocument would
// otherwise pass over. It cannot tell them from ones being converted now, so it must run before
// workers start claiming. Returns how many were put back.
int Store::RequeueConvertingDocuments() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("UPDATE documents SET state = ? WHERE state = ?");
    s.Bind(1, int64_t(DocumentState::Waiting)).Bind(2, int64_t(DocumentState::Converting));
    return s.Run() ? db_->Changes() : 0;
}

// The reason is overwritten each time, so an empty one clears what an earlier failure left. False
// when no document has this id.
bool Store::SetDocumentState(int64_t id, DocumentState state, const std::string& reason) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("UPDATE documents SET state = ?, reason = ? WHERE id = ?");
    return s.Bind(1, int64_t(state)).Bind(2, reason).Bind(3, id).Run() && db_->Changes() == 1;
}

// Stores the book, its place on the owner's shelf and the document's new state in one transaction.
// A stop halfway leaves the document as it was, with no book that a second conversion would
// duplicate.
std::optional<int64_t> Store::AddDocumentBook(int64_t document_id, int64_t owner,
                                              const Book& book) {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> id;
    bool stored = InTransaction([&] {
        if (!(id = InsertBook(book, {owner}))) return false;
        auto done =
            db_->Prepare("UPDATE documents SET state = ?, reason = '', book_id = ? WHERE id = ?");
        done.Bind(1, int64_t(DocumentState::OnShelf)).Bind(2, *id).Bind(3, document_id);
        // If the document no longer exists, no row changes and the false result also takes back
        // the book and its shelf row.
        return done.Run() && db_->Changes() == 1;
    });
    if (!stored) return std::nullopt;
    return id;
}

// Both version and file are unique, and a clash on either replaces the old row. If version 1 has
// file a, adding version 2 with file a removes the row of version 1.
bool Store::AddPackage(const Package& package) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("INSERT OR REPLACE INTO packages (version, file) VALUES (?, ?)");
    return s.Bind(1, package.version).Bind(2, package.file).Run();
}

// The rows come in no promised order, so a caller looking for the newest version has to compare
// them.
std::vector<Package> Store::Packages() {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT version, file FROM packages");
    std::vector<Package> packages;
    while (s.Step()) packages.push_back({s.Text(0), s.Text(1)});
    return packages;
}

std::optional<Package> Store::FindPackageFile(const std::string& file) {
    std::lock_guard lock(mutex_);
    auto s = db_->Prepare("SELECT version, file FROM packages WHERE file = ?");
    s.Bind(1, file);
    if (!s.Step()) return std::nullopt;
    return Package{s.Text(0), s.Text(1)};
}

}  // namespace tomelo::service
