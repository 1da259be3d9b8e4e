// The whole-book search and the export of bookmarks and notes in the real tomelo.exe against
// tomelo-service, driven by real input (clicks and keys through the X display): a query typed
// into the search box and Enter list every match of the open book; a click on a result opens its
// page with the match selected, the search button goes on to the next match; the export item of
// the bookmark list's menu goes through the platform's save dialog to a Markdown file, and the
// reading menu's copy item puts the same text on the clipboard. Pictures of the results list and
// the menus, in English and in Chinese.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ids.h"
#include "main/pane_layout.h"
#include "main_e2e_support.h"
#include "reader/book_file.h"
#include "reader/book_search.h"
#include "reader/local_marks.h"
#include "reader/search_results.h"
#include "real_input.h"
#include "service/library_memory.h"
#include "service_support.h"
#include "shelf/shelf_owner.h"
#include "shell/text.h"
#include "support.h"

namespace {

using e2e::Gone;
using e2e::Query;
using e2e::Visible;

using e2e::Program;
using e2e::ProgramFolder;

constexpr POINT kFirstCover{65, 90};
// Menu 6 (the bookmark list) as a person sees it: go to, add, rename, delete, new note, export,
// copy. The reading menu (1): details, guide, zoom in, zoom out, previous, next, go to page,
// export, copy, help, about.
constexpr size_t kBookmarkMenuRows = 7;
constexpr int kBookmarkMenuExportRow = 5;
constexpr size_t kReadingMenuRows = 11;
constexpr int kReadingMenuCopyRow = 8;

// The downloaded book's id in the user folder ("<id>.tomelo" without a partial file), or empty.
std::wstring DownloadedBookId(const std::wstring& userFolder) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((userFolder + L"*.tomelo").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return {};
    }
    const std::wstring name = data.cFileName;
    ::FindClose(find);
    const std::wstring id = name.substr(0, name.size() - 7);
    return testsupport::PathExists(userFolder + id + L".~tomelo") ? std::wstring() : id;
}

// The page view's text as the control counts its characters: WM_GETTEXT gives a paragraph's end
// as CR LF, the selection counts it as one.
std::wstring PageText(HWND pageView) {
    std::wstring text = e2e::WindowText(pageView);
    std::wstring counted;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            ++i;
        }
        counted += text[i] == L'\n' ? L'\r' : text[i];
    }
    return counted;
}

// The selection of another process's rich edit (EM_GETSEL answers in its result).
std::pair<size_t, size_t> SelectionOf(HWND rich) {
    const LRESULT packed = Query(rich, EM_GETSEL);
    return {LOWORD(packed), HIWORD(packed)};
}

std::wstring ClipboardText() {
    std::wstring text;
    for (int attempt = 0; attempt < 20 && !::OpenClipboard(nullptr); ++attempt) {
        ::Sleep(50);
    }
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
        }
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return text;
}

