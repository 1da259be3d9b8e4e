/*
 * Tests how language packs are found, chosen, loaded and looked up. Packs are XML files in the
 * lang folder: ListLanguages collects their file and display names, and LoadLanguage opens the
 * configured pack or one picked by the system language. LangText and MenuText then read from the
 * pack loaded last. SwitchLanguage only works on names listed before, and stores the matching file
 * name in the configuration for a later start. The last test checks the packs beside the
 * executable against the texts and menu items in use.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>

#include "store/config.h"
#include "store/language.h"
#include "support.h"

using testsupport::TempFolder;

namespace {

// Name and body are inserted as they are, so they must be valid XML in UTF-8. Tests pass Chinese
// as escaped bytes for this reason.
std::string Pack(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><langure name=\"" + name + "\">" + body +
           "</langure>";
}

// A program folder with a configuration and a lang folder.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CreateDirectoryW((temp_ / L"lang").c_str(), nullptr);
        // The configuration file has to be written before LoadConfig, which fails when it is
        // missing. It names no language, so the language id decides until a test sets one.
        ASSERT_TRUE(testsupport::WriteBytes(temp_ / L"tomelo.xml", "<tomelo><category/></tomelo>"));
        ASSERT_TRUE(config_.LoadConfig(temp_.Path()));
    }
    void AddPack(const std::wstring& file, const std::string& xml) {
        ASSERT_TRUE(testsupport::WriteBytes(temp_ / (L"lang\\" + file), xml));
    }
    std::vector<std::wstring> MenuItems(HMENU menu) {
        std::vector<std::wstring> items;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            items.push_back(text);
            // The language items share one command id, so the id alone cannot tell which language
            // was picked.
            EXPECT_EQ(::GetMenuItemID(menu, i), 32898u);
        }
        return items;
    }

    TempFolder temp_;
    ProgramConfig config_;
    LanguagePacks packs_;
};

}  // namespace

TEST_F(LanguageTest, ListsOnlyPacksThatOpen) {
    // An existing but empty lang folder counts as no languages.
    EXPECT_EQ(packs_.ListLanguages(temp_.Path()), 0);
    AddPack(L"English.xml", Pack("English", ""));
    AddPack(L"Chinese.xml", Pack("\xE4\xB8\xAD\xE6\x96\x87", ""));  // 中文
    AddPack(L"Broken.xml", "<langure name=\"x\">");
    AddPack(L"NoRoot.xml", "<other/>");
    AddPack(L"notes.txt", Pack("Text", ""));
    ::CreateDirectoryW((temp_ / L"lang\\folder.xml").c_str(), nullptr);

    // Six entries give three packs. Broken.xml does not parse, notes.txt has another extension and
    // folder.xml is a folder. NoRoot.xml is well formed, so it is listed, but with an empty name.
    ASSERT_EQ(packs_.ListLanguages(temp_.Path()), 3);
    // Files and Names run in parallel, with one index for both. The map makes the comparison
    // independent of the order in which the folder is read.
    std::map<std::wstring, std::wstring> byFile;
    for (size_t i = 0; i < packs_.Files().size(); ++i) {
        byFile[packs_.Files()[i]] = packs_.Names()[i];
    }
    EXPECT_EQ(byFile,
              (std::map<std::wstring, std::wstring>{
                  {L"English.xml", L"English"}, {L"Chinese.xml", L"中文"}, {L"NoRoot.xml", L""}}));
}

TEST_F(LanguageTest, ChoiceFollowsConfigurationThenSystemLanguage) {
    EXPECT_EQ(LanguagePacks::ChoosePack(L"", 0x0804), L"Chinese.xml");
    // 0x0409 is US English and 0x0404 is Chinese as used in Taiwan; both lead to the English pack,
    // and only 0x0804 to the Chinese one.
    EXPECT_EQ(LanguagePacks::ChoosePack(L"", 0x0409), L"English.xml");
    EXPECT_EQ(LanguagePacks::ChoosePack(L"", 0x0404), L"English.xml") << "only mainland Chinese";
    // The configured name wins over the system language and is returned without a look at the
    // disk, as no Mine.xml exists.
    EXPECT_EQ(LanguagePacks::ChoosePack(L"Mine.xml", 0x0804), L"Mine.xml");

    // English is chosen even when only the Chinese pack exists: the load then fails.
    AddPack(L"Chinese.xml", Pack("zh", "<string><s1>\xE4\xB9\xA6</s1></string>"));
    EXPECT_FALSE(packs_.LoadLanguage(temp_.Path(), config_, 0x0409));
    ASSERT_TRUE(packs_.LoadLanguage(temp_.Path(), config_, 0x0804));
    EXPECT_EQ(packs_.LangText(1), L"书");

    // A configured name is a file of the lang folder, nothing else.
    ASSERT_TRUE(testsupport::WriteBytes(temp_ / L"outside.xml", Pack("x", "")));
    // The configuration accepts the name as it is; the refusal comes from LoadLanguage. The file
    // named is a well-formed pack one folder up, so the failure is not due to a missing or broken
    // file.
    ASSERT_TRUE(config_.SetLanguageFile(L"..\\outside.xml"));
    EXPECT_FALSE(packs_.LoadLanguage(temp_.Path(), config_, 0x0804));
}

TEST_F(LanguageTest, SystemLanguageZhCNPicksChinese) {
    REQUIRE_ZH_CN_LOCALE();
    EXPECT_EQ(::GetSystemDefaultLangID(), 0x0804);
    AddPack(L"Chinese.xml", Pack("zh", "<string><s1>\xE4\xB8\xAD</s1></string>"));
    AddPack(L"English.xml", Pack("en", "<string><s1>en</s1></string>"));
    // Without a language id the call uses the system's own, which the line above has shown to be
    // 0x0804.
    ASSERT_TRUE(packs_.LoadLanguage(temp_.Path(), config_));
    EXPECT_EQ(packs_.LangText(1), L"中");
}

TEST_F(LanguageTest, TextAndMenuLookups) {
    AddPack(L"Test.xml", Pack("T",
                              "<string><!-- c --><s1>A\xE0\xB2\xA0"
                              "B</s1><s2>  padded  </s2><s02>no</s02>"
                              "<s3>first</s3><s3>second</s3><s10>ten</s10></string>"
                              "<menu><menu0><id0>Open</id0><id2>X\xE0\xB2\xA0Y</id2></menu0>"
                              "<menu10><id1>\xE5\x88\xA0\xE9\x99\xA4</id1></menu10></menu>"));
    // A text number n is looked up as the element sn, and a menu text by its menu and id numbers,
    // so s10 and menu10 must not be confused with s1 and a trailing digit.
    ASSERT_TRUE(packs_.LoadPack(temp_ / L"lang\\Test.xml"));
    EXPECT_EQ(packs_.LangText(1), L"AB") << "U+0CA0 removed";
    // Spaces around a text are trimmed, so a pack cannot carry a leading or trailing space into
    // the program.
    EXPECT_EQ(packs_.LangText(2), L"padded");
    // When a number occurs twice the first element counts.
    EXPECT_EQ(packs_.LangText(3), L"first");
    EXPECT_EQ(packs_.LangText(10), L"ten");
    EXPECT_EQ(packs_.LangText(4), L"");
    EXPECT_EQ(packs_.MenuText(0, 0), L"Open");
    EXPECT_EQ(packs_.MenuText(0, 2), L"X\x0CA0Y") << "menu texts are unchanged";
    EXPECT_EQ(packs_.MenuText(10, 1), L"删除");
    EXPECT_EQ(packs_.MenuText(0, 1), L"");
    EXPECT_EQ(packs_.MenuText(3, 0), L"");

    EXPECT_FALSE(packs_.LoadPack(temp_ / L"lang\\Missing.xml"));
    EXPECT_EQ(packs_.LangText(1), L"") << "nothing left of the previous pack";
}

TEST_F(LanguageTest, MenuOrderSwitchAndRestart) {
    AddPack(L"zz.xml", Pack("\xE4\xB8\xAD\xE6\x96\x87",
                            "<string><s153>Switch to </s153><s154>?</s154></string>"));
    AddPack(L"aa.xml", Pack("English", ""));
    AddPack(L"mm.xml", Pack("English", ""));
    ASSERT_EQ(packs_.ListLanguages(temp_.Path()), 3);

    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 1, L"Existing");
    ::DeleteMenu(menu, 0, MF_BYPOSITION);
    packs_.LanguageMenu(menu);
    // Two packs with the same display name give two menu items; duplicates are not merged.
    EXPECT_EQ(MenuItems(menu), (std::vector<std::wstring>{L"English", L"English", L"中文"}));
    ::DestroyMenu(menu);

    // The first pack listed under a name wins.
    const int first = packs_.FindLanguage(L"English");
    // FindLanguage gives -1 for an unknown name, so this must hold before the result is cast to an
    // index below.
    ASSERT_GE(first, 0);
    ASSERT_TRUE(packs_.SwitchLanguage(L"English", config_));
    ProgramConfig stored;
    ASSERT_TRUE(stored.LoadConfig(temp_.Path()));
    // Either aa.xml or mm.xml may be listed first, so the expected file is taken through the index
    // and not written out.
    EXPECT_EQ(stored.GetLanguageFile(), packs_.Files()[static_cast<size_t>(first)]);
    EXPECT_FALSE(packs_.SwitchLanguage(L"Klingon", config_));
    EXPECT_EQ(packs_.FindLanguage(L"Klingon"), -1);

    ASSERT_TRUE(packs_.LoadPack(temp_ / L"lang\\zz.xml"));
    // The name goes between texts 153 and 154. The space at the end of "Switch to " is gone
    // because texts are trimmed on reading, so the words run together.
    EXPECT_EQ(packs_.SwitchQuestion(L"English"), L"Switch toEnglish?");
    // The program path is quoted because the folder may contain a space; the argument 1 stays
    // outside the quotes. The folder is passed with its closing backslash.
    EXPECT_EQ(LanguagePacks::RestartCommandLine(L"C:\\A B\\"), L"\"C:\\A B\\tomelo.exe\" 1");
}

// The shipped packs define every text and every menu item the program shows.
TEST(ShippedPacksTest, DefineEveryTextAndMenuItem) {
    // Items of menus 0 to 10 the main window builds.
    const std::map<int, std::vector<int>> menuItems = {
        {0, {2, 3, 5, 6, 8, 9, 13, 14}},
        {1, {0, 1, 2, 3, 12, 13, 14, 17, 18}},
        {2, {0, 1, 2, 4, 5, 6}},
        {3, {0, 1, 3}},
        {4, {0, 1}},
        {5, {0, 1, 4, 5, 6, 7, 8, 10}},
        {6, {0, 2, 3, 4, 6}},
        {7, {0, 1, 2, 3, 5, 6, 8}},
        {8, {0, 2}},
        {9, {0, 1, 2, 3, 4, 5}},
        {10, {0, 1}},
    };
    LanguagePacks packs;
    ASSERT_EQ(packs.ListLanguages(testsupport::ExecutableFolder()), 2);
    std::set<std::wstring> names(packs.Names().begin(), packs.Names().end());
    // The set drops repeats, so two packs under the same name would leave a size of 1.
    EXPECT_EQ(names.size(), 2u) << "two distinct display names";
    for (const wchar_t* file : {L"Chinese.xml", L"English.xml"}) {
        // Each load replaces the previous pack, so the second round cannot be satisfied by texts
        // left from the first. The executable folder ends in a backslash, as lang is appended
        // directly.
        ASSERT_TRUE(packs.LoadPack(testsupport::ExecutableFolder() + L"lang\\" + file)) << file;
        for (int number = 1; number <= 229; ++number) {
            // A missing element and an empty one both read as an empty string, so either fails
            // here.
            EXPECT_FALSE(packs.LangText(number).empty()) << file << " text " << number;
        }
        // Only the numbers in the table are looked up. An item added to a menu needs its number
        // there too, or a pack without it would go unnoticed.
        for (const auto& [menu, items] : menuItems) {
            for (int item : items) {
                EXPECT_FALSE(packs.MenuText(menu, item).empty())
                    << file << " menu " << menu << " item " << item;
            }
        }
    }
}
