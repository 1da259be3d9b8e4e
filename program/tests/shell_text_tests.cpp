/*
 * Checks the conversions between wide text, UTF-8 and the narrow code page in both directions,
 * with null and empty input giving empty strings. The narrow conversions depend on a code page set
 * for the process, so the tests that use them share a fixture that resets it.
 */
#include <gtest/gtest.h>

#include "shell/text.h"
#include "support.h"

namespace {

// Restores the system code page at the end of a test.
class CodePageTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test that chose 936 cannot change what the next one
    // sees.
    void TearDown() override { SetNarrowCodePage(0); }
};

const char kChineseGbk[] = "\xD6\xD0\xCE\xC4\xCA\xE9\xBC\xDC";  // 中文书架
const char kChineseUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB9\xA6\xE6\x9E\xB6";

}  // namespace

TEST(TextTest, Utf8BothWaysWithChineseAndBeyondTheBasicPlane) {
    EXPECT_EQ(Utf8ToWide(kChineseUtf8), L"中文书架");
    EXPECT_EQ(WideToUtf8(L"中文书架"), kChineseUtf8);
    // U+1F4D6 takes two wchar_t units on Windows and four bytes in UTF-8, so a conversion unit by
    // unit would break it.
    const std::wstring mixed = L"Book 书 \U0001F4D6 end";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(mixed.c_str()).c_str()), mixed);
    EXPECT_EQ(Utf8ToWide(nullptr), L"");
    EXPECT_EQ(WideToUtf8(nullptr), "");
    EXPECT_EQ(Utf8ToWide(""), L"");

    // No length limit.
    std::wstring longText;
    for (int i = 0; i < 100000; ++i) {
        // The characters run from U+4E00 to U+55CF, which take three bytes each in UTF-8: 100000
        // characters give 300000 bytes.
        longText += static_cast<wchar_t>(L'一' + i % 2000);
    }
    const std::string longUtf8 = WideToUtf8(longText.c_str());
    EXPECT_EQ(longUtf8.size(), longText.size() * 3);
    EXPECT_EQ(Utf8ToWide(longUtf8.c_str()), longText);
}

TEST_F(CodePageTest, FixedSimplifiedChineseCodePage) {
    SetNarrowCodePage(936);
    EXPECT_EQ(NarrowCodePage(), 936u);
    EXPECT_EQ(WideToAnsi(L"中文书架"), kChineseGbk);
    EXPECT_EQ(AnsiToWide(kChineseGbk), L"中文书架");
    EXPECT_EQ(AnsiToWide("plain ascii"), L"plain ascii");
    EXPECT_EQ(AnsiToWide(nullptr), L"");
    EXPECT_EQ(WideToAnsi(nullptr), "");
}

TEST_F(CodePageTest, SystemCodePageByDefault) {
    EXPECT_EQ(NarrowCodePage(), static_cast<UINT>(CP_ACP));
    EXPECT_EQ(AnsiToWide("abc"), L"abc");
    EXPECT_EQ(WideToAnsi(L"abc"), "abc");
}

TEST_F(CodePageTest, SystemCodePageUnderChineseLocaleZhCN) {
    REQUIRE_ZH_CN_LOCALE();
    EXPECT_EQ(WideToAnsi(L"中文书架"), kChineseGbk);
    EXPECT_EQ(AnsiToWide(kChineseGbk), L"中文书架");
}
