// The service's storage: accounts and their machines, categories, books and shelves, bookmarks
// and notes, uploads and published documents, update packages. One SQLite file in the data
// folder; book files, uploads and packages are files in folders beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database.h"

namespace tomelo::service {

struct Account {
    int64_t id = 0;  // the user id the client sends back
    std::string name;
    std::string display_name;  // UTF-8
    std::string salt;
    std::string hash;  // PBKDF2 of the password digest
    int iterations = 0;
    std::string picture_token;
    bool disabled = false;
    int failed_sign_ins = 0;
    int64_t locked_until = 0;  // seconds since the epoch
};

struct Machine {
    std::string deviceid;
    std::string devicetype;
    std::string os;
    std::string resolution;
    std::string bound_at;  // local time text
};

struct Category {
    int64_t id = 0;
    int64_t parent = 0;  // 0 for a top-level category
    std::string name;
};

struct Book {
    int64_t id = 0;
    int kind = 1;  // filter key of the shelf: 1, 2, 4 or 8
    int pages = 0;
    std::string title, author;  // UTF-8
    int64_t category_id = 0;
    std::string category;   // the category's name (filled when read)
    std::string file;       // name in the library folder
    bool is_public = true;  // readable in the online reader without an account
};

struct Mark {
    int page = 0;
    std::string text;  // UTF-8
};

enum class MarkKind { Bookmark = 0, Note = 1 };

struct Upload {
    std::string token;  // the temporary file name handed to the client
    int64_t size = 0;
    int64_t created = 0;
    // Who may publish it: the session cookie it came with (kept as its hash), or, for an
    // upload without one, the client address it came from.
    std::string session;
    std::string source;
};

// Where a published document stands on its way to the owner's shelf.
enum class DocumentState {
    Waiting = 0,       // queued for conversion
    Converting = 1,    // a worker is converting it
    OnShelf = 2,       // converted: `book_id` is on the owner's shelf
    Failed = 3,        // the conversion failed; `reason` says why
    NotConverted = 4,  // published, but not converted here; `reason` says why
};

struct Document {
    int64_t account_id = 0;
    std::string name, category_query, tags, introduction, author, author_introduction, publisher,
        temp_file;
    bool shared = false;
    int64_t id = 0;
    DocumentState state = DocumentState::Waiting;
    std::string reason;
    int64_t book_id = 0;
};

struct Package {
    std::string version;
    std::string file;  // name in the packages folder
};

enum class BindResult { AlreadyBound, Bound, NoFreeSlot, Failed };

class Store {
public:
    static std::unique_ptr<Store> Open(const std::filesystem::path& data_dir, std::string* error);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    // PBKDF2 rounds for new password hashes (stored hashes keep their own count).
    void set_password_iterations(int iterations) { password_iterations_ = iterations; }
    std::filesystem::path library_dir() const { return data_dir_ / "library"; }
    std::filesystem::path uploads_dir() const { return data_dir_ / "uploads"; }
    std::filesystem::path packages_dir() const { return data_dir_ / "packages"; }

    // Accounts. The password digest is the 32-digit MD5 text the client sends.
    std::optional<int64_t> CreateAccount(const std::string& name, const std::string& digest,
                                         const std::string& display_name,
                                         const std::string& picture,
                                         const std::string& picture_type);
    std::optional<Account> FindAccountByName(const std::string& name);
    std::optional<Account> FindAccount(int64_t id);
    std::optional<Account> FindAccountByCookie(const std::string& cookie);
    bool CheckPassword(const Account& account, const std::string& digest) const;
    // Wrong passwords are counted per account and client address, so that a stranger who
    // guesses locks out only his own address: the end of the lock of the pair (0 for none), a
    // wrong password (the pair is locked for `lock_seconds` at the `max_failures`th in a row),
    // and a right one. The writes are false when the database could not store.
    int64_t SignInLockedUntil(int64_t account, const std::string& source);
    bool RecordSignInFailure(int64_t account, const std::string& source, int64_t now,
                             int max_failures, int lock_seconds);
    bool ClearSignInFailures(int64_t account, const std::string& source);
    // Sessions of the account home page's own sign-in, kept as the hash of their cookie.
    bool AddWebSession(int64_t account, const std::string& token, int64_t expires);
    std::optional<int64_t> WebSessionAccount(const std::string& token, int64_t now);
    bool DropWebSession(const std::string& token);
    int DropExpiredWebSessions(int64_t now);
    bool SetDisabled(int64_t id, bool disabled);
    bool SetPassword(int64_t id, const std::string& digest);
    // The picture's bytes and content type.
    std::optional<std::pair<std::string, std::string>> Picture(const std::string& token);

