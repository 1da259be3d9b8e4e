// The bookmark list, the notes and bookmarks made in the reader, and their two dialogs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "reader/local_marks.h"
#include "reader/note_dlg.h"
#include "reader_support.h"
#include "shell/helpers.h"
#include "ui/toolkit.h"

namespace {

using readertest::ReaderBed;
using readertest::RichText;
using readertest::TestPane;

constexpr int kBook = ReaderBed::kBookId;

// Returns the rows from top to bottom, so one comparison with an expected vector checks the count,
// the order and the texts together.
std::vector<std::wstring> RowTexts(CMarkList& list) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < list.RowCount(); ++row) {
        texts.push_back(list.TextOfRow(row));
    }
    return texts;
}

// A click on a row of the list, as the mouse makes it.
void ClickRow(CMarkList& list, int row, UINT down = WM_LBUTTONDOWN) {
    // Starts zeroed so that the click point is defined even when the list has no such row, as with
    // the click on the empty list below.
    RECT rect{};
    ::SendMessageW(list.Hwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&rect));
    // The button-up message is sent as `down + 1`, which holds for both buttons: WM_LBUTTONDOWN
    // 0x0201 is followed by WM_LBUTTONUP 0x0202, WM_RBUTTONDOWN 0x0204 by WM_RBUTTONUP 0x0205.
    const LPARAM at = MAKELPARAM(rect.left + 30, (rect.top + rect.bottom) / 2);
    ::SendMessageW(list.Hwnd(), down, down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON, at);
    ::SendMessageW(list.Hwnd(), down + 1, 0, at);
}

// Has the window paint itself into a memory bitmap through WM_PRINTCLIENT and reads one pixel
// there, so the colour does not depend on what covers the window on the screen. x and y are client
// coordinates.
COLORREF PixelOf(HWND window, int x, int y) {
    const SIZE size = ui::ClientSize(window);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC, not from dc: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would lose the colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    // The old bitmap is selected back before the clean-up, because GDI does not delete a bitmap
    // that is still selected into a DC.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const COLORREF pixel = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return pixel;
}

