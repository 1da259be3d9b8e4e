/*
 * Covers the program configuration: loading tomelo.xml from a folder, reading its settings with
 * defaults, storing the language choice, and turning the category elements into a tree view. Most
 * tests write a small file into a temporary folder and load it from there, while the last one
 * loads the configuration beside the test executable. TreeHost supplies a real tree control and
 * renders its items as one string, so nesting, order and ids can be compared at once.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <set>

#include "base/window.h"
#include "store/config.h"
#include "support.h"

using testsupport::TempFolder;

namespace {

// A tree view in a top-level window, for the catalogue.
class TreeHost {
public:
    TreeHost() {
        // The tree view class must be registered before a window of that class can be created.
        INITCOMMONCONTROLSEX init{sizeof(init), ICC_TREEVIEW_CLASSES};
        ::InitCommonControlsEx(&init);
        parent_.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0, RECT{0, 0, 300, 400});
        // The tree is a child window, so the parent has to exist first. If creation fails the
        // handle stays null, which a test can check through Tree.
        tree_ = ::CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 400,
                                  parent_.Hwnd(), nullptr, nullptr, nullptr);
    }
    HWND Tree() const { return tree_; }

    // "name(id)[children]" of the items under a parent, in order.
    std::wstring Describe(HTREEITEM parent = TVI_ROOT) const {
        std::wstring text;
        // TVI_ROOT is a special value and not an item, so it must not be passed on as a parent.
        // The top level starts from the root item instead.
        HTREEITEM item = TreeView_GetChild(tree_, parent == TVI_ROOT ? nullptr : parent);
        if (parent == TVI_ROOT) {
            item = TreeView_GetRoot(tree_);
        }
        for (; item != nullptr; item = TreeView_GetNextSibling(tree_, item)) {
            // Holds 63 characters and the terminator; a longer name would come back cut.
            wchar_t name[64] = {};
            TVITEMW data{};
            data.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            data.hItem = item;
            data.pszText = name;
            data.cchTextMax = 64;
            TreeView_GetItem(tree_, &data);
            EXPECT_EQ(data.iImage, 4);
            EXPECT_EQ(data.iSelectedImage, 4);
            text += std::wstring(name) + L"(" + std::to_wstring(data.lParam) + L")";
            // Children are described by recursion inside brackets, and each item ends with a
            // space. An item A1 with one child gives "A1(11)[A1a(111) ] ", so the space before the
            // bracket belongs in expected strings.
            if (TreeView_GetChild(tree_, item) != nullptr) {
                text += L"[" + Describe(item) + L"]";
            }
            text += L" ";
        }
        return text;
    }
    size_t Count() const { return static_cast<size_t>(TreeView_GetCount(tree_)); }

private:
    tomelo::Window parent_;
    HWND tree_ = nullptr;
};

void WriteConfig(const TempFolder& folder, const std::string& xml) {
    // A failed assertion leaves only this helper, and the calling test goes on with whatever file
    // is there.
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"tomelo.xml", xml));
}

}  // namespace

TEST(ConfigTest, LoadFailsForMissingOrMalformedFile) {
    TempFolder temp;
    ProgramConfig config;
    EXPECT_FALSE(config.LoadConfig(temp.Path()));
    // The category element is not closed, so the file exists but cannot be parsed.
    WriteConfig(temp, "<tomelo><category></tomelo>");
    EXPECT_FALSE(config.LoadConfig(temp.Path()));
}

TEST(ConfigTest, LanguageChoiceAndSettingsWithDefaults) {
    TempFolder temp;
    WriteConfig(temp, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tomelo><category/></tomelo>");
    ProgramConfig config;
    ASSERT_TRUE(config.LoadConfig(temp.Path()));
    EXPECT_EQ(config.GetLanguageFile(), L"");
    EXPECT_EQ(config.ServiceAddress(), L"http://127.0.0.1:8930");
    EXPECT_EQ(config.NarrowCodePage(), 0u);
    EXPECT_EQ(config.HomeMarker(), "TomeloID");
    EXPECT_FALSE(config.FirstCategory());

    ASSERT_TRUE(config.SetLanguageFile(L"English.xml"));
    // A second object reads the file again, which shows that the choice was written to disk and
    // not only kept in memory.
    ProgramConfig reread;
    ASSERT_TRUE(reread.LoadConfig(temp.Path()));
    EXPECT_EQ(reread.GetLanguageFile(), L"English.xml");
    EXPECT_TRUE(reread.Document().SelectNode(L"tomelo/category")) << "the rest is kept";

    WriteConfig(temp,
                "<tomelo langure=\"Chinese.xml\" service=\"http://books.example:81\" "
                "codepage=\"936\" marker=\"ABCDEFGH\"/>");
    // Loading into the same object replaces the earlier values, including the English.xml choice
    // stored above.
    ASSERT_TRUE(config.LoadConfig(temp.Path()));
    EXPECT_EQ(config.GetLanguageFile(), L"Chinese.xml");
    EXPECT_EQ(config.ServiceAddress(), L"http://books.example:81");
    EXPECT_EQ(config.NarrowCodePage(), 936u);
    EXPECT_EQ(config.HomeMarker(), "ABCDEFGH");

    WriteConfig(temp, "<tomelo codepage=\"123456\"/>");
    ASSERT_TRUE(config.LoadConfig(temp.Path()));
    EXPECT_EQ(config.NarrowCodePage(), 0u) << "an unknown code page falls back to the system's";
}

TEST(ConfigTest, CatalogueTreeKeepsNestingOrderAndIds) {
    TempFolder temp;
    WriteConfig(temp,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tomelo><category>"
                "<type name=\"A\" id=\"1\"><x name=\"A1\" id=\"11\"><deep name=\"A1a\" id=\"111\"/>"
                "</x><!-- a comment --><y name=\"A2\" id=\"12abc\"/></type>"
                "<type name=\"B\" id=\"abc\"/><other id=\"3\"/></category></tomelo>");
    ProgramConfig config;
    ASSERT_TRUE(config.LoadConfig(temp.Path()));
    TreeHost host;
    ASSERT_NE(host.Tree(), nullptr);
    ProgramConfig::AddCategoryNodes(config.FirstCategory(), host.Tree(), TVI_ROOT);
    // Element names play no part and the XML comment is skipped. Ids are read from their leading
    // digits, so "12abc" gives 12 and "abc" gives 0. The element without a name still becomes an
    // item, with empty text before its (3).
    EXPECT_EQ(host.Describe(), L"A(1)[A1(11)[A1a(111) ] A2(12) ] B(0) (3) ");

    WriteConfig(temp, "<tomelo><category/></tomelo>");
    ASSERT_TRUE(config.LoadConfig(temp.Path()));
    TreeHost empty;
    // A category without children gives an empty first node, which adds nothing.
    ProgramConfig::AddCategoryNodes(config.FirstCategory(), empty.Tree(), TVI_ROOT);
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(ConfigTest, ShippedConfigurationAndCatalogue) {
    ProgramConfig config;
    ASSERT_TRUE(config.LoadConfig(testsupport::ExecutableFolder()));
    EXPECT_EQ(config.GetLanguageFile(), L"") << "ships following the system language";
    EXPECT_EQ(config.ServiceAddress(), L"http://127.0.0.1:8930");

    TreeHost host;
    ProgramConfig::AddCategoryNodes(config.FirstCategory(), host.Tree(), TVI_ROOT);
    EXPECT_GE(host.Count(), 30u);

    // Two levels; ids unique, non-zero, each child's id in its parent's hundred; Chinese names.
    std::set<LPARAM> ids;
    int topLevel = 0;
    for (HTREEITEM top = TreeView_GetRoot(host.Tree()); top;
         top = TreeView_GetNextSibling(host.Tree(), top)) {
        ++topLevel;
        TVITEMW data{};
        data.mask = TVIF_PARAM | TVIF_TEXT;
        wchar_t name[64] = {};
        data.hItem = top;
        data.pszText = name;
        data.cchTextMax = 64;
        TreeView_GetItem(host.Tree(), &data);
        // U+4E00 is the first character of the main block of Chinese characters, so a Latin name
        // would fail here.
        EXPECT_GE(name[0], 0x4E00) << "a Chinese name";
        // insert reports false for an id already in the set, which makes a duplicate visible at
        // the item that repeats it.
        EXPECT_TRUE(ids.insert(data.lParam).second);
        // Kept apart because the loop below reads the children into the same structure and
        // overwrites lParam.
        const LPARAM parentId = data.lParam;
        int children = 0;
        for (HTREEITEM child = TreeView_GetChild(host.Tree(), top); child;
             child = TreeView_GetNextSibling(host.Tree(), child)) {
            ++children;
            data.hItem = child;
            TreeView_GetItem(host.Tree(), &data);
            EXPECT_TRUE(ids.insert(data.lParam).second) << data.lParam;
            // Integer division drops the last two digits, so a parent 12 accepts children 1200 to
            // 1299.
            EXPECT_EQ(data.lParam / 100, parentId);
            EXPECT_EQ(TreeView_GetChild(host.Tree(), child), nullptr) << "two levels";
        }
        EXPECT_GT(children, 0);
    }
    EXPECT_GE(topLevel, 5);
    // An id that is not a number would be read as 0, so this also catches a mistyped one.
    EXPECT_EQ(ids.count(0), 0u);
}