// The real program, signed in as the service's reader account, the first book of its shelf
// downloaded and open in the reading view.
class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(realinput::Available()) << realinput::LastError();
        InstallLibraryAllocator();  // the test reads the book with the library too
        const testsupport::RunningService& service = testsupport::Service();
        ASSERT_FALSE(service.url.empty()) << service.problem;
        e2e::ResetProfile();
        folder_ = std::make_unique<ProgramFolder>(service.url);
        ASSERT_TRUE(e2e::SignInProfile(*folder_, service.url, L"reader", L"reader-pass-1"));
        e2e::TurnGuideOff();
        userFolder_ = folder_->UserFolder(e2e::ProfileValue(L"Id"));
        ASSERT_NO_FATAL_FAILURE(Start());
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

    // The shelf from the service, the first book downloaded (its marks made here written before
    // it opens) and opened at page 1.
    void DownloadAndOpen(const reader::LocalMarks& marks = {}) {
        HWND view = Child(shelf::kShelfViewId);
        e2e::Command(window_, ids::cmd::SyncShelf);
        ASSERT_TRUE(e2e::WaitFor([&] { return Query(view, LVM_GETITEMCOUNT) == 2; }, 60000))
            << program_->Describe();
        ASSERT_TRUE(e2e::WaitFor([&] { return ::IsWindowEnabled(window_) != FALSE; }));
        e2e::ClickAt(view, kFirstCover);
        HWND ask = program_->WaitWindow([this](HWND w) {
            return w != window_ && ::GetDlgItem(w, ids::cmd::TabShelf) == nullptr &&
                   ::GetDlgItem(w, 1) != nullptr;
        });
        ASSERT_NE(ask, nullptr) << program_->Describe();
        e2e::Press(ask, 1);
        ASSERT_TRUE(
            e2e::WaitFor([&] { return !(bookId_ = DownloadedBookId(userFolder_)).empty(); }, 60000))
            << program_->Describe();
        bookPath_ = userFolder_ + bookId_ + L".tomelo";
        if (!marks.Empty()) {
            ASSERT_EQ(reader::SaveLocalMarks(
                          reader::LocalMarksPath(userFolder_, std::stoi(bookId_)), marks),
                      static_cast<DWORD>(ERROR_SUCCESS));
        }
        auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
        ASSERT_TRUE(e2e::WaitFor(
            [&] {
                e2e::ClickAt(view, kFirstCover);
                return e2e::WaitFor([&] { return Visible(pageBox()); }, 3000);
            },
            30000))
            << program_->Describe();
        // The page box shows with the reading page; the title label is filled as the book opens.
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return !(title_ = e2e::WindowText(Child(ids::ctl::TitleLabel))).empty(); },
            10000))
            << program_->Describe();
    }

    // A query the open book holds some dozens of times.
    std::wstring QueryOfTheBook() const {
        return title_.find(L"Mill") != std::wstring::npos ? L"weir" : L"straw";
    }

    // Clicks the popup's row-th item for real, after checking how many items it shows.
    void ChooseFromPopup(size_t rows, int row, const wchar_t* shot = nullptr) {
        HWND popup = realinput::WaitPopupMenu(program_->Pid());
        ASSERT_NE(popup, nullptr) << "no menu opened: " << program_->Describe();
        if (shot != nullptr) {
            e2e::SaveShot(popup, shot);
        }
        EXPECT_EQ(realinput::MenuRows(popup).size(), rows) << realinput::LastError();
        ASSERT_TRUE(realinput::ChooseMenuRow(row, program_->Pid())) << realinput::LastError();
        EXPECT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000)) << "the menu closes";
    }

    // A menu opened by a real click, its picture taken, closed with Escape.
    void ShootMenu(HWND control, const wchar_t* shot, bool right = false) {
        ASSERT_TRUE(right ? realinput::RightClickControl(control, kFirstCover)
                          : realinput::ClickControl(control))
            << realinput::LastError();
        HWND popup = realinput::WaitPopupMenu(program_->Pid());
        ASSERT_NE(popup, nullptr) << program_->Describe();
        e2e::SaveShot(popup, shot);
        ASSERT_TRUE(realinput::Key("Escape")) << realinput::LastError();
        ASSERT_TRUE(e2e::WaitFor([&] { return Gone(popup); }, 10000));
    }

    // Every match of the query in the downloaded book, as the program's search finds them.
    std::vector<reader::BookMatch> ExpectedMatches(const std::wstring& query) const {
        std::vector<reader::BookMatch> matches;
        reader::SearchRequest request;
        request.path = bookPath_;
        request.query = query;
        reader::SearchBookFile(request, tomelo::StopToken(), INFINITE,
                               [&](reader::SearchReport&& r) {
                                   for (auto& m : r.matches) matches.push_back(m);
                               });
        return matches;
    }

    // Whether the page view shows the page with the ordinal-th match of the query selected.
    ::testing::AssertionResult ShowsMatch(const reader::BookMatch& match,
                                          const std::wstring& query) {
        auto pageBox = [this] { return Child(ids::ctl::PageBox); };  // made with the reading page
        HWND pageView = Child(ids::ctl::PageView);
        const std::wstring page = std::to_wstring(match.page);
        std::wstring why;
        const bool shown = e2e::WaitFor(
            [&] {
                if (e2e::WindowText(pageBox()) != page) {
                    why = L"the page box shows " + e2e::WindowText(pageBox());
                    return false;
                }
                const std::wstring text = PageText(pageView);
                const auto [start, end] = SelectionOf(pageView);
                const std::vector<reader::TextSpan> found =
                    reader::FindFolded(text, reader::FoldForSearch(query).text);
                if (static_cast<size_t>(match.ordinal) >= found.size() ||
                    found[static_cast<size_t>(match.ordinal)].start != start ||
                    found[static_cast<size_t>(match.ordinal)].length != end - start) {
                    why = L"the selection is " + std::to_wstring(start) + L"-" +
                          std::to_wstring(end) + L" of " + std::to_wstring(found.size()) +
                          L" matches";
                    return false;
                }
                return true;
            },
            10000);
        if (shown) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "page " << match.page << " match " << match.ordinal
                                             << ": " << WideToUtf8(why.c_str());
    }

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<Program> program_;
    HWND window_ = nullptr;
    std::wstring userFolder_;
    std::wstring bookId_;
    std::wstring bookPath_;
    std::wstring title_;
};

}  // namespace