TEST(BookmarkListTest, SynchronisedRowsGoToTheirPagesInTheDarkLook) {
    ReaderBed bed;
    bed.AddTestBook({{L"Start", 1}, {L"中间", 3}});
    ReaderPane& pane = bed.Pane();
    CMarkList& list = pane.Bookmarks();
    ClickRow(list, 0);  // an empty list: nothing happens
    EXPECT_EQ(pane.CurrentPage(), 0);
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    EXPECT_EQ(RowTexts(list), (std::vector<std::wstring>{L"Start", L"中间"}));
    EXPECT_EQ(list.BookId(), kBook);
    ClickRow(list, 1);
    EXPECT_EQ(pane.CurrentPage(), 3);
    // A right click selects the row under the mouse first.
    ClickRow(list, 0, WM_RBUTTONDOWN);
    EXPECT_EQ(list.SelectedRow(), 0);
    // Unlike the left click, the right click leaves the page alone; GoToBookmark then turns to the
    // page of the row it selected.
    EXPECT_EQ(pane.CurrentPage(), 3);
    pane.GoToBookmark();
    EXPECT_EQ(pane.CurrentPage(), 1);

    RECT row{};
    ::SendMessageW(list.Hwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // The pixel checks rely on row 0 still being selected by the right click above. Four pixels in
    // from the right edge lies the fill, two pixels in the frame.
    const int middle = (row.top + row.bottom) / 2;
    EXPECT_EQ(PixelOf(list.Hwnd(), row.right - 4, middle), palette::kMarksSelectedFill);
    EXPECT_EQ(PixelOf(list.Hwnd(), row.right - 2, middle), palette::kMarksHighlightFrame);
    EXPECT_EQ(PixelOf(list.Hwnd(), 100, 150), palette::kMarksBack);
}

TEST(BookmarkEditsTest, AddedRenamedAndDeletedRowsKeepTheirPagesAndSurvive) {
    ReaderBed bed;
    ShelfRecordPtr record = bed.AddTestBook({{L"Start", 1}, {L"Middle", 3}, {L"Late", 5}});
    TestPane* pane = &bed.Pane();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    pane->ShowPage(2);
    pane->names = {std::wstring(L"Mine")};
    pane->AddBookmark();
    CMarkList* list = &pane->Bookmarks();
    EXPECT_EQ(RowTexts(*list), (std::vector<std::wstring>{L"Start", L"Middle", L"Late", L"Mine"}));
    // Moves away from page 2 first, so that landing on it again can only come from the click.
    pane->ShowPage(5);
    ClickRow(*list, 3);  // the added row goes to the page it was added on
    EXPECT_EQ(pane->CurrentPage(), 2);

    list->SelectRow(0);
    pane->names = {std::nullopt};  // cancelled: the row stays as it was
    pane->RenameBookmark();
    pane->names = {std::wstring(L"Beginning")};
    pane->RenameBookmark();
    // One entry for each time a name was asked for: empty for the new bookmark, then "Start"
    // twice, since the cancelled rename left the old name in place for the next one.
    EXPECT_EQ(pane->initialNames, (std::vector<std::wstring>{L"", L"Start", L"Start"}));
    list->SelectRow(1);
    // A refused confirmation must change nothing, so all four rows are still there; the accepted
    // one that follows removes "Middle".
    pane->confirmations = {false};
    pane->DeleteBookmark();
    EXPECT_EQ(list->RowCount(), 4);
    pane->confirmations = {true};
    pane->DeleteBookmark();
    const std::vector<std::wstring> edited{L"Beginning", L"Late", L"Mine"};
    EXPECT_EQ(RowTexts(*list), edited);
    // Every later row still goes to its own page.
    ClickRow(*list, 1);
    // With "Middle" gone the rows below it moved up by one: row 1 is now "Late" on page 5 and row
    // 2 is "Mine" on page 2.
    EXPECT_EQ(pane->CurrentPage(), 5);
    ClickRow(*list, 2);
    EXPECT_EQ(pane->CurrentPage(), 2);
    EXPECT_EQ(pane->saveFailures, 0);

    // After a restart of the program.
    pane = &bed.NewPane();
    // The new pane has its own list, so the pointer must be taken again before it is used.
    list = &pane->Bookmarks();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    EXPECT_EQ(RowTexts(*list), edited);
    // After a synchronisation that brings one more bookmark.
    record->SetBookmarks({{L"Start", 1}, {L"Middle", 3}, {L"Late", 5}, {L"New", 4}});
    pane->RefreshMarks();
    // The edits are applied to the new synchronised list: "Start" is still shown as "Beginning"
    // and "Middle" stays deleted although both came again. "New" follows the synchronised rows,
    // and the bookmark made here stays last.
    EXPECT_EQ(RowTexts(*list), (std::vector<std::wstring>{L"Beginning", L"Late", L"New", L"Mine"}));
    // Deleting the last rows leaves an empty list.
    for (int i = 0; i < 4; ++i) {
        // Row 0 each time, because the remaining rows move up after a deletion. Each round needs
        // its own confirmation.
        list->SelectRow(0);
        pane->confirmations = {true};
        pane->DeleteBookmark();
    }
    EXPECT_EQ(list->RowCount(), 0);
    // Fails only when a file is there while no marks are held. A file may remain, since deletions
    // of synchronised bookmarks are marks too and have to be remembered.
    EXPECT_FALSE(testsupport::PathExists(reader::LocalMarksPath(bed.UserFolder(), kBook)) &&
                 pane->LocalMarks().Empty());
}

TEST(NotesTest, NoteWrittenHereJoinsThePageAndSurvivesRestartAndSynchronisation) {
    ReaderBed bed;
    ShelfRecordPtr record = bed.AddTestBook({}, {{L"a", 2}, {L"b", 2}});
    TestPane* pane = &bed.Pane();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    pane->ShowPage(2);
    // The three answers are used up in this order, one for each NewNote call below.
    pane->notes = {std::wstring(L"   "), std::nullopt, std::wstring(L"我的笔记")};
    pane->NewNote();  // blank: nothing kept
    pane->NewNote();  // cancelled
    EXPECT_TRUE(pane->LocalMarks().notes.empty());
    pane->NewNote();
    EXPECT_EQ(RichText(pane->NoteStrip().Hwnd()), L"ab我的笔记");
    pane->ShowPage(1);
    EXPECT_FALSE(pane->NoteStrip().HasNotes());

    pane = &bed.NewPane();
    // Opening goes to the last page read, so this makes the strip show page 2 without a ShowPage
    // call.
    bed.Shelf().SetLastPage(kBook, 2);
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    EXPECT_EQ(RichText(pane->NoteStrip().Hwnd()), L"ab我的笔记");
    record->SetNotes({{L"c", 2}});
    pane->RefreshMarks();
    // The synchronised notes "a" and "b" are replaced by "c", while the note written here is kept
    // and still comes after them.
    EXPECT_EQ(RichText(pane->NoteStrip().Hwnd()), L"c我的笔记");
}

TEST(LocalMarksTest, FileRoundTripAndWhatDoesNotParse) {
    reader::LocalMarks marks;
    // Tabs separate the fields and line ends separate the entries, so texts holding these or a
    // backslash come back whole only if they are escaped. 65535 is the highest page accepted.
    marks.bookmarks = {{L"tab\there", 2}, {L"back\\slash", 65535}};
    marks.notes = {{L"two\r\nlines 中文", 3}};
    marks.removed = {{L"gone", 1}};
    marks.renamed.push_back(reader::BookmarkRename{MarkItem{L"old", 4}, L"new\tname"});
    reader::LocalMarks back;
    ASSERT_TRUE(reader::DecodeLocalMarks(reader::EncodeLocalMarks(marks), back));
    EXPECT_EQ(back.bookmarks[0].text, L"tab\there");
    EXPECT_EQ(back.bookmarks[1].page, 65535);
    EXPECT_EQ(back.bookmarks[1].text, L"back\\slash");
    EXPECT_EQ(back.notes[0].text, L"two\r\nlines 中文");
    EXPECT_EQ(back.removed[0].text, L"gone");
    EXPECT_EQ(back.renamed[0].name, L"new\tname");
    EXPECT_EQ(back.renamed[0].bookmark.page, 4);

    // Lines that do not parse are skipped; a file of another kind is refused.
    const std::string text =
        "TomeloMarks 1\r\nB\t0\tzero\nB\t65536\tbig\nB\t12a\tx\nX\t1\ty\nB\t3\n"
        "R\t2\tno new name\nN\t7\tkept\\\n";
    // Skipped in turn: page 0, page 65536, a page that is not a number, an unknown kind, a
    // bookmark without text and a rename without a new name. Only the note is left, and its lone
    // backslash at the end is kept as text. The marks from the round trip must be gone from `back`
    // as well.
    ASSERT_TRUE(reader::DecodeLocalMarks(text, back));
    EXPECT_TRUE(back.bookmarks.empty());
    EXPECT_TRUE(back.renamed.empty());
    ASSERT_EQ(back.notes.size(), 1u);
    EXPECT_EQ(back.notes[0].text, L"kept\\");
    EXPECT_FALSE(reader::DecodeLocalMarks("<?xml version=\"1.0\"?>", back));
    EXPECT_TRUE(back.Empty());

    // The merge: deletions hide one synchronised row each, renames keep the row's place.
    const MarkItems synced{{L"a", 1}, {L"b", 2}, {L"a", 1}};
    reader::LocalMarks edits;
    edits.removed = {{L"a", 1}};
    edits.renamed.push_back(reader::BookmarkRename{MarkItem{L"b", 2}, L"B"});
    edits.bookmarks = {{L"mine", 9}};
    const std::vector<reader::BookmarkRow> rows = reader::MergeBookmarks(synced, edits);
    // Three synchronised rows less one deletion, plus one made here. Of the two equal "a" rows the
    // first is hidden, so "B" comes first and the other "a" second.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, L"B");
    EXPECT_EQ(rows[1].name, L"a");
    EXPECT_TRUE(rows[2].local);
    EXPECT_EQ(rows[2].page, 9);
}

TEST(LocalMarksTest, AFileThatCannotBeWrittenIsReportedAndTheRowStays) {
    ReaderBed bed;
    bed.AddTestBook();
    TestPane& pane = bed.Pane();
    // The book is opened before the folder is made, so the opening meets no obstacle and the
    // failure belongs to the edit.
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    // A folder where the marks file should be.
    ASSERT_TRUE(
        ::CreateDirectoryW(reader::LocalMarksPath(bed.UserFolder(), kBook).c_str(), nullptr));
    pane.names = {std::wstring(L"kept on screen")};
    pane.AddBookmark();
    EXPECT_EQ(pane.saveFailures, 1);
    EXPECT_EQ(RowTexts(pane.Bookmarks()), std::vector<std::wstring>{L"kept on screen"});
}

// ---- the dialogs ----

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language pack is read from the lang folder beside the test executable, which must be
        // there for the captions and labels.
        texts_.LoadPack(testsupport::ExecutableFolder() + L"lang\\English.xml");
        // The centring check in the name dialog test counts on this place and this 800 x 600 size.
        host_.Create(nullptr, L"dialog owner", WS_POPUP, 0, RECT{100, 100, 900, 700});
        ::ShowWindow(host_.Hwnd(), SW_SHOWNOACTIVATE);
    }
    CTextEntryDlg::Texts Texts(int caption, int label) const {
        return {texts_.LangText(caption), texts_.LangText(label), texts_.LangText(34),
                texts_.LangText(39), texts_.LangText(10)};
    }
    // Sends the characters one by one as typing does, because an edit control applies its length
    // limit to typed text but not to text set with WM_SETTEXT.
    static void Type(HWND box, const std::wstring& text) {
        for (wchar_t c : text) {
            ::SendMessageW(box, WM_CHAR, c, 0);
        }
    }
    // The command is sent, not posted, so the dialog has dealt with it by the time this returns
    // and a closed window can be checked at once.
    static void Press(CTextEntryDlg& dialog, int id) {
        ::SendMessageW(dialog.Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog.Hwnd(), id)));
    }
    LanguagePacks texts_;
    tomelo::Window host_;
};

