/*
 * Runs SafeComponents over tables of names that must be split or refused, and checks the text that
 * Printable makes fit for display. Accepted names are compared component by component; refused
 * ones must also give a reason.
 */
#include "safe_path.h"

#include <gtest/gtest.h>

namespace unpack {
namespace {

TEST(SafePath, KeepsOrdinaryNamesAndSplitsBothSeparators) {
    const struct {
        const char* name;
        std::vector<std::string> components;
    } cases[] = {
        {"file.txt", {"file.txt"}},
        {"dir/sub/file.txt", {"dir", "sub", "file.txt"}},
        {"dir\\sub\\file.txt", {"dir", "sub", "file.txt"}},
        {"./a//b/./c", {"a", "b", "c"}},
        {"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88/x.txt",
         {"\xE8\xA1\xA8\xE3\x81\xA0\xE3\x82\x88", "x.txt"}},
        {"CONFIG.txt", {"CONFIG.txt"}},
        {"COM10", {"COM10"}},
        {".hidden", {".hidden"}},
        {"a..b", {"a..b"}},
    };
    // CONFIG.txt and COM10 are there to show that a device name counts only as a whole, not as a
    // prefix. Empty and "." components vanish: "./a//b/./c" gives a, b, c.
    for (const auto& c : cases) {
        std::vector<std::string> components;
        std::string reason;
        EXPECT_TRUE(SafeComponents(c.name, components, reason)) << c.name << ": " << reason;
        EXPECT_EQ(components, c.components) << c.name;
    }
}

TEST(SafePath, RefusesNamesThatLeaveTheDestinationOrNameDevices) {
    // "a\x01" and "b" are separate literals because a hex escape takes every hex digit after it,
    // and b is one. "a/.." is refused although it stays inside the destination.
    const char* cases[] = {
        "",
        "/etc/passwd",
        "\\evil",
        "\\\\server\\share\\evil",
        "//server/share/evil",
        "C:\\evil",
        "C:evil",
        "c:/evil",
        "..",
        "../evil",
        "..\\evil",
        "a/../../evil",
        "a\\..\\..\\evil",
        "a/..",
        "...",
        "evil.",
        "evil ",
        "CON",
        "con",
        "NUL.txt",
        "aux",
        "dir/PRN",
        "COM1",
        "lpt9.log",
        "CONOUT$",
        "COM\xC2\xB9",
        "file:stream",
        "a\x01"
        "b",
        "what?",
        "a*b",
        "a|b",
        "a<b",
        "a>b",
        "a\"b",
        "\xFF\xFE",
        "\xC0\xAF",
        ".",
        "./",
    };
    for (const char* name : cases) {
        std::vector<std::string> components;
        std::string reason;
        EXPECT_FALSE(SafeComponents(name, components, reason)) << "accepted: " << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
}

TEST(SafePath, PrintableReplacesControlCharacters) {
    // ESC and the newline each become one '?', and the rest of the terminal sequence stays as
    // plain text.
    EXPECT_EQ(Printable("a\x1b[2Jb\n"), "a?[2Jb?");
}

}  // namespace
}  // namespace unpack
