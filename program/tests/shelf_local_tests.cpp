// The local shelf: its file, its ids, its records beside the service's, and the conversion of a
// person's own files with the program's converter (the packer's code), against what the native
// packer makes of the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/shelf_sync.h"
#include "shelf/local_shelf.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "support.h"
#include "tomelodll.h"

namespace {

using shelf::LocalBook;
using shelf::LocalShelfFile;

// The files the fixture made (local_books.sh); empty when the suite runs without it.
std::wstring LocalBooks() {
    // The call returns 0 for a variable that is unset, and the empty result is what makes the
    // conversion test skip itself.
    wchar_t folder[1024] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_LOCAL_BOOKS", folder, 1024) == 0) {
        return {};
    }
    std::wstring path = folder;
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    // A path without a drive letter is taken as a Unix path and put on Z:, the drive Wine maps to
    // the root of the file system: "/tmp/books" becomes "Z:\tmp\books\". The closing backslash
    // matters because callers append file names directly.
    return (path.find(L':') == std::wstring::npos ? L"Z:" : L"") + path + L"\\";
}

// The folder must end with a separator, since the "*" is appended as it stands. A folder that
// cannot be listed gives the same empty result as one without files.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        // Testing the attribute drops subfolders and with them the "." and ".." entries, so a
        // count of the result is a count of real files.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.push_back(data.cFileName);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

// Each reason has its own short text, so the conversion test can tell from the beginning of a
// refusal which case the code chose.
shelf::LocalBookReasons Reasons() {
    shelf::LocalBookReasons reasons;
    reasons.notABook = L"not a book";
    reasons.unreadable = L"unreadable";
    reasons.damaged = L"damaged";
    reasons.notWritten = L"not written";
    reasons.unavailable = L"unavailable";
    reasons.tooLarge = L"too large";
    return reasons;
}

}  // namespace

TEST(LocalShelfFile, KeepsEveryFieldAndSkipsWhatIsNotABookLine) {
    LocalShelfFile shelf;
    // -4 already lies below both ids used here, -1 and -3, so decoding has no cause to move it and
    // must return it unchanged.
    shelf.nextId = -4;
    // The first title holds a tab, a backslash and a line break, which would split or garble a
    // tab-separated line if they were written unescaped. The second book has only empty texts and
    // must still count as a book.
    shelf.books = {
        LocalBook{-1, 12, L"2027-01-02 10:00:00", L"Tab\there\\and\nnew line", L"作者",
                  L"C:\\书\\a.epub"},
        LocalBook{-3, 0, L"", L"", L"", L""},
    };
    LocalShelfFile read;
    ASSERT_TRUE(shelf::DecodeLocalShelf(shelf::EncodeLocalShelf(shelf), read));
    ASSERT_EQ(read.books.size(), 2u);
    EXPECT_EQ(read.nextId, -4);
    EXPECT_EQ(read.books[0].title, L"Tab\there\\and\nnew line");
    EXPECT_EQ(read.books[0].author, L"作者");
    EXPECT_EQ(read.books[0].original, L"C:\\书\\a.epub");
    EXPECT_EQ(read.books[0].pages, 12);
    EXPECT_EQ(read.books[1].id, -3);

    // Lines that do not parse are left out; ids that a service book could have, and repeated
    // ids, never become local books; a next id above one in use moves below it.
    const std::string text =
        "\xEF\xBB\xBFTomeloLocalShelf 1\r\n"
        "next\t-2\n"
        "B\t-5\t3\t\tFive\t\tC:\\5.md\n"
        "B\t7\t3\t\tA service id\t\tC:\\7.md\n"
        "B\t0\t3\t\tNo book\t\tC:\\0.md\n"
        "B\t-5\t3\t\tRepeated\t\tC:\\5b.md\n"
        "B\t-6\tx\t\tBad pages\t\tC:\\6.md\n"
        "B\t-8\t3\t\tShort line\n"
        "garbage\n";
    // Only the first B line passes: 7 and 0 are not negative, the second -5 is a repeat, "x" is no
    // page count, and the -8 line ends after its title. As read still held two books, a size of 1
    // also shows that decoding replaces the old content.
    ASSERT_TRUE(shelf::DecodeLocalShelf(text, read));
    ASSERT_EQ(read.books.size(), 1u);
    EXPECT_EQ(read.books[0].title, L"Five");
    // The file says -2, but -5 is in use, so the next id becomes -5 - 1 = -6. The rejected lines
    // with -6 and -8 have no influence on it.
    EXPECT_EQ(read.nextId, -6);

    EXPECT_FALSE(shelf::DecodeLocalShelf("TomeloMarks 1\r\n", read));
    EXPECT_FALSE(shelf::DecodeLocalShelf("", read));
    // The book decoded before is gone: a failed decode leaves an empty list, not the previous
    // shelf.
    EXPECT_TRUE(read.books.empty());
}