TEST_F(DialogTest, NameDialogKeepsATrimmedNameAndStaysOpenWhileItIsBlank) {
    CNewDlg dialog(Texts(105, 106), L"Chapter one");
    ASSERT_TRUE(dialog.CreateModeless(host_.Hwnd()));
    RECT frame{};
    ::GetWindowRect(dialog.Hwnd(), &frame);
    EXPECT_EQ(frame.right - frame.left, 350);
    EXPECT_EQ(frame.bottom - frame.top, 195);
    // Centred on the owner (800 x 600 at 100, 100).
    EXPECT_EQ(frame.left, 100 + (800 - 350) / 2);
    HWND box = dialog.TextBox().Hwnd();
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 11u);  // the name selected whole
    EXPECT_EQ(::GetFocus(), box);
    // The box lives in its scroll bar host at (20, 55, 313, 96) with the vertical bar drawn.
    ASSERT_NE(dialog.BarHost(), nullptr);
    EXPECT_EQ(ui::RectInParent(dialog.BarHost()->Hwnd()).left, 20);
    EXPECT_EQ(ui::RectInParent(dialog.BarHost()->Hwnd()).top, 55);
    EXPECT_EQ(ui::ClientSize(dialog.BarHost()->Hwnd()).cx, 313);
    EXPECT_TRUE(dialog.BarHost()->VerticalBar().Drawable());

    // At most 200 characters.
    ::SetWindowTextW(box, L"");
    Type(box, std::wstring(230, L'x'));
    // The 30 characters beyond the limit are dropped and the first 200 stay.
    EXPECT_EQ(::GetWindowTextLengthW(box), 200);
    ::SetWindowTextW(box, L"  \r\n  ");
    Press(dialog, IDOK);
    EXPECT_TRUE(::IsWindow(dialog.Hwnd()));  // blank: stays open
    ::SetWindowTextW(box, L"  书签 one \r\n");
    Press(dialog, IDOK);
    EXPECT_FALSE(::IsWindow(dialog.Hwnd()));
    // The name is read after the window is gone: the dialog object keeps the result. Spaces and
    // line ends are trimmed at both ends, the space inside stays.
    EXPECT_EQ(dialog.Name(), L"书签 one");
}

