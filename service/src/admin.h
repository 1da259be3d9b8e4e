// Administration of a data folder from the command line: adding books (EPUB, Markdown, text or
// book files), listing and removing them, adding accounts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace tomelo::service {

struct AddBookOptions {
    std::vector<std::filesystem::path> files;
    std::string title, author;  // empty: taken from the document (title: else the file name)
    std::string category;       // a category's id or name (case ignored); empty: the first one
    int kind = 2;               // shelf filter key: 1, 2, 4 or 8
    std::vector<std::string> shelves;  // account names
    bool is_public = true;             // readable in the online reader
};

// The book file bytes made from an EPUB, Markdown or text file by the packer's converters, or
// the bytes of a book file (".tomelo") as it is, checked to decode. Fills the title and author
// the document names (when it names them) and the page count.
std::optional<std::string> MakeBookBytes(const std::filesystem::path& file, std::string* title,
                                         std::string* author, int* pages, std::string* error);

// The page count of book file bytes when the library's decoders read them as a book: pages,
// contents and the first page; nothing (with a message) otherwise.
std::optional<int> CheckBookBytes(const std::string& bytes, std::string* error);

// Adds each file as a book, printing one progress line per file to `out`. A file that cannot
// be converted is reported and skipped; nothing of it is stored. Returns the exit status: 0
// when every file was added.
int AddBooks(Store& store, const AddBookOptions& options, FILE* out);
int ListBooks(Store& store, FILE* out);
// Takes the book off every shelf and out of the library, then removes its file.
int RemoveBook(Store& store, int64_t id, FILE* out);
// Creates an account whose password is the first line of `password_input`.
int AddAccount(Store& store, const std::string& name, const std::string& display_name,
               std::istream& password_input, FILE* out);

// Account names: 1 to 32 letters, digits and . _ - @. Passwords: 6 to 64 printable ASCII
// characters.
bool IsValidAccountName(const std::string& name);
bool IsValidPassword(const std::string& password);

}  // namespace tomelo::service
