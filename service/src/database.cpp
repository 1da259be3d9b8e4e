/*
 * Opens an SQLite connection and runs statements on it: prepare, bind, step, then read the columns
 * of the current row. A statement that could not be prepared stays null, which turns its binds
 * into no-ops and makes Step and Run return false. Failures to store met while stepping or in Exec
 * also leave a message in a per-thread string, which stays until it is cleared or overwritten; a
 * later success does not reset it.
 */
#include "database.h"

namespace tomelo::service {
namespace {

thread_local std::string storage_failure;

// A failed step or statement: remembered when the database could not store, rather than
// refused what it was asked.
void Remember(sqlite3* db, int result) {
    // The low byte of an extended result code is its primary code: SQLITE_IOERR_READ, 266, gives
    // 10, SQLITE_IOERR.
    int primary = result & 0xff;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
        primary == SQLITE_CANTOPEN || primary == SQLITE_NOMEM || primary == SQLITE_BUSY ||
        primary == SQLITE_LOCKED || primary == SQLITE_CORRUPT || primary == SQLITE_PROTOCOL)
        storage_failure = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
}

}  // namespace

const std::string& StorageFailure() {
    return storage_failure;
}

void ClearStorageFailure() {
    storage_failure.clear();
}

void NoteStorageFailure(const std::string& message) {
    storage_failure = message;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        stmt_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer need not
// outlive the call.
Statement& Statement::Bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    if (stmt_) sqlite3_bind_blob(stmt_, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::Step() {
    if (!stmt_) {
        result_ = SQLITE_ERROR;
        return false;
    }
    result_ = sqlite3_step(stmt_);
    if (result_ != SQLITE_ROW && result_ != SQLITE_DONE)
        Remember(sqlite3_db_handle(stmt_), result_);
    return result_ == SQLITE_ROW;
}

// Rows are stepped over and dropped, so a query can be run this way only for its effect.
bool Statement::Run() {
    while (Step()) {
    }
    return done();
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// Reading as a blob with its length keeps embedded zero bytes. NULL and empty values both give an
// empty string; IsNull tells them apart.
std::string Statement::Text(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    int length = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), size_t(length)) : std::string();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::unique_ptr<Database> Database::Open(const std::filesystem::path& path, std::string* error) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = std::string("cannot open ") + path.string() + ": " +
                     (db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite usually hands out a connection even when opening fails. It holds the error
        // message, so it is closed only after that is read.
        sqlite3_close(db);
        return nullptr;
    }
    // A locked database is retried for up to 5 seconds before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<Database>(new Database(db));
}

// Statements must be destroyed before their Database: sqlite3_close refuses to close a connection
// that still has unfinalized ones.
Database::~Database() {
    sqlite3_close(db_);
}

bool Database::Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (int result = sqlite3_exec(db_, sql, nullptr, nullptr, &message); result != SQLITE_OK) {
        Remember(db_, result);
        if (error) *error = message ? message : "database error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace tomelo::service
