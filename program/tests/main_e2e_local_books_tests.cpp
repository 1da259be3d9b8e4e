// Books from this computer in the real tomelo.exe, driven by real clicks, keys and a real drop
// through the X display: added through the open dialog and by dropping files on the shelf,
// shown under their own filter row, read page by page (the program's book equals the native
// packer's), bookmarked, still there after a restart and a synchronisation, removed with their
// files (never the originals); damaged and hostile files refused with nothing left behind.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ids.h"
#include "main_e2e_support.h"
#include "reader/book_file.h"
#include "reader/book_search.h"
#include "reader/note_dlg.h"
#include "real_input.h"
#include "service/library_memory.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_view.h"
#include "shell/text.h"
#include "support.h"
#include "upload/book_info.h"
#include "upload/upload_pane.h"

namespace {

using e2e::Descendant;
using e2e::Gone;
using e2e::Query;
using e2e::Visible;

using e2e::Program;
using e2e::ProgramFolder;

// Menu 0 (tool button 1007): cover view, list view, synchronise the bookshelf, synchronise all,
// add books from this computer, the reading view, help, about, then the languages.
constexpr size_t kMainMenuRows = 10;
constexpr int kSyncShelfRow = 2;
constexpr int kAddLocalRow = 4;
// Menu 5 on a local book: read, details, the reading view, its folder, remove from this
// computer, upload, add books, export the marks of all books.
constexpr size_t kLocalBookMenuRows = 8;
constexpr int kRemoveLocalRow = 4;
constexpr int kUploadLocalRow = 5;
// The filter list's rows are 26 pixels high; the local shelf's is the sixth.
constexpr int kFilterRowHeight = 26;
constexpr int kLocalFilterRow = 5;

// The fixture's files (local_books.sh), as a DOS path ending in a backslash.
std::wstring LocalBooks() {
    wchar_t folder[1024] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_LOCAL_BOOKS", folder, 1024) == 0) {
        return {};
    }
    std::wstring path = folder;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return (path.find(L':') == std::wstring::npos ? L"Z:" : L"") + path + L"\\";
}

