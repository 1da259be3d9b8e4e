/*
 * Turns command-line requests into changes to a data folder and reports them as text on `out` with
 * an exit status of 0 or 1. Adding a book runs in stages: the category and shelf accounts are
 * resolved, each file becomes checked book bytes, and AddBookFile stores them. One `error` string
 * carries the reason up from whichever stage failed. Listing and removing go straight to the
 * store, while adding an account validates the name and password first. The state that lasts
 * between calls is in the Store passed in.
 */
#include "admin.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "book_file.h"
#include "book_writer.h"
#include "catalogue.h"
#include "crypto.h"
#include "document_inputs.h"

namespace tomelo::service {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a UTF-8 byte can be.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Nothing is returned for text that is not purely digits, so "12a" and "-3" are treated as names
// by ResolveCategory.
std::optional<int64_t> Digits(const std::string& text) {
    // Eighteen digits reach at most 999999999999999999, which fits int64_t, so std::stoll below
    // cannot throw for range.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(text);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path.string();
        return std::nullopt;
    }
    // Streaming an empty file sets the fail bit on `bytes`, not on `in`, so an empty file comes
    // back as an empty string and its content is left for the caller to judge.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return bytes.str();
}

// The category of an id or a name; the first of the catalogue when none is asked for.
std::optional<int64_t> ResolveCategory(Store& store, const std::string& wanted,
                                       std::string* error) {
    auto categories = store.Categories();
    // With no category asked for and an empty catalogue the result is 0, not a failure, so books
    // can be added before a catalogue exists.
    if (wanted.empty()) return categories.empty() ? 0 : categories.front().id;
    auto id = Digits(wanted);
    // Id and name are tried together on each entry in catalogue order. For "7", a category named
    // "7" that stands before the one with id 7 is chosen.
    for (const auto& c : categories)
        if ((id && c.id == *id) || Lower(c.name) == Lower(wanted)) return c.id;
    *error = "no category \"" + wanted + "\" (see the catalogue of the data folder)";
    return std::nullopt;
}

}  // namespace

bool IsValidAccountName(const std::string& name) {
    return !name.empty() && name.size() <= 32 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '@';
           });
}

