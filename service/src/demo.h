// The demo data folder: an account, a shelf of books of every kind, bookmarks and notes, a
// signing key and one update package.
#pragma once

#include <filesystem>
#include <string>

namespace tomelo::service {

constexpr const char* kDemoAccount = "demo";
constexpr const char* kDemoPassword = "demo1234";
constexpr const char* kDemoPackageVersion = "112";

// Creates a data folder in `dir` (which must not hold a service database yet): the signing key
// and the category catalogue, and unless `with_demo` is false the demo account, books and
// package. With a category file (the program's configuration) its catalogue replaces the
// built-in one.
bool InitDemo(const std::filesystem::path& dir, const std::filesystem::path& category_file,
              int password_iterations, bool with_demo, std::string* error);

}  // namespace tomelo::service