// The names "<negative id>.<extension>" of the user folder: the local books' files.
std::vector<std::wstring> LocalFiles(const std::wstring& userFolder, const wchar_t* extension) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"-*" + extension).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of a folder whose name is not in the list.
std::vector<std::wstring> OtherFiles(const std::wstring& folder,
                                     const std::vector<std::wstring>& before) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            std::find(before.begin(), before.end(), name) == before.end()) {
            names.push_back(name);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

// The text of the first segment with text on a page of a book file, as the page view shows it
// (the search's joining of the runs), or empty.
std::wstring FirstTextOfPage(const std::wstring& book, int page) {
    reader::BookFile file;
    if (!file.Open(book)) {
        return {};
    }
    reader::BookPageRecord record;
    file.ReadPage(page, record);
    std::wstring text;
    for (uint16_t i = 0; i < record.Page().segment_count; ++i) {
        reader::SegmentText(record.Page().segments[i], text);
        text.erase(std::remove(text.begin(), text.end(), L'\uFFFC'), text.end());
        const size_t first = text.find_first_not_of(L" \r\n\t");
        if (first != std::wstring::npos) {
            // A line's worth: the view wraps and joins lines its own way further on.
            return text.substr(first,
                               std::min<size_t>(40, text.find_first_of(L"\r\n", first) - first));
        }
    }
    return {};
}

// The real program against the service, signed in as its reader account.
class LocalBooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(realinput::Available()) << realinput::LastError();
        books_ = LocalBooks();
        ASSERT_FALSE(books_.empty()) << "TOMELO_LOCAL_BOOKS is not set (local_books fixture)";
        InstallLibraryAllocator();  // the test reads the books with the library too
        const testsupport::RunningService& service = testsupport::Service();
        ASSERT_FALSE(service.url.empty()) << service.problem;
        e2e::ResetProfile();
        folder_ = std::make_unique<ProgramFolder>(service.url);
        ASSERT_TRUE(e2e::SignInProfile(*folder_, service.url, L"reader", L"reader-pass-1"));
        e2e::TurnGuideOff();
        userFolder_ = folder_->UserFolder(e2e::ProfileValue(L"Id"));
    }

    void TearDown() override { Stop(); }

    void Start() {
        program_ = std::make_unique<Program>(*folder_);
        window_ = program_->WaitWindowWithChild(ids::cmd::TabShelf, 60000);
        ASSERT_TRUE(window_ != nullptr && e2e::WaitStarted(window_)) << program_->Describe();
    }

    void Stop() {
        if (window_ != nullptr && program_ && program_->Running()) {
            e2e::Command(window_, ids::cmd::CloseWindow);
            EXPECT_TRUE(program_->WaitExit(60000)) << program_->Describe();
        }
        window_ = nullptr;
    }

    HWND Child(int id) const { return ::GetDlgItem(window_, id); }
    HWND View() const { return Child(shelf::kShelfViewId); }
    std::wstring Heading() const { return e2e::WindowText(Child(ids::ctl::HeaderLabel)); }

    bool WaitEnabled() const {
        return e2e::WaitFor([&] { return ::IsWindowEnabled(window_) != FALSE; }, 120000);
    }

    void ChooseFromPopup(size_t rows, int row) {
        HWND popup = realinput::WaitPopupMenu(program_->Pid());
        ASSERT_NE(popup, nullptr) << "no menu opened: " << program_->Describe();
        EXPECT_EQ(realinput::MenuRows(popup).size(), rows) << realinput::LastError();
        ASSERT_TRUE(realinput::ChooseMenuRow(row, program_->Pid())) << realinput::LastError();
        EXPECT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000)) << "the menu closes";
    }

    // The program's own message box: a window of its own with the main window's title.
    HWND WaitMessageBox(DWORD milliseconds = 30000) const {
        return program_->WaitWindow(
            [this](HWND w) {
                return w != window_ && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
                       ::GetDlgItem(w, 1) != nullptr &&
                       e2e::WindowText(w) == e2e::WindowText(window_);
            },
            milliseconds);
    }

    void Answer(HWND window, int button) {
        HWND control = nullptr;
        ASSERT_TRUE(e2e::WaitFor(
            [&] {
                control = ::GetDlgItem(window, button);
                return Visible(control) && ::IsWindowEnabled(control);
            },
            10000))
            << program_->Describe();
        ASSERT_TRUE(realinput::ClickControl(control)) << realinput::LastError();
        ASSERT_TRUE(e2e::WaitFor([&] { return Gone(window); }, 10000)) << program_->Describe();
    }

    // The filter list's row of the books of this computer, clicked as a person would: the list
    // may be too short to show it, so the mouse wheel scrolls it into view first.
    void ChooseLocalRow() {
        HWND filters = Child(ids::ctl::FilterList);
        RECT client{};
        ::GetClientRect(filters, &client);
        auto rowRect = [&] {
            RECT rect{};
            Query(filters, LB_GETITEMRECT, kLocalFilterRow, reinterpret_cast<LPARAM>(&rect));
            return rect;
        };
        for (int turn = 0; turn < 10 && rowRect().bottom > client.bottom; ++turn) {
            POINT centre{client.right / 2, client.bottom / 2};
            ::ClientToScreen(filters, &centre);
            ASSERT_TRUE(realinput::MoveTo(centre) && realinput::Xdotool({"click", "5"}))
                << realinput::LastError();
            e2e::WaitFor([&] { return rowRect().bottom <= client.bottom; }, 1000);
        }
        const RECT rect = rowRect();
        ASSERT_LE(rect.bottom, client.bottom) << "the row scrolled into view";
        ASSERT_TRUE(realinput::ClickControl(filters, POINT{60, (rect.top + rect.bottom) / 2}))
            << realinput::LastError();
        ASSERT_TRUE(
            e2e::WaitFor([&] { return Query(filters, LB_GETCURSEL) == kLocalFilterRow; }, 10000));
    }

    // The shelf view's row whose title is the text, or -1.
    int RowTitled(const std::wstring& title) const {
        for (int row = 0; row < Query(View(), LVM_GETITEMCOUNT); ++row) {
            if (e2e::ListCellText(View(), row, 0) == title) {
                return row;
            }
        }
        return -1;
    }

    // The middle of the cover of a row of the grid (every row here fits on the first line).
    static POINT CoverOf(int row) { return POINT{65 + row * shelf::GridGeometry::kCellWidth, 90}; }

    // The local book file the program made that equals the native packer's, or empty.
    std::wstring BookEqualTo(const std::wstring& native) const {
        const std::string expected = testsupport::ReadBytes(native);
        for (const std::wstring& name : LocalFiles(userFolder_, L".tomelo")) {
            if (!expected.empty() && testsupport::ReadBytes(userFolder_ + name) == expected) {
                return name;
            }
        }
        return {};
    }

    void Shot(const std::wstring& name) {
        ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::Sleep(300);
        EXPECT_FALSE(e2e::SaveShot(window_, name).empty());
    }

    std::wstring books_;
    std::wstring userFolder_;
    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<Program> program_;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(LocalBooksTest, AddedThroughTheOpenDialogReadMarkedKeptThroughARestartAndASyncAndRemoved) {
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND view = View();
    // The account's two books from the service first.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kMainMenuRows, kSyncShelfRow));
    ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000));
    ASSERT_TRUE(WaitEnabled());
    const std::string original = testsupport::ReadBytes(books_ + L"alice.epub");

    // "Add books from this computer…": the platform's open dialog, three files at once, typed
    // into its name box (the folder first, then the names).
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kMainMenuRows, kAddLocalRow));
    HWND chooser = program_->WaitWindowTitled(L"Add books from this computer", 20000);
    ASSERT_NE(chooser, nullptr) << program_->Describe();
    HWND name = e2e::FileNameBox(chooser);
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(realinput::ClickControl(name)) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(books_)) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(name).empty(); }, 10000))
        << "the dialog went into the folder";
    ASSERT_TRUE(realinput::Type(L"\"alice.epub\" \"notes.md\" \"latin.txt\""))
        << realinput::LastError();
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Gone(chooser); }, 20000)) << program_->Describe();

    // Converted under a wait dialog, then shown under their own row.
    ASSERT_TRUE(WaitEnabled()) << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return Heading() == L"On this computer (3)"; }, 10000))
        << testing::PrintToString(Heading());
    EXPECT_EQ(Query(view, LVM_GETITEMCOUNT), 3);
    ASSERT_EQ(LocalFiles(userFolder_, L".tomelo").size(), 3u);
    const std::wstring alice = BookEqualTo(books_ + L"native\\alice.tomelo");
    ASSERT_FALSE(alice.empty()) << "the program's book equals the native packer's";
    EXPECT_FALSE(BookEqualTo(books_ + L"native\\notes.tomelo").empty());
    const std::wstring aliceId = alice.substr(0, alice.size() - 7);
    const std::wstring aliceTitle = L"Alice's Adventures in Wonderland";
    int row = RowTitled(aliceTitle);
    ASSERT_GE(row, 0);
    EXPECT_GE(RowTitled(L"Notes from home"), 0);
    EXPECT_GE(RowTitled(L"latin"), 0) << "a text in the code page, named after its file";
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_shelf_en"));

    // Opened with a click on its cover, read page by page as the native book has its pages.
    ASSERT_TRUE(realinput::ClickControl(view, CoverOf(row))) << realinput::LastError();
    HWND pageBox = Child(ids::ctl::PageBox);
    HWND pageView = Child(ids::ctl::PageView);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(pageView); }, 20000)) << program_->Describe();
    const std::wstring native = books_ + L"native\\alice.tomelo";
    int pagesWithText = 0;
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        if (page > 1) {
            ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::PageNext)))
                << realinput::LastError();
        }
        // A page of pictures only shows no text to compare.
        const std::wstring expected = FirstTextOfPage(native, page);
        pagesWithText += expected.empty() ? 0 : 1;
        EXPECT_TRUE(e2e::WaitFor(
            [&] {
                return e2e::WindowText(pageBox) == std::to_wstring(page) &&
                       e2e::WindowText(pageView).find(expected) != std::wstring::npos;
            },
            10000))
            << WideToUtf8(expected.c_str()) << " in "
            << WideToUtf8(e2e::WindowText(pageView).substr(0, 200).c_str());
    }
    EXPECT_GE(pagesWithText, 2);
    // A bookmark of its own on page 4, kept beside the book.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::ctl::ReaderBookmark))) << realinput::LastError();
    HWND naming = program_->WaitWindow(
        [this](HWND w) { return w != window_ && Descendant(w, CTextEntryDlg::kTextId); });
    ASSERT_NE(naming, nullptr) << program_->Describe();
    ASSERT_TRUE(realinput::ClickControl(Descendant(naming, CTextEntryDlg::kTextId)));
    ASSERT_TRUE(realinput::Key("ctrl+a BackSpace") && realinput::Type(L"Down the hole"));
    ASSERT_TRUE(realinput::ClickControl(::GetDlgItem(naming, IDOK))) << realinput::LastError();
    const std::wstring marks = userFolder_ + aliceId + L".lmk";
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            return testsupport::ReadBytes(marks).find("B\t4\tDown the hole") != std::string::npos;
        },
        10000))
        << testsupport::ReadBytes(marks);
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_reading_en"));

    // A restart: the books are there, the last one opens at its last page with its bookmark.
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    view = View();
    pageBox = Child(ids::ctl::PageBox);
    EXPECT_EQ(Query(view, LVM_GETITEMCOUNT), 5) << "two from the service, three from here";
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabReading))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(pageBox) == L"4"; }, 10000))
        << testing::PrintToString(e2e::WindowText(pageBox));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf))) << realinput::LastError();

    // A synchronisation leaves them where they are, and uploads nothing.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuMain))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kMainMenuRows, kSyncShelfRow));
    ASSERT_TRUE(WaitEnabled());
    EXPECT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 5; }, 20000))
        << Query(view, LVM_GETITEMCOUNT);
    EXPECT_EQ(LocalFiles(userFolder_, L".tomelo").size(), 3u);
    EXPECT_NE(testsupport::ReadBytes(marks).find("Down the hole"), std::string::npos);
    EXPECT_EQ(Query(Child(kUploadQueueId), LVM_GETITEMCOUNT), 0) << "nothing queued for upload";

    // Removed from its own menu after the question: its book and its marks go, the original
    // stays as it was.
    ASSERT_NO_FATAL_FAILURE(ChooseLocalRow());
    EXPECT_TRUE(e2e::WaitFor([&] { return Heading() == L"On this computer (3)"; }, 10000))
        << testing::PrintToString(Heading());
    // "Upload…" hands the original to the upload queue: its details dialog, named after the
    // file; cancelled here (the upload's own tests go on from there).
    row = RowTitled(L"Notes from home");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(realinput::RightClickControl(view, CoverOf(row))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kLocalBookMenuRows, kUploadLocalRow));
    HWND details = program_->WaitWindowWithChild(kChooseCategoryCommand, 20000);
    ASSERT_NE(details, nullptr) << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return e2e::WindowText(::GetDlgItem(details, kNameFieldId)) == L"notes"; }, 5000))
        << WideToUtf8(e2e::WindowText(::GetDlgItem(details, kNameFieldId)).c_str());
    ASSERT_NO_FATAL_FAILURE(Answer(details, IDCANCEL));
    EXPECT_EQ(Query(Child(kUploadQueueId), LVM_GETITEMCOUNT), 0);
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseLocalRow());

    row = RowTitled(aliceTitle);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(realinput::RightClickControl(view, CoverOf(row))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ChooseFromPopup(kLocalBookMenuRows, kRemoveLocalRow));
    HWND question = WaitMessageBox(10000);
    ASSERT_NE(question, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Answer(question, 1));
    EXPECT_TRUE(e2e::WaitFor([&] { return Heading() == L"On this computer (2)"; }, 10000))
        << testing::PrintToString(Heading());
    EXPECT_FALSE(testsupport::PathExists(userFolder_ + alice));
    EXPECT_FALSE(testsupport::PathExists(marks));
    EXPECT_EQ(LocalFiles(userFolder_, L".tomelo").size(), 2u);
    EXPECT_TRUE(testsupport::ReadBytes(books_ + L"alice.epub") == original);
    EXPECT_EQ(RowTitled(aliceTitle), -1);
}

