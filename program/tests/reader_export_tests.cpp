// The bookmarks and notes of a book as Markdown: the exact text of a fixture book with
// synchronised marks and marks made here whose texts Markdown would take for formatting, several
// books in one text, the file name the save dialog suggests, and the reading view's export to a
// file and to the clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "book_writer.h"
#include "reader/marks_export.h"
#include "reader_support.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "support.h"

namespace {

using readertest::ReaderBed;

// A fixed time stamp, passed in so that the whole text can be compared. It has 19 characters, the
// length the last test cuts out of a text stamped with the real time.
constexpr wchar_t kDate[] = L"2024-05-06 07:08:09";

// Three pages but chapters only at pages 1 and 3, so a mark on page 2 has to take the title of the
// chapter begun before it. The backquotes check that chapter titles are escaped too.
tomelo::writer::Book MarksBook() {
    tomelo::writer::Book book;
    book.styles = {{12, 0, false, "Arial"}};
    book.pages.resize(3);
    for (auto& page : book.pages) {
        page.segments = {{{tomelo::writer::Fragment::Text(0, "text")}}};
    }
    book.chapters = {{1, 0, "Part `one`"}, {3, 0, "第二章"}};
    return book;
}

// Synchronised marks, marks made here (one synchronised bookmark deleted here, one renamed), and
// texts full of what Markdown reads as formatting.
const MarkItems kSyncedBookmarks = {{L"Start", 1}, {L"Gone", 2}, {L"Old *name*", 3}};
// Listed with page 3 before page 1, while the expected text runs in page order. The notes mix CRLF
// and LF line ends, and the second one puts a list marker at the start of each line that has text,
// the last behind two spaces.
const MarkItems kSyncedNotes = {{L"Line one\r\nline two with > and #", 3},
                                {L"* not a list\n1. not a list either\n\n  - nor this", 1}};

// The marks made here, laid over the synchronised ones: "Gone" is missing from the expected text,
// and page 2 shows only what is added here.
reader::LocalMarks OwnMarks() {
    reader::LocalMarks local;
    local.bookmarks = {{L"Mine [x](y)", 2}};
    local.notes = {{L"我的笔记：`代码` ~删除~ <b>&amp;</b> _x_ |a|", 2}};
    local.removed = {{L"Gone", 2}};
    reader::BookmarkRename rename;
    // A rename finds its bookmark by the old text and the page. The renamed mark still counts as
    // coming from the account.
    rename.bookmark = MarkItem{L"Old *name*", 3};
    rename.name = L"New_name";
    local.renamed.push_back(rename);
    return local;
}

// Within a page the bookmarks stand before the notes. In a quoted note, a line followed by another
// line of text ends in a backslash, which keeps the line break; a blank line becomes a bare ">"
// and leading spaces go. "\](y)" leaves its round brackets alone, as the escaped square ones
// already stop a link.
constexpr wchar_t kExpected[] =
    L"# River \\*Book\\* \\#1 \u2014 Ann\\_Writer \\<ann\\>\r\n\r\n"
    L"Exported on 2024-05-06 07:08:09\r\n\r\n"
    L"## Page 1 \u00B7 Part \\`one\\`\r\n\r\n"
    L"**Bookmark:** Start \u2014 *from the account*\r\n\r\n"
    L"**Note** \u2014 *from the account*\r\n\r\n"
    L"> \\* not a list\\\r\n"
    L"> 1\\. not a list either\r\n"
    L">\r\n"
    L"> \\- nor this\r\n\r\n"
    L"## Page 2 \u00B7 Part \\`one\\`\r\n\r\n"
    L"**Bookmark:** Mine \\[x\\](y) \u2014 *made on this computer*\r\n\r\n"
    L"**Note** \u2014 *made on this computer*\r\n\r\n"
    L"> 我的笔记：\\`代码\\` \\~删除\\~ \\<b\\>\\&amp;\\</b\\> \\_x\\_ \\|a\\|\r\n\r\n"
    L"## Page 3 \u00B7 第二章\r\n\r\n"
    L"**Bookmark:** New\\_name \u2014 *from the account*\r\n\r\n"
    L"**Note** \u2014 *from the account*\r\n\r\n"
    L"> Line one\\\r\n"
    L"> line two with \\> and \\#\r\n\r\n";

}  // namespace

