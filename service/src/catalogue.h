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

// Copies a package into the packages folder, signs it with the data folder's key (the
// signature beside it, the package's name followed by ".sig") and registers it.
bool AddUpdatePackage(Store& store, const std::string& version,
                      const std::filesystem::path& package, std::string* error);

// Reads the category catalogue of the program's configuration file ("tomelo/category" with
// nested elements carrying "name" and "id").
bool ReadCategoryFile(const std::filesystem::path& file, std::vector<Category>* categories,
                      std::string* error);

}  // namespace tomelo::service