TEST_F(LocalBooksTest, DroppedInChineseWithChineseNamesAndHostileFilesRefusedLeavingNothing) {
    folder_->SetLanguage(L"Chinese.xml");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND view = View();
    CreateDirectoryW(userFolder_.c_str(), nullptr);
    const std::vector<std::wstring> before = OtherFiles(userFolder_, {});

    // Four files dropped at once, as a file manager drops them: two books, two refused.
    const std::vector<std::wstring> dropped = {books_ + L"中文书.epub", books_ + L"damaged.epub",
                                               books_ + L"bomb.epub",
                                               books_ + L"Wonderland.tomelo"};
    ASSERT_EQ(e2e::DropFiles(view, dropped), 0) << "the shelf view takes the drop";
    // One message names the files that were not added, with the reasons.
    HWND refused = WaitMessageBox(120000);
    ASSERT_NE(refused, nullptr) << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_refused_zh"));
    ASSERT_NO_FATAL_FAILURE(Answer(refused, 1));
    EXPECT_TRUE(e2e::WaitFor([&] { return Heading() == L"本机书籍 (2)"; }, 10000))
        << WideToUtf8(Heading().c_str());

    // Only the two books and the local shelf's list are new in the user folder.
    std::vector<std::wstring> added = OtherFiles(userFolder_, before);
    std::sort(added.begin(), added.end());
    ASSERT_EQ(added.size(), 3u) << testing::PrintToString(added.size());
    EXPECT_EQ(added[2], L"local.shelf");
    EXPECT_FALSE(BookEqualTo(books_ + L"native\\中文书.tomelo").empty());
    EXPECT_FALSE(BookEqualTo(books_ + L"Wonderland.tomelo").empty()) << "a book file, copied";

    // The Chinese title and author from the book's metadata, in the table too.
    const int row = RowTitled(L"春江花月夜");
    ASSERT_GE(row, 0);
    EXPECT_EQ(e2e::ListCellText(view, row, 1), L"张若虚");
    EXPECT_GE(RowTitled(L"Wonderland"), 0) << "a book file is named after its file";
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_shelf_zh"));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeTable))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_table_zh"));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::ModeGrid))) << realinput::LastError();

    // Opened from its cover in the reading view.
    ASSERT_TRUE(realinput::ClickControl(view, CoverOf(RowTitled(L"春江花月夜"))))
        << realinput::LastError();
    HWND pageView = Child(ids::ctl::PageView);
    EXPECT_TRUE(e2e::WaitFor(
        [&] {
            return Visible(pageView) &&
                   e2e::WindowText(pageView).find(L"春江潮水连海平") != std::wstring::npos;
        },
        20000))
        << program_->Describe();
    ASSERT_NO_FATAL_FAILURE(Shot(L"local_books_reading_zh"));
}