TEST_F(DialogTest, NoteDialogHandsOnTheTextAndCancelCloses) {
    {
        CNoteDlg dialog(Texts(231, 108));
        ASSERT_TRUE(dialog.CreateModeless(host_.Hwnd()));
        HWND box = dialog.TextBox().Hwnd();
        EXPECT_EQ(::SendMessageW(box, EM_GETLIMITTEXT, 0, 0), 200);
        Type(box, L"line one");
        ::SendMessageW(box, WM_CHAR, L'\r', 0);  // Enter makes a new line
        Type(box, L"two");
        EXPECT_TRUE(::IsWindow(dialog.Hwnd()));
        Press(dialog, IDOK);
        EXPECT_FALSE(::IsWindow(dialog.Hwnd()));
        // The single carriage return typed above is stored by the edit control as a CR LF pair.
        EXPECT_EQ(dialog.Text(), L"line one\r\ntwo");
    }
    CNewDlg dialog(Texts(105, 106), L"kept");
    ASSERT_TRUE(dialog.CreateModeless(host_.Hwnd()));
    ::SetWindowTextW(dialog.TextBox().Hwnd(), L"changed");
    Press(dialog, IDCANCEL);
    EXPECT_FALSE(::IsWindow(dialog.Hwnd()));
    // Cancelling gives neither the changed text nor the initial "kept" but an empty name, which OK
    // never hands on because a blank name keeps the dialog open.
    EXPECT_TRUE(dialog.Name().empty());
}

}  // namespace