// The whole-book search button sits between the search box and the search buttons while the
// reading view shows, the box giving up the room; the results take the bookmark list's room.
TEST(FindLayoutTest, TheSearchButtonAndTheResultsHaveTheirPlaces) {
    mainwin::PaneLayoutInput in;
    in.width = 900;
    in.height = 600;
    in.splitOffset = 20;
    const mainwin::PaneLayout shelf = mainwin::ComputePaneLayout(in);
    in.readingView = true;
    const mainwin::PaneLayout reading = mainwin::ComputePaneLayout(in);
    auto same = [](const RECT& a, const RECT& b) { return ::EqualRect(&a, &b) != FALSE; };
    EXPECT_TRUE(same(shelf.searchBox, RECT{730, 41, 838, 55}));
    EXPECT_TRUE(same(reading.searchBox, RECT{730, 41, 817, 55}));
    EXPECT_TRUE(same(reading.searchBook, RECT{819, 37, 838, 56}));
    EXPECT_LT(reading.searchBook.right, reading.searchBackward.left);
    EXPECT_TRUE(same(reading.searchResults, reading.bookmarkList));
    EXPECT_TRUE(same(reading.searchResults, RECT{13, 130, 217, 587}));
}

TEST_F(FindTest, AClickOnAResultOpensItsPageWithTheMatchSelected) {
    ASSERT_NO_FATAL_FAILURE(DownloadAndOpen());
    const std::wstring query = QueryOfTheBook();
    const std::vector<reader::BookMatch> expected = ExpectedMatches(query);
    ASSERT_GE(expected.size(), 4u) << "the book holds the query on several pages";
    ASSERT_NE(expected[2].page, 1);

    // Typed into the search box, Enter: the results tab lists every match under the count.
    HWND search = Child(ids::ctl::SearchBox);
    HWND list = Child(ids::ctl::SearchResults);
    HWND count = Child(ids::ctl::SearchCount);
    ASSERT_TRUE(list != nullptr && count != nullptr);
    EXPECT_FALSE(Visible(list));
    // Before a search the results tab says how to search.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabResults))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(list) && Visible(count); }, 10000));
    EXPECT_EQ(e2e::WindowText(count), L"Type a word in the search box, then press Enter.");
    e2e::SaveShot(window_, L"find_results_before");
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabContents))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return !Visible(list); }, 10000));
    ASSERT_TRUE(realinput::ClickControl(search)) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(query)) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    const std::wstring total = std::to_wstring(expected.size()) + L" matches";
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(count) == total; }, 30000))
        << testing::PrintToString(e2e::WindowText(count));
    EXPECT_TRUE(Visible(list) && Visible(count)) << program_->Describe();
    EXPECT_EQ(static_cast<size_t>(Query(list, LB_GETCOUNT)), expected.size());
    EXPECT_FALSE(Visible(Child(ids::ctl::ContentsTree))) << "the results tab is in front";
    e2e::SaveShot(window_, L"find_results");

    // A click on the third row: its page, its match selected.
    const int rowHeight = static_cast<int>(Query(list, LB_GETITEMHEIGHT, 0));
    ASSERT_EQ(rowHeight, CSearchResults::kRowHeight);
    ASSERT_TRUE(realinput::ClickControl(list, POINT{40, 2 * rowHeight + rowHeight / 2}))
        << realinput::LastError();
    EXPECT_TRUE(ShowsMatch(expected[2], query));
    EXPECT_EQ(Query(list, LB_GETCURSEL), 2);
    e2e::SaveShot(window_, L"find_result_chosen");

    // The search button goes on to the next match of the book, and back.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::SearchForward))) << realinput::LastError();
    EXPECT_TRUE(ShowsMatch(expected[3], query));
    EXPECT_EQ(Query(list, LB_GETCURSEL), 3);
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::SearchBackward))) << realinput::LastError();
    EXPECT_TRUE(ShowsMatch(expected[2], query));

    // The contents tab hides the results; the results tab brings them back as they were.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabContents))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return !Visible(list) && Visible(Child(ids::ctl::ContentsTree)); }, 10000));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabResults))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return Visible(list); }, 10000));
    EXPECT_EQ(Query(list, LB_GETCURSEL), 2);

    // A new search from the button beside the box replaces the list.
    ASSERT_TRUE(realinput::ClickControl(search)) << realinput::LastError();
    ASSERT_TRUE(realinput::Key("ctrl+a BackSpace")) << realinput::LastError();
    ASSERT_TRUE(realinput::Type(L"zzqx")) << realinput::LastError();
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::SearchBook))) << realinput::LastError();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(count) == L"No matches"; }, 30000))
        << testing::PrintToString(e2e::WindowText(count));
    EXPECT_EQ(Query(list, LB_GETCOUNT), 0);
}

