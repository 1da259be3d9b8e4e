// The converter's book files, byte for byte: each input of the golden list is converted as
// tomelo-pack converts it and the file's digest compared with the one the list gives. The same
// test runs natively and, in the Windows build, under Wine: both builds make the same books.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats.h"
#include "md5.h"
#include "utf8_path.h"

namespace tomelo::pack {
namespace {

namespace fs = std::filesystem;

// A Linux path as the build names it; Wine sees the Linux root as drive Z:.
std::string Native(const std::string& path) {
#ifdef _WIN32
    return "Z:" + path;
#else
    return path;
#endif
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(GoldenBooksTest, EveryInputMakesTheBookFileItAlwaysMade) {
    const std::string data = Native(TOMELO_PACK_TEST_DATA);
    std::istringstream list(Slurp(Utf8Path(data + "/golden_books.txt")));
    const fs::path out = fs::temp_directory_path() / "tomelo-golden-book.tomelo";
    int checked = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string input, digest;
        PackOptions options;
        ASSERT_TRUE(fields >> input >> options.page_chars >> options.fragment_bytes >> digest)
            << line;
        const std::string shared = "shared:";
        std::string path = input.rfind(shared, 0) == 0
                               ? Native(TOMELO_SHARED_FIXTURES) + "/epub/" + input.substr(7)
                               : data + "/" + input;
        std::string error;
        std::optional<Document> document = ReadDocument(path, &error);
        ASSERT_TRUE(document) << input << ": " << error;
        ASSERT_TRUE(WriteBookFile(PathUtf8(out), Paginate(*document, options), &error))
            << input << ": " << error;
        std::string book = Slurp(out);
        char hex[33];
        Md5Hex(book.data(), book.size(), hex);
        EXPECT_EQ(hex, digest) << input << " (" << book.size() << " bytes)";
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the golden list names no book";
    std::error_code ec;
    fs::remove(out, ec);
}

}  // namespace
}  // namespace tomelo::pack