// A folder of 200 small Markdown books dropped at once: all are added, and the window answers all
// along (a window that does not answer for five seconds is "not responding" to the desktop).
TEST_F(LocalBooksTest, TwoHundredMarkdownBooksDroppedAtOnceAreAddedWhileTheWindowAnswers) {
    constexpr int kBooks = 200;
    ASSERT_NO_FATAL_FAILURE(Start());
    testsupport::TempFolder notes;
    std::vector<std::wstring> files;
    for (int i = 1; i <= kBooks; ++i) {
        const std::string number = std::to_string(i);
        const std::wstring path = notes / (L"note-" + std::to_wstring(i) + L".md");
        ASSERT_TRUE(testsupport::WriteBytes(
            path, "# Note " + number + "\n\nThe " + number +
                      "th note of the folder, with **bold** and *italic* words.\n\n## More\n\n" +
                      std::string(400, 'x') + "\n"));
        files.push_back(path);
    }
    const DWORD start = ::GetTickCount();
    ASSERT_EQ(e2e::DropFiles(View(), files), 0) << "the shelf view takes the drop";
    DWORD slowest = 0;
    const bool added = e2e::WaitFor(
        [&] {
            const DWORD asked = ::GetTickCount();
            DWORD_PTR result = 0;
            ::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
            slowest = std::max(slowest, ::GetTickCount() - asked);
            return Heading() == L"On this computer (" + std::to_wstring(kBooks) + L")" &&
                   ::IsWindowEnabled(window_) != FALSE;
        },
        300000);
    const DWORD took = ::GetTickCount() - start;
    ASSERT_TRUE(added) << WideToUtf8(Heading().c_str()) << " " << program_->Describe();
    EXPECT_LT(slowest, 1000u) << "the window answered within a second all along";
    EXPECT_EQ(LocalFiles(userFolder_, L".tomelo").size(), static_cast<size_t>(kBooks));
    RecordProperty("added_ms", static_cast<int>(took));
    RecordProperty("slowest_answer_ms", static_cast<int>(slowest));
    std::printf("200 Markdown books added in %lu ms; the window's slowest answer %lu ms\n",
                static_cast<unsigned long>(took), static_cast<unsigned long>(slowest));
}