TEST(MarksExportTest, TheMarkdownOfABookWithSynchronisedAndOwnMarks) {
    ReaderBed bed;
    // The Markdown file below goes into this folder, and a write into a missing folder fails, as
    // the last test shows.
    CreateFolderPath(bed.UserFolder());
    const std::wstring path = bed.BookPath(31);
    ASSERT_TRUE(readertest::WriteBook(path, MarksBook()));
    const reader::BookExport book =
        reader::CollectMarks(L"River *Book* #1", L"Ann_Writer <ann>", kSyncedBookmarks,
                             kSyncedNotes, OwnMarks(), reader::ChaptersOfBook(path));
    const std::wstring markdown = reader::BookMarkdown(book, reader::ExportTexts{}, kDate);
    EXPECT_EQ(markdown, kExpected);
    // The file is its UTF-8 form, without a byte-order mark.
    const std::wstring file = bed.UserFolder() + L"marks.md";
    ASSERT_EQ(reader::WriteMarkdownFile(file, markdown), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(testsupport::ReadBytes(file), WideToUtf8(kExpected));
}

TEST(MarksExportTest, SeveralBooksGoIntoOneTextASectionEach) {
    reader::ExportTexts chinese;  // the Chinese pack's words
    // {n} gives way to the page number: page 2 becomes "第 2 页".
    chinese.page = L"第 {n} 页";
    chinese.bookmark = L"书签：";
    chinese.note = L"笔记";
    chinese.fromAccount = L"来自账号";
    chinese.madeHere = L"在本机添加";
    chinese.exportedOn = L"导出时间：";
    chinese.allBooks = L"书签和笔记";
    reader::BookExport first;
    first.title = L"山中岁月";
    first.author = L"林远";
    // The first flag tells a note from a bookmark, the second a mark made here from one of the
    // account.
    first.marks = {{2, L"开篇", false, L"屋檐下的雨", false},
                   {2, L"开篇", true, L"第一行\n第二行", true}};
    reader::BookExport second;
    second.title = L"Plain";
    // Empty parts take their separators with them: no dash after a title without an author, no dot
    // after a page without a chapter, and a bookmark without text goes from its label straight to
    // its origin.
    second.marks = {{7, L"", false, L"", true}};
    EXPECT_EQ(reader::BooksMarkdown({first, second}, chinese, kDate),
              L"# 书签和笔记\r\n\r\n"
              L"导出时间：2024-05-06 07:08:09\r\n\r\n"
              L"## 山中岁月 \u2014 林远\r\n\r\n"
              L"### 第 2 页 \u00B7 开篇\r\n\r\n"
              L"**书签：** 屋檐下的雨 \u2014 *来自账号*\r\n\r\n"
              L"**笔记** \u2014 *在本机添加*\r\n\r\n"
              L"> 第一行\\\r\n"
              L"> 第二行\r\n\r\n"
              L"## Plain\r\n\r\n"
              L"### 第 7 页\r\n\r\n"
              L"**书签：** \u2014 *在本机添加*\r\n\r\n");
}

// Each character a file name can't hold becomes one underscore, so "*?" gives two. Device names
// get an underscore in front, even with an extension; a title of only dots and spaces falls back
// to the second argument; 100 characters are cut to 80 before ".md".
TEST(MarksExportTest, TheSuggestedFileNameComesFromTheTitle) {
    const struct {
        std::wstring title;
        std::wstring name;
    } cases[] = {
        {L"The Mill River", L"The Mill River.md"},
        {L"River: a *tale*?", L"River_ a _tale__.md"},
        {L"书名/第一卷 \"全\"", L"书名_第一卷 _全_.md"},
        {L"CON", L"_CON.md"},
        {L"nul.txt", L"_nul.txt.md"},
        {L"  ... ", L"marks.md"},
        {std::wstring(100, L'x'), std::wstring(80, L'x') + L".md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader::ExportFileName(c.title, L"marks"), c.name)
            << testing::PrintToString(c.title);
    }
}

TEST(MarksExportTest, TheReadingViewExportsToAFileAndToTheClipboard) {
    ReaderBed bed;
    bed.AddTestBook({{L"Start", 1}}, {{L"A *note*", 3}});
    readertest::TestPane& pane = bed.Pane();
    const std::wstring file = bed.UserFolder() + L"export.md";

    // Nothing open: nothing happens.
    pane.ExportMarks();
    EXPECT_TRUE(pane.suggestedNames.empty());
    ASSERT_TRUE(pane.OpenBook(ReaderBed::kBookId, true));
    // Queued first, because AddBookmark takes its name from here instead of asking.
    pane.names.push_back(std::wstring(L"Mine"));
    pane.AddBookmark();  // a bookmark made here, on page 1

    // Cancelled: no file.
    pane.ExportMarks();
    ASSERT_EQ(pane.suggestedNames.size(), 1u);
    EXPECT_EQ(pane.suggestedNames[0], L"测试之书 Test Book.md");
    EXPECT_FALSE(testsupport::PathExists(file));

    // With a path queued the save dialog counts as answered; the export above found none and was
    // cancelled.
    pane.exportPaths.push_back(file);
    pane.ExportMarks();
    const std::string written = testsupport::ReadBytes(file);
    const std::wstring text = Utf8ToWide(written.c_str());
    // Only the day is compared, since the seconds may move on between the export and this call.
    const std::wstring date = FormatNow(L"%Y-%m-%d");
    EXPECT_EQ(text.rfind(L"# 测试之书 Test Book \u2014 Author A\r\n\r\nExported on " + date, 0), 0u)
        << written;
    // The stamp is cut from the exported text and used to build it again, so the comparison
    // doesn't depend on the clock.
    EXPECT_EQ(text, pane.MarksMarkdown(text.substr(text.find(date), 19)));
    EXPECT_NE(text.find(L"## Page 1 \u00B7 第一部\r\n\r\n**Bookmark:** Start \u2014 *from the "
                        L"account*\r\n\r\n**Bookmark:** Mine \u2014 *made on this computer*"),
              std::wstring::npos)
        << written;
    EXPECT_NE(text.find(L"## Page 3 \u00B7 Section 1.1\r\n\r\n**Note** \u2014 *from the "
                        L"account*\r\n\r\n> A \\*note\\*\r\n"),
              std::wstring::npos)
        << written;

    // A file that cannot be written is reported.
    pane.exportPaths.push_back(bed.UserFolder() + L"no such folder\\export.md");
    pane.ExportMarks();
    // Exactly one entry, so the exports before it, with no book open, cancelled or written,
    // reported nothing.
    EXPECT_EQ(pane.exportProblems, std::vector<TextId>{TextId::ExportNotWritten});

    // The same text on the clipboard.
    pane.CopyMarks();
    ASSERT_TRUE(::OpenClipboard(nullptr));
    std::wstring copied;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        // The clipboard keeps ownership of the memory: the text is copied while locked, and the
        // handle is not freed.
        copied = static_cast<const wchar_t*>(::GlobalLock(data));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    // Must stop the test here, as substr throws when given npos.
    ASSERT_NE(copied.find(date), std::wstring::npos) << testing::PrintToString(copied);
    EXPECT_EQ(copied, pane.MarksMarkdown(copied.substr(copied.find(date), 19)));

    // A book without any marks says so.
    bed.Records().Find(ReaderBed::kBookId)->SetBookmarks({});
    bed.Records().Find(ReaderBed::kBookId)->SetNotes({});
    ::DeleteFileW(reader::LocalMarksPath(bed.UserFolder(), ReaderBed::kBookId).c_str());
    // A new pane, opened only after the account's marks and the file of local marks are gone.
    readertest::TestPane& fresh = bed.NewPane();
    ASSERT_TRUE(fresh.OpenBook(ReaderBed::kBookId, true));
    fresh.ExportMarks();
    fresh.CopyMarks();
    EXPECT_EQ(fresh.exportProblems,
              (std::vector<TextId>{TextId::ExportNothing, TextId::ExportNothing}));
    // The check for marks comes before the save dialog, so no name was suggested.
    EXPECT_TRUE(fresh.suggestedNames.empty());
}
