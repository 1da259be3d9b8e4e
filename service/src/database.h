// A small owner of an SQLite connection and its prepared statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tomelo::service {

// The message of this thread's last failure to store (a full disk, an I/O error, a read-only
// database; not a refused constraint such as a name that is taken); empty when none happened
// since ClearStorageFailure(). Kept per thread, so that a request handler can tell after a
// failed store call why it failed.
const std::string& StorageFailure();
void ClearStorageFailure();
// Records a failure to store outside the database (a file that could not be written).
void NoteStorageFailure(const std::string& message);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    // Binds the parameters from 1 on; returns *this for chaining.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& BindNull(int index);
    // One step: true while a row is available. `done()` tells whether the statement finished
    // without an error.
    bool Step();
    bool done() const { return result_ == SQLITE_DONE; }
    // Runs the statement to its end; true when it finished without an error.
    bool Run();

    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int result_ = SQLITE_OK;
};

class Database {
public:
    static std::unique_ptr<Database> Open(const std::filesystem::path& path, std::string* error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool Exec(const char* sql, std::string* error = nullptr);
    Statement Prepare(std::string_view sql) { return Statement(db_, sql); }
    int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace tomelo::service
