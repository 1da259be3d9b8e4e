// Adding books, categories and update packages to a data folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store.h"

namespace tomelo::service {

// Writes book file bytes into the library folder under a new random name; the name.
std::optional<std::string> WriteLibraryFile(Store& store, const std::string& bytes,
                                            std::string* error);

// Stores the book file bytes in the library folder and then registers the book and puts it on
// the given shelves in one transaction; the new id. On failure nothing stays behind: no row and
// no file.
std::optional<int64_t> AddBookFile(Store& store, const std::string& bytes, Book book,
                                   std::string* error, const std::vector<int64_t>& shelves = {});

// Whether a package of that version may be registered: 1 to 19 digits, and after every
// registered version both byte by byte (as the program compares versions) and as a number (as
// the service picks the newest); otherwise false with the reason in `error`.
bool CheckPackageVersion(Store& store, const std::string& version, std::string* error);

// Registers a package the publisher made: copies it into the packages folder with the signed
// statement beside it ("<package>.statement", written by the release command with the
// publisher's key; it must speak of this file name, this version and these bytes) and, when
// there is one, the package's detached signature ("<package>.sig", for programs from before the
// statements). The service signs nothing.
bool AddUpdatePackage(Store& store, const std::string& version,
                      const std::filesystem::path& package, std::string* error);

// Reads the category catalogue of the program's configuration file ("tomelo/category" with
// nested elements carrying "name" and "id").
bool ReadCategoryFile(const std::filesystem::path& file, std::vector<Category>* categories,
                      std::string* error);

}  // namespace tomelo::service