TEST_F(FindTest, BookmarksAndNotesGoToAMarkdownFileThroughTheSaveDialog) {
    reader::LocalMarks marks;
    marks.bookmarks = {{L"Weir *bend*", 2}};
    marks.notes = {{L"First line\r\nsecond # line", 1}};
    ASSERT_NO_FATAL_FAILURE(DownloadAndOpen(marks));
    testsupport::TempFolder out;
    const std::wstring file = out / L"mill-marks.md";

    // The bookmark list's menu: its export item opens the platform's save dialog.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabBookmarks))) << realinput::LastError();
    HWND marksList = Child(ids::ctl::BookmarkList);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(marksList); }, 10000));
    ASSERT_TRUE(realinput::RightClickControl(marksList, POINT{60, 200})) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(
        ChooseFromPopup(kBookmarkMenuRows, kBookmarkMenuExportRow, L"find_menu_bookmarks"));
    HWND dialog = program_->WaitWindowTitled(L"Export bookmarks and notes", 20000);
    ASSERT_NE(dialog, nullptr) << program_->Describe();
    HWND name = e2e::FindChild(dialog, L"Edit");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(name) == title_ + L".md"; }, 10000))
        << "the name comes from the title: " << testing::PrintToString(e2e::WindowText(name));
    e2e::SaveShot(dialog, L"find_save_dialog");
    // The suggested name is selected in the focused box: typing replaces it.
    ASSERT_TRUE(realinput::Type(file)) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(name) == file; }, 10000))
        << testing::PrintToString(e2e::WindowText(name));
    ASSERT_TRUE(realinput::Key("Return")) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return testsupport::PathExists(file); }, 20000))
        << program_->Describe();
    EXPECT_TRUE(e2e::WaitFor([&] { return Gone(dialog); }, 10000));

    const std::string bytes = testsupport::ReadBytes(file);
    const std::wstring text = Utf8ToWide(bytes.c_str());
    EXPECT_EQ(text.rfind(L"# " + title_ + L" \u2014 ", 0), 0u) << bytes;
    EXPECT_NE(text.find(L"\r\n\r\nExported on "), std::wstring::npos) << bytes;
    EXPECT_NE(text.find(L"**Note** \u2014 *made on this computer*\r\n\r\n"
                        L"> First line\\\r\n> second \\# line\r\n"),
              std::wstring::npos)
        << bytes;
    EXPECT_NE(text.find(L"**Bookmark:** Weir \\*bend\\* \u2014 *made on this computer*"),
              std::wstring::npos)
        << bytes;
    EXPECT_LT(text.find(L"## Page 1"), text.find(L"## Page 2")) << "in page order: " << bytes;

    // The reading menu's copy item: the same text on the clipboard.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::MenuReading))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(
        ChooseFromPopup(kReadingMenuRows, kReadingMenuCopyRow, L"find_menu_reading"));
    std::wstring copied;
    EXPECT_TRUE(e2e::WaitFor(
        [&] { return (copied = ClipboardText()).rfind(L"# " + title_, 0) == 0; }, 10000));
    // Both end in the same lines; only the time of the export may differ.
    EXPECT_EQ(copied.substr(copied.find(L"\r\n## ")), text.substr(text.find(L"\r\n## ")));

    // The shelf's menu holds the export of all books.
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabShelf))) << realinput::LastError();
    ASSERT_NO_FATAL_FAILURE(ShootMenu(Child(shelf::kShelfViewId), L"find_menu_shelf", true));
    ASSERT_TRUE(realinput::ClickControl(Child(ids::cmd::TabReading))) << realinput::LastError();
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(Child(ids::ctl::PageView)); }, 10000));

    // In Chinese, with the narrow code page of Chinese (the menus are as wide as their texts are
    // in it; the test's system has a Western one): the menus and the results list.
    Stop();
    folder_->SetLanguage(L"Chinese.xml");
    std::string config = testsupport::ReadBytes(*folder_ / L"tomelo.xml");
    const size_t codePage = config.find("codepage=\"\"");
    ASSERT_NE(codePage, std::string::npos);
    config.replace(codePage, 11, "codepage=\"936\"");
    ASSERT_TRUE(testsupport::WriteBytes(*folder_ / L"tomelo.xml", config));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(e2e::WaitFor([&] { return !e2e::WindowText(Child(ids::ctl::PageBox)).empty(); }));
    e2e::Command(window_, ids::cmd::TabReading);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(Child(ids::ctl::PageView)); }, 10000));
    e2e::SetText(window_, ids::ctl::SearchBox, QueryOfTheBook());
    e2e::Command(window_, ids::cmd::SearchBook);
    HWND count = Child(ids::ctl::SearchCount);
    const std::wstring total =
        std::to_wstring(ExpectedMatches(QueryOfTheBook()).size()) + L" 处匹配";
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::WindowText(count) == total; }, 30000))
        << testing::PrintToString(e2e::WindowText(count));
    e2e::SaveShot(window_, L"find_results_chinese");
    ASSERT_NO_FATAL_FAILURE(ShootMenu(Child(ids::cmd::MenuReading), L"find_menu_reading_chinese"));
    e2e::Command(window_, ids::cmd::TabBookmarks);
    HWND list = Child(ids::ctl::BookmarkList);
    ASSERT_TRUE(e2e::WaitFor([&] { return Visible(list); }, 10000));
    ASSERT_NO_FATAL_FAILURE(ShootMenu(list, L"find_menu_bookmarks_chinese", true));
}