TEST(LocalShelfFile, AMissingFileIsAnEmptyShelfAndAForeignOneIsNotReplaced) {
    testsupport::TempFolder folder;
    LocalShelfFile shelf;
    // A missing file counts as success, as on a first start. The false for foreign content below
    // is what lets a caller tell the two apart before saving.
    EXPECT_TRUE(shelf::LoadLocalShelf(shelf::LocalShelfPath(folder.Path()), shelf));
    EXPECT_TRUE(shelf.books.empty());
    ASSERT_TRUE(testsupport::WriteBytes(shelf::LocalShelfPath(folder.Path()), "not ours"));
    EXPECT_FALSE(shelf::LoadLocalShelf(shelf::LocalShelfPath(folder.Path()), shelf));
}

TEST(LocalShelfIds, AreNegativeNeverReusedAndSkipFilesLeftBehind) {
    testsupport::TempFolder folder;
    LocalShelfFile shelf;
    EXPECT_EQ(shelf::TakeLocalId(shelf, folder.Path()), -1);
    EXPECT_EQ(shelf::TakeLocalId(shelf, folder.Path()), -2);
    // A book file and a marks file of a shelf file that was lost are never written over.
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"-3.tomelo", "x"));
    ASSERT_TRUE(testsupport::WriteBytes(folder / L"-4.lmk", "x"));
    // Either kind of file blocks an id by itself: -3 has only a book file and -4 only a marks
    // file, so the search goes on to -5.
    EXPECT_EQ(shelf::TakeLocalId(shelf, folder.Path()), -5);
    // After a removal the id stays used: the file keeps the next one.
    LocalShelfFile read;
    // The list of books is empty here, so the next id can only come from its own line in the
    // encoded text, not from the lowest book.
    ASSERT_TRUE(shelf::DecodeLocalShelf(shelf::EncodeLocalShelf(shelf), read));
    EXPECT_EQ(shelf::TakeLocalId(read, folder.Path()), -6);
}

TEST(LocalShelfRecords, SurviveEveryRefillOfTheServiceBooksAndNeverShareTheirIds) {
    ShelfRecordList records;
    LocalShelfFile shelf;
    shelf.books = {LocalBook{-1, 5, L"2027-01-01 00:00:00", L"Mine", L"Me", L"C:\\mine.md"}};
    // Records handed over here are held apart from those Fill brings, which is why both the refill
    // and Clear below leave them in place.
    records.SetKept(shelf::RecordsOfLocalShelf(shelf));

    // A shelf reply whose ids include one that is negative as an int32_t.
    char title[] = "Service", empty[] = "";
    ShelfEntry entries[2] = {};
    entries[0].bookid = 7;
    entries[0].kind = 1;
    entries[0].title = title;
    entries[0].author = empty;
    entries[0].category = empty;
    entries[1] = entries[0];
    // Read as an int32_t this is the id of the local book above, so accepting the entry would give
    // two books the same id.
    entries[1].bookid = 0xFFFFFFFFu;  // would be -1
    ShelfList list{};
    list.entries = entries;
    list.count = 2;
    records.Fill(&list);

    // One service book and one local book: the entry with the clashing id is dropped, and the
    // local record keeps its place.
    ASSERT_EQ(records.Size(), 2u);
    EXPECT_EQ(records.Records()[0]->BookId(), 7);
    const ShelfRecordPtr mine = records.Find(-1);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->Title(), L"Mine");
    EXPECT_EQ(mine->Kind(), kLocalBookKind);
    EXPECT_EQ(mine->DownloadState(), kDownloaded);
    records.Clear();
    EXPECT_EQ(records.Size(), 1u) << "the local books stay";
}

TEST(LocalShelfRecords, TheRemovalOfBooksThatLeftTheShelfLeavesLocalBooksAlone) {
    shelftest::ShelfBed bed;
    const std::wstring folder = bed.UserFolder();
    CreateFolderPath(folder);
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"-1.tomelo", "local"));
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"9.tomelo", "gone from the shelf"));
    ShelfRecordList records;  // neither book has a record
    // With no records at all, both files look like books that left the shelf; only the negative id
    // keeps the first one from being deleted.
    RemoveBooksLeftShelf(bed.Context(), records, 0, nullptr);
    EXPECT_TRUE(testsupport::PathExists(folder + L"-1.tomelo"));
    EXPECT_FALSE(testsupport::PathExists(folder + L"9.tomelo"));
}

