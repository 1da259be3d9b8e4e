// The marks made in the reader are never lost: a marks file that cannot be read is left as it is
// and reported, two copies of the program on one book keep each other's marks, and identical
// synchronised bookmarks are edited one by one.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "reader/local_marks.h"
#include "reader_support.h"
#include "shell/helpers.h"

namespace {

using readertest::ReaderBed;
using readertest::TestPane;

constexpr int kBook = ReaderBed::kBookId;

std::vector<std::wstring> RowTexts(ReaderPane& pane) {
    std::vector<std::wstring> texts;
    for (int row = 0; row < pane.Bookmarks().RowCount(); ++row) {
        texts.push_back(pane.Bookmarks().TextOfRow(row));
    }
    return texts;
}

std::wstring MarksPath(const ReaderBed& bed) {
    return reader::LocalMarksPath(bed.UserFolder(), kBook);
}

// A marks file with one bookmark and one note made here.
std::string EarlierMarks() {
    reader::LocalMarks marks;
    marks.bookmarks = {{L"earlier", 2}};
    marks.notes = {{L"earlier note", 3}};
    return reader::EncodeLocalMarks(marks);
}

void AddBookmark(TestPane& pane, const std::wstring& name) {
    pane.names = {name};
    pane.AddBookmark();
}

// A second copy of the program's reading view on the same user folder and shelf document.
struct SecondCopy {
    explicit SecondCopy(ReaderBed& bed) {
        ReaderSetup setup;
        setup.shelf = &bed.Shelf();
        setup.records = &bed.Records();
        setup.texts = &bed.Texts();
        setup.userFolder = bed.UserFolder();
        setup.events = &host;
        EXPECT_TRUE(pane.Create(host.Hwnd(), setup));
        pane.PlacePages(RECT{260, 71, 990, 750});
        ::MoveWindow(pane.Bookmarks().Hwnd(), 10, 71, 240, 160, TRUE);
        pane.Show(true);
        host.pane = &pane;
    }
    ~SecondCopy() { host.pane = nullptr; }
    readertest::HostWindow host;
    TestPane pane;
};

TEST(KeptMarks, AFileThatCannotBeReadIsReportedAndNeverReplaced) {
    struct Case {
        const char* name;
        std::string bytes;
        bool held;  // open in another program that shares it with nobody
    } cases[] = {
        {"held by another program", EarlierMarks(), true},
        {"not a marks file", "<?xml version=\"1.0\"?><marks/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderBed bed;
        bed.AddTestBook({{L"synced", 1}});
        ASSERT_TRUE(testsupport::WriteBytes(MarksPath(bed), c.bytes));
        auto holder = std::make_unique<tomelo::FileHandle>(
            c.held ? ::CreateFileW(MarksPath(bed).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr)
                   : INVALID_HANDLE_VALUE);
        TestPane& pane = bed.Pane();
        ASSERT_TRUE(pane.OpenBook(kBook, true));
        EXPECT_EQ(pane.readFailures, 1) << "told at opening";
        EXPECT_EQ(RowTexts(pane), std::vector<std::wstring>{L"synced"});

        // An edit stays on screen; the file is not written over, and the person is told again.
        AddBookmark(pane, L"new");
        EXPECT_EQ(pane.readFailures, 2);
        EXPECT_EQ(pane.saveFailures, 0);
        EXPECT_EQ(RowTexts(pane), (std::vector<std::wstring>{L"synced", L"new"}));
        holder.reset();
        EXPECT_EQ(testsupport::ReadBytes(MarksPath(bed)), c.bytes);

        if (c.held) {
            // Once the other program lets go, the next edit keeps the earlier marks and both
            // new ones.
            AddBookmark(pane, L"newer");
            EXPECT_EQ(pane.readFailures, 2);
            EXPECT_EQ(RowTexts(pane),
                      (std::vector<std::wstring>{L"synced", L"earlier", L"new", L"newer"}));
            reader::LocalMarks stored;
            ASSERT_TRUE(reader::LoadLocalMarks(MarksPath(bed), stored));
            ASSERT_EQ(stored.bookmarks.size(), 3u);
            EXPECT_EQ(stored.bookmarks[0].text, L"earlier");
            ASSERT_EQ(stored.notes.size(), 1u);
            EXPECT_EQ(stored.notes[0].text, L"earlier note");
        }
    }
}

TEST(KeptMarks, AFileSavedWithAByteOrderMarkReads) {
    ReaderBed bed;
    bed.AddTestBook();
    ASSERT_TRUE(testsupport::WriteBytes(MarksPath(bed), "\xEF\xBB\xBF" + EarlierMarks()));
    TestPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    EXPECT_EQ(pane.readFailures, 0);
    EXPECT_EQ(RowTexts(pane), std::vector<std::wstring>{L"earlier"});
    AddBookmark(pane, L"new");
    EXPECT_EQ(RowTexts(pane), (std::vector<std::wstring>{L"earlier", L"new"}));
    reader::LocalMarks stored;
    ASSERT_TRUE(reader::LoadLocalMarks(MarksPath(bed), stored));
    EXPECT_EQ(stored.bookmarks.size(), 2u);
    EXPECT_EQ(stored.notes.size(), 1u);
}

TEST(KeptMarks, TwoCopiesOnOneBookKeepEachOthersMarks) {
    ReaderBed bed;
    bed.AddTestBook({{L"first", 1}, {L"second", 2}});
    TestPane& one = bed.Pane();
    SecondCopy other(bed);
    TestPane& two = other.pane;
    ASSERT_TRUE(one.OpenBook(kBook, true));
    ASSERT_TRUE(two.OpenBook(kBook, true));

    AddBookmark(one, L"from one");
    AddBookmark(two, L"from two");  // saved after the first copy's save
    one.Bookmarks().SelectRow(0);
    one.confirmations = {true};
    one.DeleteBookmark();  // "first"
    two.Bookmarks().SelectRow(1);
    two.names = {std::wstring(L"renamed by two")};
    two.RenameBookmark();  // "second"
    one.ShowPage(3);
    one.notes = {std::wstring(L"note of one")};
    one.NewNote();

    const std::vector<std::wstring> all{L"renamed by two", L"from one", L"from two"};
    EXPECT_EQ(RowTexts(two), all);
    EXPECT_EQ(RowTexts(one), all);
    // What the file holds is what a third start shows.
    TestPane& third = bed.NewPane();
    ASSERT_TRUE(third.OpenBook(kBook, true));
    EXPECT_EQ(RowTexts(third), all);
    ASSERT_EQ(third.LocalMarks().notes.size(), 1u);
    EXPECT_EQ(third.LocalMarks().notes[0].text, L"note of one");
    EXPECT_EQ(one.saveFailures + two.saveFailures + one.readFailures + two.readFailures, 0);
}

TEST(KeptMarks, OneOfTwoIdenticalSynchronisedBookmarksIsRenamedAndDeletedAlone) {
    ReaderBed bed;
    ShelfRecordPtr record = bed.AddTestBook({{L"same", 1}, {L"same", 1}, {L"other", 2}});
    TestPane* pane = &bed.Pane();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    pane->Bookmarks().SelectRow(1);
    pane->names = {std::wstring(L"the second one")};
    pane->RenameBookmark();
    EXPECT_EQ(RowTexts(*pane), (std::vector<std::wstring>{L"same", L"the second one", L"other"}));
    pane->Bookmarks().SelectRow(1);
    pane->names = {std::wstring(L"renamed again")};
    pane->RenameBookmark();
    EXPECT_EQ(RowTexts(*pane), (std::vector<std::wstring>{L"same", L"renamed again", L"other"}));

    // After a restart; then the first of the two deleted: the renamed one stays.
    pane = &bed.NewPane();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    EXPECT_EQ(RowTexts(*pane), (std::vector<std::wstring>{L"same", L"renamed again", L"other"}));
    pane->Bookmarks().SelectRow(0);
    pane->confirmations = {true};
    pane->DeleteBookmark();
    EXPECT_EQ(RowTexts(*pane), (std::vector<std::wstring>{L"renamed again", L"other"}));
    pane = &bed.NewPane();
    ASSERT_TRUE(pane->OpenBook(kBook, true));
    EXPECT_EQ(RowTexts(*pane), (std::vector<std::wstring>{L"renamed again", L"other"}));

    // A file of an earlier version names no occurrence: its entries take the first one free.
    reader::LocalMarks earlier;
    ASSERT_TRUE(
        reader::DecodeLocalMarks("TomeloMarks 1\nD\t1\tsame\nR\t1\tsame\tkept name\n", earlier));
    const std::vector<reader::BookmarkRow> rows =
        reader::MergeBookmarks(*record->Bookmarks(), earlier);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, L"kept name");
    EXPECT_EQ(rows[1].name, L"other");
}

}  // namespace
