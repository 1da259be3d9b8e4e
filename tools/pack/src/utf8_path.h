// Paths given as UTF-8 text. Every file name of a document travels as UTF-8 std::string; on
// Windows a plain std::string path would be read in the ANSI code page, so names outside it
// (Chinese, for one) would not open. These two convert at the edge, the same on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tomelo::pack {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace tomelo::pack