TEST(LocalBookConversion, MakesWhatTheNativePackerMakesAndRefusesBadFilesLeavingNothing) {
    const std::wstring books = LocalBooks();
    if (books.empty()) {
        GTEST_SKIP() << "TOMELO_LOCAL_BOOKS is not set (the local_books fixture makes it)";
    }
    if (!shelf::ConvertsDocuments()) {
        GTEST_SKIP() << "this build has no converter";
    }
    testsupport::TempFolder user;
    // A book that is already a .tomelo file is compared with itself, so it must come through
    // unchanged. Where native is null, only the record's fields and a non-empty book file are
    // checked.
    const struct {
        const wchar_t* file;
        const wchar_t* native;  // what the native packer made, or null
        const wchar_t* title;
        const wchar_t* author;
    } good[] = {
        {L"alice.epub", L"native\\alice.tomelo", L"Alice's Adventures in Wonderland",
         L"Lewis Carroll"},
        {L"notes.md", L"native\\notes.tomelo", L"Notes from home", L""},
        {L"中文书.epub", L"native\\中文书.tomelo", L"春江花月夜", L"张若虚"},
        {L"Wonderland.tomelo", L"Wonderland.tomelo", L"Wonderland", L""},
        {L"latin.txt", nullptr, L"latin", L""},
    };
    const struct {
        const wchar_t* file;
        const wchar_t* reason;  // how the reason begins
    } bad[] = {
        {L"damaged.epub", L"damaged"},
        {L"bomb.epub", L"too large"},
        {L"missing.epub", L"unreadable"},
        {L"native", L"not a book"},  // a folder, no book extension
    };
    // Good files go first and bad ones after them, so added[i] belongs to good[i] and refused[i]
    // to bad[i] in the loops below.
    std::vector<std::wstring> files;
    for (const auto& g : good) {
        files.push_back(books + g.file);
    }
    for (const auto& b : bad) {
        files.push_back(books + b.file);
    }
    const std::string original = testsupport::ReadBytes(books + L"alice.epub");

    LocalShelfFile shelf;
    std::vector<std::wstring> started;
    shelf::AddSteps steps;
    steps.fileStarted = [&](size_t, size_t, const std::wstring& path) { started.push_back(path); };
    const shelf::AddedBooks outcome = shelf::AddLocalBooks(
        user.Path(), files, shelf::DefaultLocalBookConverter(Reasons()), shelf, steps);
    // Refused files are reported as started too: all nine paths arrive, in the order given, so one
    // refusal does not end the run.
    EXPECT_EQ(started, files);
    ASSERT_EQ(outcome.added.size(), std::size(good));
    ASSERT_EQ(shelf.books.size(), std::size(good));
    for (size_t i = 0; i < std::size(good); ++i) {
        SCOPED_TRACE(WideToUtf8(good[i].file));
        const LocalBook& book = outcome.added[i];
        EXPECT_TRUE(IsLocalBookId(book.id));
        EXPECT_EQ(book.title, good[i].title);
        EXPECT_EQ(book.author, good[i].author);
        EXPECT_GT(book.pages, 0);
        EXPECT_EQ(book.original, files[i]);
        const std::string made =
            testsupport::ReadBytes(user / (std::to_wstring(book.id) + L".tomelo"));
        ASSERT_FALSE(made.empty());
        if (good[i].native != nullptr) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole books into the
            // log, as EXPECT_EQ would.
            EXPECT_TRUE(made == testsupport::ReadBytes(books + good[i].native))
                << "the book equals the native packer's, byte for byte";
        }
    }
    ASSERT_EQ(outcome.refused.size(), std::size(bad));
    for (size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(WideToUtf8(bad[i].file));
        EXPECT_EQ(outcome.refused[i].path, books + bad[i].file);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the reason begins with the expected text.
        EXPECT_EQ(outcome.refused[i].reason.rfind(bad[i].reason, 0), 0u)
            << WideToUtf8(outcome.refused[i].reason.c_str());
        EXPECT_FALSE(outcome.refused[i].reason.empty());
    }
    // The bracket directly before the name shows that no folder of the path is left in the text.
    EXPECT_NE(outcome.refused[0].reason.find(L"(damaged.epub "), std::wstring::npos)
        << "the converter's words follow, with the file's name for its path: "
        << WideToUtf8(outcome.refused[0].reason.c_str());
    // Only the books' files: nothing of a refused file, no temporary file.
    EXPECT_EQ(FilesIn(user.Path()).size(), std::size(good));
    EXPECT_TRUE(testsupport::ReadBytes(books + L"alice.epub") == original);

    // Removing a book takes its book file and marks, never the original.
    const int32_t alice = outcome.added[0].id;
    // Adding a book makes no marks file, so one is written by hand to see that the removal takes
    // it along.
    ASSERT_TRUE(testsupport::WriteBytes(user / (std::to_wstring(alice) + L".lmk"), "marks"));
    EXPECT_TRUE(shelf::RemoveLocalBook(user.Path(), alice, shelf));
    EXPECT_FALSE(testsupport::PathExists(user / (std::to_wstring(alice) + L".tomelo")));
    EXPECT_FALSE(testsupport::PathExists(user / (std::to_wstring(alice) + L".lmk")));
    EXPECT_TRUE(testsupport::ReadBytes(books + L"alice.epub") == original);
    EXPECT_EQ(shelf.books.size(), std::size(good) - 1);
    EXPECT_FALSE(shelf::RemoveLocalBook(user.Path(), alice, shelf)) << "only once";
    EXPECT_FALSE(shelf::RemoveLocalBook(user.Path(), 7, shelf)) << "never a service book";
}