bool IsValidPassword(const std::string& password) {
    return password.size() >= 6 && password.size() <= 64 &&
           std::all_of(password.begin(), password.end(),
                       [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Decodes the whole book rather than trusting its header: the page count, then the contents, then
// each page. The time taken therefore grows with the number of pages.
std::optional<int> CheckBookBytes(const std::string& bytes, std::string* error) {
    auto book = BookFile::OpenBytes(bytes);
    int pages = book ? book->PageCount() : 0;
    if (pages < 1) {
        *error = "not a book file (no pages could be read)";
        return std::nullopt;
    }
    // Chapter pages count from 1. In a 10-page book an entry for page 0 or 11 is refused, and a
    // book without chapters passes.
    for (const auto& chapter : book->Chapters()) {
        if (chapter.page < 1 || chapter.page > pages) {
            *error = "damaged book file: the contents point past the last page";
            return std::nullopt;
        }
    }
    // The page text is thrown away, since only whether it decodes matters; that is why the picture
    // prefix can be empty.
    for (int page = 1; page <= pages; ++page) {
        if (!book->PageXhtml(page, "")) {
            *error = "damaged book file: page " + std::to_string(page) + " cannot be read";
            return std::nullopt;
        }
    }
    return pages;
}

// The extension, in any letter case, picks the route: a ready book file is checked and passed
// through, anything else is converted. The output arguments are filled only on success, so callers
// must not use them after an empty result.
std::optional<std::string> MakeBookBytes(const std::filesystem::path& file, std::string* title,
                                         std::string* author, int* pages, std::string* error) {
    if (Lower(file.extension().string()) == ".tomelo") {
        auto bytes = ReadWholeFile(file, error);
        if (!bytes) return std::nullopt;
        auto count = CheckBookBytes(*bytes, error);
        if (!count) return std::nullopt;
        *pages = *count;
        *title = file.stem().string();
        // A ready book file gets its title from the file name, "novel.tomelo" giving "novel", and
        // no author; AddBooks can override both from its options.
        author->clear();
        return bytes;
    }
    // The administrator's own file: its pictures may come from its folder (never through a
    // link, "..", an absolute path or a device).
    InputLimits limits;
    InputRefusal refusal;
    std::string ext = Lower(file.extension().string());
    // Any extension not listed here is read as plain text, including a file with none.
    auto document = ext == ".epub" ? ReadEpubDocument(file, limits, &refusal)
                    : ext == ".md" || ext == ".markdown"
                        ? ReadMarkdownDocument(file, PictureSource::BesideFile, limits, &refusal)
                        : ReadTextDocument(file, limits, &refusal);
    if (!document) {
        *error = refusal.reason;
        return std::nullopt;
    }
    writer::Book book = pack::Paginate(*document, pack::PackOptions());
    writer::Bytes bytes = writer::WriteBook(book);
    *title = document->title;
    *author = document->author;
    *pages = int(book.pages.size());
    return std::string(bytes.begin(), bytes.end());
}

// A wrong category or shelf name ends the run before the first file is touched. After that, each
// file stands alone: a failure is counted and the loop goes on, so the books added earlier stay.
int AddBooks(Store& store, const AddBookOptions& options, FILE* out) {
    std::string error;
    auto category = ResolveCategory(store, options.category, &error);
    if (!category) {
        std::fprintf(out, "tomelo-service: %s\n", error.c_str());
        return 1;
    }
    std::vector<int64_t> shelves;
    for (const auto& name : options.shelves) {
        auto account = store.FindAccountByName(name);
        if (!account) {
            std::fprintf(out, "tomelo-service: no account %s\n", name.c_str());
            return 1;
        }
        shelves.push_back(account->id);
    }
    std::string shelf_text;
    for (const auto& name : options.shelves) shelf_text += (shelf_text.empty() ? "" : ", ") + name;

    int failed = 0;
    const size_t total = options.files.size();
    for (size_t i = 0; i < total; ++i) {
        const auto& file = options.files[i];
        // These are declared inside the loop so that the title, author and page count of one file
        // cannot carry over to the next.
        std::string title, author;
        int pages = 0;
        std::optional<int64_t> id;
        auto bytes = MakeBookBytes(file, &title, &author, &pages, &error);
        Book book;
        if (bytes) {
            book.kind = options.kind;
            book.pages = pages;
            // A title or author given in the options applies to every file of the run. Without
            // one, the document's title is used, then the file name without its extension.
            book.title = options.title.empty() ? title : options.title;
            if (book.title.empty()) book.title = file.stem().string();
            book.author = options.author.empty() ? author : options.author;
            book.category_id = *category;
            book.is_public = options.is_public;
            // This shares `error` with MakeBookBytes, so the skipped line below prints the right
            // reason whichever of the two failed.
            id = AddBookFile(store, *bytes, book, &error, shelves);
        }
        if (!id) {
            ++failed;
            std::fprintf(out, "[%zu/%zu] %s: skipped: %s\n", i + 1, total, file.c_str(),
                         error.c_str());
        } else {
            std::fprintf(out, "[%zu/%zu] %s: book %lld \"%s\"%s%s, %d page%s%s%s\n", i + 1, total,
                         file.c_str(), static_cast<long long>(*id), book.title.c_str(),
                         book.author.empty() ? "" : " by ", book.author.c_str(), pages,
                         pages == 1 ? "" : "s", shelf_text.empty() ? "" : ", on the shelf of ",
                         shelf_text.c_str());
        }
        // Flushed after each file so that progress shows at once even when the output is a pipe or
        // a file.
        std::fflush(out);
    }
    if (failed) std::fprintf(out, "%d of %zu files were not added\n", failed, total);
    return failed ? 1 : 0;
}

int ListBooks(Store& store, FILE* out) {
    auto books = store.BooksWithShelves();
    std::fprintf(out, "%-6s %-4s %-6s %-7s %s\n", "id", "kind", "pages", "online",
                 "title / author / category / shelves");
    for (const auto& [book, shelves] : books) {
        std::string names;
        for (const auto& n : shelves) names += (names.empty() ? "" : ", ") + n;
        std::fprintf(out, "%-6lld %-4d %-6d %-7s %s / %s / %s / %s\n",
                     static_cast<long long>(book.id), book.kind, book.pages,
                     book.is_public ? "yes" : "no", book.title.c_str(),
                     book.author.empty() ? "-" : book.author.c_str(),
                     book.category.empty() ? "-" : book.category.c_str(),
                     names.empty() ? "-" : names.c_str());
    }
    std::fprintf(out, "%zu books\n", books.size());
    return 0;
}

// The store gives up the book first and returns its file name, so a deletion that fails leaves a
// stray file and not a listed book without one.
int RemoveBook(Store& store, int64_t id, FILE* out) {
    auto file = store.RemoveBook(id);
    if (!file) {
        std::fprintf(out, "tomelo-service: no book %lld\n", static_cast<long long>(id));
        return 1;
    }
    std::error_code ec;
    // Removing a file that is already gone does not set `ec`, so that case still reports success.
    // Status 1 here means the book has left the library but its file remains.
    std::filesystem::remove(store.library_dir() / *file, ec);
    if (ec) {
        std::fprintf(out, "book %lld removed; its file %s could not be deleted: %s\n",
                     static_cast<long long>(id), file->c_str(), ec.message().c_str());
        return 1;
    }
    std::fprintf(out, "book %lld removed\n", static_cast<long long>(id));
    return 0;
}

int AddAccount(Store& store, const std::string& name, const std::string& display_name,
               std::istream& password_input, FILE* out) {
    if (!IsValidAccountName(name)) {
        std::fprintf(out,
                     "tomelo-service: an account name has 1 to 32 letters, digits or . _ - @\n");
        return 1;
    }
    // Looked up first to give a precise message; the result of CreateAccount is still checked
    // because creation can fail for other reasons.
    if (store.FindAccountByName(name)) {
        std::fprintf(out, "tomelo-service: the account %s exists already\n", name.c_str());
        return 1;
    }
    std::string password;
    // At the end of the input this leaves the password empty, and the length check refuses it.
    std::getline(password_input, password);
    // Input with Windows line endings keeps a carriage return after getline, which would otherwise
    // count as an unprintable character and fail the check.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!IsValidPassword(password)) {
        std::fprintf(out, "tomelo-service: a password has 6 to 64 printable ASCII characters\n");
        return 1;
    }
    std::string display = display_name.empty() ? name : display_name;
    if (!store.CreateAccount(name, Md5Hex(password), display, "", "")) {
        std::fprintf(out, "tomelo-service: cannot create the account %s\n", name.c_str());
        return 1;
    }
    std::fprintf(out, "account %s created\n", name.c_str());
    return 0;
}

}  // namespace tomelo::service
