// The details dialog CBookInfo and the category chooser CClsDlg, run modeless so that the tests
// can work them: the starting name, the file chooser and the drop on the path field, the three
// checks of OK in their order, trimming, and the category text and query of each level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ids.h"
#include "shell/text.h"
#include "ui/toolkit.h"
#include "upload/book_info.h"
#include "upload_support.h"

namespace {

using uploadtest::UploadBed;
using uploadtest::UploadTestWindow;

std::wstring TextOf(const tomelo::Window& window) {
    return ui::WindowText(window.Hwnd());
}

void SetText(const tomelo::Window& window, const std::wstring& text) {
    ::SetWindowTextW(window.Hwnd(), text.c_str());
}

// Sends what a click on OK sends. SendMessageW returns only after the dialog has handled it, so
// the checks that follow see the finished result without waiting.
void PressOk(CxSizeDlg& dialog) {
    ::SendMessageW(dialog.Hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// A details dialog over the test window, with choosers that answer from the test.
class DetailsRun {
public:
    // The choosers capture this object, so a run has to stay where it was built. They read the
    // answer fields at each call, which lets a test change an answer between two presses of OK.
    DetailsRun(UploadBed& bed, const std::wstring& path)
        : window(bed.services), dialog(bed.services, path, item) {
        // An empty chosenFile, its starting value, is how the chooser reports that it was
        // cancelled.
        dialog.SetFileChooser([this](HWND) {
            ++fileChooserRuns;
            return chosenFile;
        });
        dialog.SetCategoryChooser([this](HWND, std::wstring& text, std::wstring& query) {
            ++categoryChooserRuns;
            text = categoryText;
            query = categoryQuery;
            // An empty query means cancelled, so a test has to set categoryQuery, not just
            // categoryText, to have a category taken.
            return !categoryQuery.empty();
        });
        dialog.CreateModeless(window.Hwnd());
    }
    // Members are built in this order and destroyed in reverse: the window outlives the dialog
    // opened over it, and item exists before the dialog that is given it and fills it on OK.
    UploadTestWindow window;
    UploadItem item;
    CBookInfo dialog;
    std::wstring chosenFile;
    std::wstring categoryText;
    std::wstring categoryQuery;
    int fileChooserRuns = 0;
    int categoryChooserRuns = 0;
};

TEST(UploadDialogs, DetailsOpenWithThePathAndTheBookName) {
    UploadBed bed;
    DetailsRun run(bed, L"C:\\docs\\My Book.pdf");
    CBookInfo& dialog = run.dialog;
    EXPECT_EQ(TextOf(dialog.PathField()), L"C:\\docs\\My Book.pdf");
    EXPECT_EQ(TextOf(dialog.NameField()), L"My Book");
    EXPECT_EQ(TextOf(dialog.CategoryField()), L"");
    EXPECT_TRUE(dialog.ShareBox().GetCheck());
    EXPECT_EQ(ui::WindowText(dialog.Hwnd()), bed.Text(TextId::DetailsCaption));
    RECT frame{};
    ::GetWindowRect(dialog.Hwnd(), &frame);
    EXPECT_EQ(frame.left, 330);
    EXPECT_EQ(frame.top, 330);
    EXPECT_EQ(frame.right - frame.left, 420);
    EXPECT_EQ(frame.bottom - frame.top, 400);
    EXPECT_EQ(ui::RectInParent(dialog.IntroductionField().Hwnd()).top, 170);
    // With ES_WANTRETURN the Enter key starts a new line in the introduction instead of pressing
    // the dialog's default button.
    EXPECT_TRUE(::GetWindowLongW(dialog.IntroductionField().Hwnd(), GWL_STYLE) & ES_WANTRETURN);
    // Path and category are read-only to typing; their texts come from the choosers or, for the
    // path, from a dropped file.
    EXPECT_TRUE(::GetWindowLongW(dialog.PathField().Hwnd(), GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(::GetWindowLongW(dialog.CategoryField().Hwnd(), GWL_STYLE) & ES_READONLY);

    // Every label shows its whole text: each line within the label's width, the lines within
    // its height ("About author" takes two lines beside its box instead of being cut).
    struct Labels {
        // EnumChildWindows takes a plain function, so its lambda can capture nothing; the results
        // travel through this struct by way of LPARAM.
        HWND dialog;
        std::vector<std::wstring> cut;
        int lines = 0;
    } labels{dialog.Hwnd(), {}, 0};
    ::EnumChildWindows(
        dialog.Hwnd(),
        [](HWND child, LPARAM data) -> BOOL {
            auto* seen = reinterpret_cast<Labels*>(data);
            wchar_t name[16] = {};
            ::GetClassNameW(child, name, 16);
            const std::wstring text = ui::WindowText(child);
            // Edits, buttons, and empty or hidden labels are passed over. Returning TRUE goes on
            // to the next child; FALSE would end the enumeration.
            if (_wcsicmp(name, L"Static") != 0 || text.empty() || !::IsWindowVisible(child)) {
                return TRUE;
            }
            RECT box{};
            ::GetClientRect(child, &box);
            // The label's own font has to be selected before measuring, since a window's DC
            // normally starts with the system font and would give other widths. The old font goes
            // back before the DC is released.
            HDC dc = ::GetDC(child);
            HGDIOBJ old = ::SelectObject(
                dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
            int lines = 0;
            bool whole = true;
            // Walks the lines between line feeds. For "ab\ncd" the first pass covers 0 to 2 and
            // the second 3 to 5; start then becomes 6, beyond the size of 5, and the loop ends. A
            // text without a line feed takes one pass.
            for (size_t start = 0; start <= text.size();) {
                size_t end = text.find(L'\n', start);
                if (end == std::wstring::npos) end = text.size();
                const SIZE extent = ui::TextSize(dc, text.substr(start, end - start));
                ++lines;
                // The height test allows two pixels more than the label has; the width test allows
                // none.
                whole = whole && extent.cx <= box.right && extent.cy * lines <= box.bottom + 2;
                start = end + 1;
            }
            ::SelectObject(dc, old);
            ::ReleaseDC(child, dc);
            if (!whole) seen->cut.push_back(text);
            seen->lines = std::max(seen->lines, lines);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&labels));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(labels.cut.empty()) << WideToUtf8(labels.cut.front().c_str());
    EXPECT_EQ(labels.lines, 2) << "the longest label breaks into two lines";

    // Cancel changes nothing.
    ::SendMessageW(dialog.Hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // Outcome() is 0 while the dialog is open and holds the closing command's id afterwards.
    EXPECT_EQ(dialog.Outcome(), IDCANCEL);
    EXPECT_TRUE(run.item.name.empty());
    EXPECT_TRUE(run.item.time.empty());
}

TEST(UploadDialogs, OkChecksFileNameAndCategoryInThatOrder) {
    UploadBed bed;
    DetailsRun run(bed, L"");
    CBookInfo& dialog = run.dialog;
    // Reads the recorded messages anew at each call. Comparing with a list of one text also proves
    // that OK stopped at the first failed check and raised no second message.
    auto texts = [&] { return bed.messages.Texts(); };

    // No file: the file chooser follows; cancelled, the dialog stays.
    PressOk(dialog);
    EXPECT_EQ(texts(), std::vector<std::wstring>{bed.Text(TextId::ChooseUploadFile)});
    EXPECT_EQ(run.fileChooserRuns, 1);
    EXPECT_EQ(dialog.Outcome(), 0);

    // A file without a dot gives no name: the name is asked for next, with the focus there.
    run.chosenFile = L"C:\\docs\\README";
    // Called directly, without the button. The path has no dot, so the book name stays empty and
    // the next OK gets past the file check but not the name check.
    dialog.ChooseFile();
    EXPECT_EQ(TextOf(dialog.NameField()), L"");
    // The record grows with each message, so it is emptied before a press to leave just that
    // press's messages to compare.
    bed.messages.shown.clear();
    PressOk(dialog);
    EXPECT_EQ(texts(), std::vector<std::wstring>{bed.Text(TextId::EnterBookName)});
    EXPECT_EQ(::GetFocus(), dialog.NameField().Hwnd());
    EXPECT_EQ(dialog.Outcome(), 0);

    // Then the category: the chooser follows; cancelled, the dialog stays without one.
    SetText(dialog.NameField(), L"  Readme  ");
    // The padded name passes the check as it is; the spaces are removed only when OK takes the
    // fields, as "Readme" below shows.
    bed.messages.shown.clear();
    PressOk(dialog);
    EXPECT_EQ(texts(), std::vector<std::wstring>{bed.Text(TextId::ChooseBookCategory)});
    EXPECT_EQ(run.categoryChooserRuns, 1);
    EXPECT_EQ(dialog.Outcome(), 0);
    EXPECT_TRUE(dialog.ChosenQuery().empty());
    // Stops the test before shown[0] is read from an empty record.
    ASSERT_EQ(bed.messages.shown.size(), 1u);
    EXPECT_EQ(bed.messages.shown[0].parent, dialog.Hwnd());
    EXPECT_EQ(bed.messages.shown[0].message.icon, static_cast<UINT>(IDI_MSG_WARNING));
    EXPECT_EQ(run.item.name, L"");  // nothing taken before OK succeeds

    run.categoryText = L"Novels-Romance";
    run.categoryQuery = L"bookCategoryId=3&level1category=17";
    bed.messages.shown.clear();
    PressOk(dialog);  // asks once more and takes the chosen category; the dialog stays
    EXPECT_EQ(dialog.Outcome(), 0);
    EXPECT_EQ(TextOf(dialog.CategoryField()), L"Novels-Romance");
    // File, name and category are all present now, so this press closes the dialog and fills the
    // item.
    PressOk(dialog);
    EXPECT_EQ(dialog.Outcome(), IDOK);
    EXPECT_EQ(run.item.name, L"Readme");
    EXPECT_EQ(run.item.path, L"C:\\docs\\README");
    EXPECT_EQ(run.item.categoryQuery, L"bookCategoryId=3&level1category=17");
    EXPECT_EQ(run.item.categoryText, L"Novels-Romance");
}

TEST(UploadDialogs, ChosenFileKeepsATypedNameADroppedOneReplacesIt) {
    UploadBed bed;
    DetailsRun run(bed, L"C:\\docs\\first.pdf");
    CBookInfo& dialog = run.dialog;
    SetText(dialog.NameField(), L"Typed name");
    run.chosenFile = L"C:\\docs\\other.docx";
    ::SendMessageW(dialog.Hwnd(), WM_COMMAND, MAKEWPARAM(kChooseFileCommand, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog.Hwnd(), kChooseFileCommand)));
    // The button's command reaches the same chooser as ChooseFile(). The new path is taken, but
    // the name already in the field is kept.
    EXPECT_EQ(run.fileChooserRuns, 1);
    EXPECT_EQ(TextOf(dialog.PathField()), L"C:\\docs\\other.docx");
    EXPECT_EQ(TextOf(dialog.NameField()), L"Typed name");

    // A drop on the path field: the first file, any type, replaces the name.
    ::SendMessageW(dialog.PathField().Hwnd(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(uploadtest::MakeDrop(
                       {L"C:\\drop\\Dropped Notes.txt", L"C:\\drop\\second.pdf"})),
                   0);
    // The dropped .txt is not among the accepted upload types, yet the field takes it: a drop here
    // is not filtered by type. The second file is ignored.
    EXPECT_EQ(TextOf(dialog.PathField()), L"C:\\drop\\Dropped Notes.txt");
    EXPECT_EQ(TextOf(dialog.NameField()), L"Dropped Notes");
}

TEST(UploadDialogs, OkTakesEveryFieldTrimmedWithTheShareBoxAndTheTime) {
    UploadBed bed;
    DetailsRun run(bed, L"C:\\docs\\book.pdf");
    CBookInfo& dialog = run.dialog;
    run.categoryText = L"Essays";
    run.categoryQuery = L"bookCategoryId=5";
    // The category is set before OK is pressed, so none of the three checks fails and no message
    // is recorded by the end.
    dialog.ChooseCategory();
    SetText(dialog.NameField(), L"\t Name  ");
    SetText(dialog.TagsField(), L"  a, b ");
    // Trimming removes line breaks as well as blanks at both ends, while the break between the two
    // lines stays.
    SetText(dialog.IntroductionField(), L"\r\n First line\r\nSecond line \r\n");
    SetText(dialog.AuthorField(), L" 作者 ");
    SetText(dialog.AuthorIntroductionField(), L" about ");
    SetText(dialog.PublisherField(), L" press ");
    dialog.ShareBox().SetCheck(false);
    PressOk(dialog);
    ASSERT_EQ(dialog.Outcome(), IDOK);
    const UploadItem& item = run.item;
    EXPECT_EQ(item.name, L"Name");
    EXPECT_EQ(item.path, L"C:\\docs\\book.pdf");
    EXPECT_EQ(item.tags, L"a, b");
    EXPECT_EQ(item.introduction, L"First line\r\nSecond line");
    EXPECT_EQ(item.author, L"作者");
    EXPECT_EQ(item.authorIntroduction, L"about");
    EXPECT_EQ(item.publisher, L"press");
    EXPECT_EQ(item.categoryText, L"Essays");
    EXPECT_EQ(item.categoryQuery, L"bookCategoryId=5");
    EXPECT_EQ(item.shared, 0);
    // regex_match has to cover the whole text, so a value such as "2001-02-03 04:05:06" passes and
    // one with anything before or after it fails.
    EXPECT_TRUE(std::regex_match(item.time, std::wregex(LR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << item.time;
    EXPECT_TRUE(bed.messages.shown.empty());
}

TEST(UploadDialogs, CategoryTextAndQueryOfEachLevel) {
    UploadBed bed;
    UploadTestWindow window(bed.services);
    ::MoveWindow(window.Hwnd(), 40, 50, 300, 200, TRUE);
    // The chooser places itself by the opener given here. The opener was moved to top 50 with a
    // height of 200, so it ends at 250 and the chooser starts at 251, with the same left edge of
    // 40.
    CClsDlg chooser(bed.services, window.Hwnd());
    chooser.CreateModeless(window.Hwnd());
    HWND tree = chooser.Tree().Hwnd();
    ASSERT_NE(tree, nullptr);
    // Static labels commonly carry this id as well, so a WM_COMMAND from the tree can be told from
    // a label's click only by its notification code.
    EXPECT_EQ(::GetDlgCtrlID(tree), 0xFFFF);
    RECT frame{};
    ::GetWindowRect(chooser.Hwnd(), &frame);
    EXPECT_EQ(frame.left, 40);
    EXPECT_EQ(frame.top, 251);  // one pixel below the opener
    EXPECT_EQ(frame.right - frame.left, 280);
    EXPECT_EQ(frame.bottom - frame.top, 306);

    // Walks the tree with raw messages. TVGN_ROOT needs no starting item, hence the null in the
    // first call.
    auto next = [&](HTREEITEM item, UINT relation) {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    };
    HTREEITEM novels = next(nullptr, TVGN_ROOT);
    HTREEITEM romance = next(novels, TVGN_CHILD);
    HTREEITEM modern = next(romance, TVGN_CHILD);
    HTREEITEM essays = next(novels, TVGN_NEXT);
    const struct {
        HTREEITEM node;
        const wchar_t* text;
        const wchar_t* query;
    } levels[] = {
        {novels, L"Novels", L"bookCategoryId=3"},
        {romance, L"Novels-Romance", L"bookCategoryId=3&level1category=17"},
        {modern, L"Novels-Romance-Modern", L"bookCategoryId=3&level1category=17&level2category=40"},
        {essays, L"Essays", L"bookCategoryId=5"},
    };
    for (const auto& level : levels) {
        // A null node means the tree is not shaped as expected, with Romance under Novels, Modern
        // under Romance and Essays beside Novels.
        ASSERT_NE(level.node, nullptr);
        std::wstring text;
        std::wstring query;
        // Needs only the tree and a node, not a selection. Each level down adds a dash and its
        // label to the text, and a levelNcategory field to the query.
        CClsDlg::DescribeNode(tree, level.node, text, query);
        EXPECT_EQ(text, level.text);
        EXPECT_EQ(query, level.query);
    }

    // A label's click (notification 0) chooses nothing; the tree's double click takes the
    // selected node and closes.
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(modern));
    ::SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(modern));
    ::SendMessageW(chooser.Hwnd(), WM_COMMAND, MAKEWPARAM(0xFFFF, 0), 0);
    EXPECT_TRUE(::IsWindow(chooser.Hwnd()));
    // The item was scrolled into view first, which also expands its parents; an item that is not
    // visible has no rectangle to double-click in.
    RECT item{};
    std::memcpy(&item, &modern, sizeof(modern));  // TVM_GETITEMRECT takes the item in the rectangle
    ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&item));
    ::SendMessageW(tree, WM_LBUTTONDBLCLK, MK_LBUTTON,
                   MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2));
    // The choice is kept in the chooser object, so it can still be read after the double click has
    // destroyed the window.
    EXPECT_EQ(chooser.CategoryText(), L"Novels-Romance-Modern");
    EXPECT_EQ(chooser.CategoryQuery(), L"bookCategoryId=3&level1category=17&level2category=40");
    EXPECT_FALSE(::IsWindow(chooser.Hwnd()));
}

}  // namespace