    // Machines bound to an account; binding stores the hash of the session cookie.
    std::vector<Machine> Machines(int64_t account);
    bool IsBound(int64_t account, const std::string& deviceid);
    BindResult BindMachine(int64_t account, const Machine& machine, const std::string& cookie,
                           int slots);
    bool ReleaseMachine(int64_t account, const std::string& deviceid);

    // Categories.
    bool AddCategory(const Category& category);
    std::vector<Category> Categories();
    std::optional<Category> FindCategory(int64_t id);

    // Books and shelves. A book is registered and put on the shelves of the given accounts in
    // one transaction: either all of it is stored or nothing.
    std::optional<int64_t> AddBook(const Book& book, const std::vector<int64_t>& shelves = {});
    // Takes a book off every shelf, drops its bookmarks and notes and the book itself, in one
    // transaction; the name of its file in the library folder, which the caller removes after.
    std::optional<std::string> RemoveBook(int64_t id);
    // Every book of the library with the names of the accounts whose shelf holds it.
    std::vector<std::pair<Book, std::vector<std::string>>> BooksWithShelves();
    std::optional<Book> FindBook(int64_t id);
    std::vector<Book> Shelf(int64_t account);
    std::vector<Book> PublicBooks();
    bool OnShelf(int64_t account, int64_t book);
    bool AddToShelf(int64_t account, int64_t book);

    bool AddMark(int64_t account, int64_t book, MarkKind kind, const Mark& mark);
    std::vector<Mark> Marks(int64_t account, int64_t book, MarkKind kind);

    // Uploads waiting for publication, and published documents.
    bool AddUpload(const Upload& upload);
    // Takes the upload for its publication: only for the session it was made in, or, when it
    // came without one, from the address it came from. Nothing otherwise.
    std::optional<Upload> TakeUpload(const std::string& token, const std::string& session,
                                     const std::string& source);
    // Uploads never published that were made before `created_before`; dropping one.
    std::vector<Upload> UploadsBefore(int64_t created_before);
    bool DropUpload(const std::string& token);
    // True when a book names the file of the library folder (or the database cannot tell).
    bool LibraryFileInUse(const std::string& name);
    // True when a file of the uploads folder belongs to an upload or a published document.
    bool UploadFileInUse(const std::string& name);
    // A published document, queued for conversion; its id.
    std::optional<int64_t> AddDocument(const Document& document);
    std::vector<Document> Documents(int64_t account);
    // The oldest waiting document, now marked as converting.
    std::optional<Document> ClaimWaitingDocument();
    // Documents left converting by a service that stopped go back to waiting; how many.
    int RequeueConvertingDocuments();
    bool SetDocumentState(int64_t id, DocumentState state, const std::string& reason = "");
    // Registers the converted book, puts it on the owner's shelf and marks the document as on
    // the shelf, in one transaction; the book id.
    std::optional<int64_t> AddDocumentBook(int64_t document_id, int64_t owner, const Book& book);

    // Update packages.
    bool AddPackage(const Package& package);
    std::vector<Package> Packages();
    std::optional<Package> FindPackageFile(const std::string& file);

private:
    Store(std::filesystem::path dir, std::unique_ptr<Database> db)
        : data_dir_(std::move(dir)), db_(std::move(db)) {}
    std::optional<Account> ReadAccount(Statement& statement);
    std::optional<Book> ReadBook(Statement& statement);
    // Runs `work` between BEGIN IMMEDIATE and COMMIT (ROLLBACK when it returns false), with the
    // connection's lock held.
    bool InTransaction(const std::function<bool()>& work);
    // Inserts the book and its shelf rows; the caller holds the lock inside a transaction.
    std::optional<int64_t> InsertBook(const Book& book, const std::vector<int64_t>& shelves);
    // Brings the tables of an older data folder up to the current layout.
    bool Migrate(std::string* error);

    std::filesystem::path data_dir_;
    std::unique_ptr<Database> db_;
    std::mutex mutex_;  // one statement at a time on the connection
    int password_iterations_ = 200000;
};

// Local time as "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText(int64_t seconds);
int64_t NowSeconds();

}  // namespace tomelo::service
