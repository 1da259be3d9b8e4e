// The converter's book files, byte for byte: each input of the golden list is converted as
// tomelo-pack converts it and the file's digest compared with the one the list gives. The same
// test runs natively and, in the Windows build, under Wine: both builds make the same books.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// Names outside the ANSI code page (on Windows a plain narrow path would not open them): the
// inputs copied under Chinese names make the same books, written under Chinese names.
TEST(GoldenBooksTest, ChineseFileNamesAreReadAndWritten) {
    const std::string data = Native(TOMELO_PACK_TEST_DATA);
    const fs::path folder = fs::temp_directory_path() / Utf8Path("tomelo-书架-测试");
    std::error_code ec;
    fs::remove_all(folder, ec);
    ASSERT_TRUE(fs::create_directories(folder / Utf8Path("图片")));
    struct Copy {
        std::string from, to;
    } copies[] = {
        {data + "/notes.md", "图片/笔记.md"},
        {data + "/pic.gif", "图片/pic.gif"},
        {data + "/marked_up_nav.epub", "导航.epub"},
    };
    for (const Copy& c : copies) fs::copy_file(Utf8Path(c.from), folder / Utf8Path(c.to));
    std::istringstream list(Slurp(Utf8Path(data + "/golden_books.txt")));
    std::map<std::string, std::string> golden;
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string input, pages, fragments, digest;
        if (fields >> input >> pages >> fragments >> digest) golden[input] = digest;
    }
    struct Case {
        std::string input, golden_name;
        PackOptions options;
    } cases[] = {
        {"图片/笔记.md", "notes.md", {200, 512}},
        {"导航.epub", "marked_up_nav.epub", {}},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<Document> document =
            ReadDocument(PathUtf8(folder / Utf8Path(c.input)), &error);
        ASSERT_TRUE(document) << c.input << ": " << error;
        const fs::path out = folder / Utf8Path("书.tomelo");
        ASSERT_TRUE(WriteBookFile(PathUtf8(out), Paginate(*document, c.options), &error)) << error;
        std::string book = Slurp(out);
        char hex[33];
        Md5Hex(book.data(), book.size(), hex);
        EXPECT_EQ(hex, golden[c.golden_name]) << c.input;
    }
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace tomelo::pack
