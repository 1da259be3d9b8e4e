// The demo data folder: an account, a shelf of books of every kind, bookmarks and notes. It holds
// no update package: packages come signed from the publisher's release command, whose key never
// lives in a service's data folder.
#pragma once

#include <filesystem>
#include <string>

namespace tomelo::service {

constexpr const char* kDemoAccount = "demo";
constexpr const char* kDemoPassword = "demo1234";

// Creates a data folder in `dir` (which must not hold a service database yet): the category
// catalogue, and unless `with_demo` is false the demo account and books. With a category file (the
// program's configuration) its catalogue replaces the built-in one.
bool InitDemo(const std::filesystem::path& dir, const std::filesystem::path& category_file,
              int password_iterations, bool with_demo, std::string* error);

}  // namespace tomelo::service
