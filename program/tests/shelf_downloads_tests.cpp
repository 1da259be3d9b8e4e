// The download list under Wine: its drawn progress bars, rows restored and refused, and the
// download toggle of each book on its own worker against tomelo-service (started from the
// shelf view, paused, resumed, completed; paused all at once when the window closes; deleted
// while it runs).
#include <gtest/gtest.h>

#include <climits>

#include "net_support_server.h"
#include "service/download.h"
#include "service/session.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

using shelf::CDownList;
using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

namespace {

// The demo book the fixture made large enough to pause midway (a megabyte and more).
constexpr int32_t kLargeBook = 1;

// Signs the demo account in and opens its shelf document; the views get the demo shelf.
void SignInAndFetchShelf(ShelfBed& bed, ShelfTestWindow& window) {
    testsupport::SignInDemo(bed.service);
    bed.OpenAccount(bed.service.Session().UserId());
    window.views.Synchroniser().Synchronise(true);
    bed.Messages().shown.clear();
}

// A book reply that announces the whole of demo book 1 and then stalls after its first bytes:
// a download from it runs (and reports) until the server goes.
std::unique_ptr<testsupport::ScriptedServer> StalledBookReply(size_t first) {
    const std::string book = testsupport::ReadBytes(testsupport::Service().book1File);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(3 + book.size()) + "\r\n\r\n305";
    return std::make_unique<testsupport::ScriptedServer>(head + book.substr(0, first),
                                                         testsupport::ScriptedServer::After::Hold);
}

// Spins on the window thread (the workers need it only for their posted reports) until the
// condition holds; false after the time.
bool SpinUntil(const std::function<bool()>& condition, DWORD milliseconds = 30000) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) return false;
    }
    return true;
}

}  // namespace

TEST(DownloadList, ProgressBarsDrawnOnlyWithATotalIn64Bits) {
    struct Case {
        int64_t received;
        int64_t total;
        int width;
        int filled;
    } cases[] = {
        {0, 0, 86, 0},                     // a reply of the status digits only: no total
        {10, -1, 86, 0},                   // no report yet
        {50, 100, 86, 43},                 //
        {30'000'000, 60'000'000, 86, 43},  // received x width overflows 32 bits
        {INT_MAX, INT_MAX, 86, 86},        //
        {200, 100, 86, 86},                // more than announced: full
        {-5, 100, 86, 0},                  //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::BarFilledWidth(c.received, c.total, c.width), c.filled)
            << c.received << " of " << c.total;
    }
    EXPECT_EQ(CDownList::StateIcon(kDownloaded), 20);
    EXPECT_EQ(CDownList::StateIcon(kDownloading), 17);
    EXPECT_EQ(CDownList::StateIcon(kFailed), 19);
    EXPECT_EQ(CDownList::StateIcon(kPaused), 6);
    EXPECT_EQ(CDownList::StateIcon(kNotDownloaded), 6);

    // Painting a row whose download reported a total of 0, and one above 23 MB.
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    auto empty = Book(1, L"Empty reply");
    auto large = Book(2, L"Large book");
    window.views.FillFromShelf({empty, large});
    testsupport::WriteBytes(bed.UserFolder() + L"1.~tomelo", "");
    testsupport::WriteBytes(bed.UserFolder() + L"2.~tomelo", "x");
    ASSERT_TRUE(window.views.Downloads().RestorePartial(1));
    ASSERT_TRUE(window.views.Downloads().RestorePartial(2));
    empty->SetTotalBytes(0);
    large->SetTotalBytes(60'000'000);
    large->SetReceivedBytes(30'000'000);
    ::RedrawWindow(window.Hwnd(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    window.views.SetTableMode();
    ::RedrawWindow(window.views.View().Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

TEST(DownloadList, PartialDownloadsComeBackPausedAndBooksOnlyOnce) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(5, L"Half a book"), Book(6, L"No partial file")});
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(bed.UserFolder() + L"5.~tomelo", "first bytes"));
    CDownList& list = window.views.Downloads();
    EXPECT_TRUE(list.RestorePartial(5));
    EXPECT_FALSE(list.RestorePartial(6));
    EXPECT_FALSE(list.RestorePartial(5)) << "one row per book";
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.BookOfRow(0), 5);
    EXPECT_EQ(list.Cell(0, CDownList::kTitle), L"Half a book");
    EXPECT_EQ(list.Cell(0, CDownList::kFile), L"5.tomelo");
    EXPECT_EQ(list.Cell(0, CDownList::kPath), bed.UserFolder() + L"5.tomelo");
    const ShelfRecordPtr record = window.views.Records().Find(5);
    EXPECT_EQ(record->DownloadState(), kPaused);
    EXPECT_EQ(record->TotalBytes(), -1);
    int state = -1;
    EXPECT_TRUE(bed.document.GetDownloadEntry(5, nullptr, &state, nullptr));
    EXPECT_EQ(state, kPaused);
    EXPECT_EQ(window.views.View().Cell(window.views.View().RowOfBook(5), shelf::kStateColumn),
              bed.Text(TextId::StatePaused));

    // Put on the list again from the shelf view while it downloads: told, not added (a paused
    // one resumes instead, see the kept downloads' tests).
    record->SetDownloadState(kDownloading);
    EXPECT_FALSE(list.QueueDownload(5));
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(bed.Messages().Texts(),
              std::vector<std::wstring>{bed.Text(TextId::AlreadyOnDownloadList)});
}

TEST(DownloadList, PausingAllPausesEveryRunningBookByItsId) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(5, L"One"), Book(6, L"Two"), Book(7, L"Three")});
    CreateFolderPath(bed.UserFolder());
    CDownList& list = window.views.Downloads();
    for (int32_t id : {5, 6, 7}) {
        testsupport::WriteBytes(bed.UserFolder() + std::to_wstring(id) + L".~tomelo", "x");
        ASSERT_TRUE(list.RestorePartial(id));
    }
    // Two of them downloading (as their transfers would have set them).
    window.views.Records().Find(5)->SetDownloadState(kDownloading);
    window.views.Records().Find(7)->SetDownloadState(kDownloading);
    EXPECT_TRUE(list.AnyRunning());
    list.PauseAll();
    EXPECT_TRUE(list.WaitForWorkers(30000));
    EXPECT_FALSE(list.AnyRunning());
    for (int32_t id : {5, 6, 7}) {
        EXPECT_EQ(window.views.Records().Find(id)->DownloadState(), kPaused) << id;
    }
}

TEST(DownloadList, StartedFromTheShelfViewPausedResumedAndCompleted) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    window.queueRequests = true;
    SignInAndFetchShelf(bed, window);
    shelf::CeView& view = window.views.View();
    CDownList& list = window.views.Downloads();
    ASSERT_GE(view.RowOfBook(kLargeBook), 0);

    // A click on the book, which is not downloaded, asks; the answer puts it on the list and
    // starts it (from a service that stalls after 200 KB, so that the pause comes midway).
    auto stalled = StalledBookReply(200 * 1024);
    bed.Context().baseAddress = stalled->Url("");
    const RECT icon = view.IconRect(view.RowOfBook(kLargeBook));
    const int x = (icon.left + icon.right) / 2;
    const int y = (icon.top + icon.bottom) / 2;
    ::SendMessageW(view.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::SendMessageW(view.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    bed.Context().baseAddress = testsupport::Service().url;
    ASSERT_EQ(window.downloadRequests, std::vector<int32_t>{kLargeBook});
    ASSERT_EQ(bed.Messages().shown.size(), 1u) << "the question";
    bed.Messages().shown.clear();
    ASSERT_TRUE(list.HasBook(kLargeBook));
    ShelfRecordPtr record = window.views.Records().Find(kLargeBook);

    // Paused once some of it has arrived; the transfer ends with what arrived.
    ASSERT_TRUE(SpinUntil([&] { return record->ReceivedBytes() >= 200 * 1024; }));
    EXPECT_EQ(record->DownloadState(), kDownloading);
    list.ToggleDownload(kLargeBook);
    stalled.reset();
    ASSERT_TRUE(list.WaitForWorkers(60000));
    EXPECT_EQ(record->DownloadState(), kPaused);
    const std::wstring partial = bed.UserFolder() + L"1.~tomelo";
    EXPECT_EQ(FileLength(partial), 200u * 1024);
    EXPECT_FALSE(FileExists(bed.UserFolder() + L"1.tomelo"));

    // Resumed to the end: the book file, its cover, its bookmarks and notes, its state.
    list.ToggleDownload(kLargeBook);
    ASSERT_TRUE(list.WaitForWorkers(60000));
    testsupport::PumpMessages(50);
    record = window.views.Records().Find(kLargeBook);
    EXPECT_EQ(record->DownloadState(), kDownloaded);
    EXPECT_FALSE(FileExists(partial));
    EXPECT_EQ(testsupport::ReadBytes(bed.UserFolder() + L"1.tomelo"),
              testsupport::ReadBytes(testsupport::Service().book1File));
    EXPECT_TRUE(record->Cover());
    EXPECT_TRUE(shelf::ReadBookCover(bed.Context(), bed.UserFolder() + L"1.tomelo"));
    EXPECT_EQ(record->Bookmarks()->size(), 2u);
    EXPECT_EQ(record->Notes()->size(), 2u);
    EXPECT_EQ(view.Cell(view.RowOfBook(kLargeBook), shelf::kStateColumn),
              bed.Text(TextId::StateDownloaded));
    int state = -1;
    EXPECT_TRUE(bed.document.GetDownloadEntry(kLargeBook, nullptr, &state, nullptr));
    EXPECT_EQ(state, kDownloaded);
    EXPECT_FALSE(list.Cell(list.RowOfBook(kLargeBook), CDownList::kSize).empty());
    for (const std::wstring& text : bed.Messages().Texts()) {
        ADD_FAILURE() << "message shown: " << WideToUtf8(text.c_str());
    }

    // Downloaded rows leave the list on request.
    list.RemoveDownloaded();
    EXPECT_FALSE(list.HasBook(kLargeBook));
}

TEST(DownloadList, ARefillDuringADownloadKeepsItsPauseAndItsFinish) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInAndFetchShelf(bed, window);
    CDownList& list = window.views.Downloads();
    // The download stalls midway (its service goes silent) while a synchronisation refills the
    // records from the real service.
    auto stalled = StalledBookReply(100 * 1024);
    bed.Context().baseAddress = stalled->Url("");
    ASSERT_TRUE(list.QueueDownload(kLargeBook));
    bed.Context().baseAddress = testsupport::Service().url;
    const ShelfRecordPtr first = window.views.Records().Find(kLargeBook);
    ASSERT_TRUE(SpinUntil([&] { return first->ReceivedBytes() >= 100 * 1024; }));
    window.views.Synchroniser().Synchronise(true);
    ShelfRecordPtr live = window.views.Records().Find(kLargeBook);
    ASSERT_NE(live, first);
    EXPECT_EQ(live->DownloadState(), kDownloading);

    // The pause made on the new record reaches the transfer; the run ends paused.
    list.ToggleDownload(kLargeBook);
    stalled.reset();
    ASSERT_TRUE(list.WaitForWorkers(60000));
    EXPECT_EQ(live->DownloadState(), kPaused);

    // Resumed to the end: the finish writes to the record the views show now.
    list.ToggleDownload(kLargeBook);
    ASSERT_TRUE(list.WaitForWorkers(60000));
    EXPECT_EQ(live, window.views.Records().Find(kLargeBook));
    EXPECT_EQ(live->DownloadState(), kDownloaded);
    EXPECT_TRUE(live->Cover());
    EXPECT_EQ(live->Bookmarks()->size(), 2u);
    EXPECT_EQ(testsupport::ReadBytes(bed.UserFolder() + L"1.tomelo"),
              testsupport::ReadBytes(testsupport::Service().book1File));
}

TEST(DownloadList, ClosingWaitsForARunningDownloadAndDeletingWaitsToo) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInAndFetchShelf(bed, window);
    CDownList& list = window.views.Downloads();
    ASSERT_TRUE(list.QueueDownload(kLargeBook));
    const ShelfRecordPtr record = window.views.Records().Find(kLargeBook);
    ASSERT_TRUE(SpinUntil([&] { return record->ReceivedBytes() > 0; }));

    // The closing steps: every running download paused, then awaited.
    list.PauseAll();
    ASSERT_TRUE(list.WaitForWorkers(60000));
    EXPECT_FALSE(list.AnyRunning());
    const int32_t state = record->DownloadState();
    EXPECT_TRUE(state == kPaused || state == kDownloaded) << state;
    if (state == kPaused) {
        EXPECT_GE(FileLength(bed.UserFolder() + L"1.~tomelo"),
                  static_cast<uint64_t>(record->ReceivedBytes()));
    }

    // Deleting a running download pauses it and waits before its files go: no book file made
    // of the bytes after the resume point appears afterwards.
    list.ToggleDownload(kLargeBook);
    SpinUntil([&] { return record->DownloadState() == kDownloading; }, 5000);
    EXPECT_TRUE(list.DeleteDownload(kLargeBook));
    EXPECT_FALSE(list.AnyRunning());
    EXPECT_FALSE(list.HasBook(kLargeBook));
    testsupport::PumpMessages(200);
    EXPECT_FALSE(FileExists(bed.UserFolder() + L"1.~tomelo"));
    EXPECT_FALSE(FileExists(bed.UserFolder() + L"1.tomelo"));
    EXPECT_EQ(record->DownloadState(), kNotDownloaded);
    EXPECT_EQ(
        window.views.View().Cell(window.views.View().RowOfBook(kLargeBook), shelf::kStateColumn),
        bed.Text(TextId::StateNotDownloaded));
}

TEST(DownloadList, ABookFileOpenForReadingIsNotDeletedNorMarkedDeleted) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(5, L"Being read")});
    CreateFolderPath(bed.UserFolder());
    const std::wstring book = bed.UserFolder() + L"5.tomelo";
    ASSERT_TRUE(testsupport::WriteBytes(book, "a downloaded book"));
    ASSERT_TRUE(testsupport::WriteBytes(bed.UserFolder() + L"5.~tomelo", "x"));
    CDownList& list = window.views.Downloads();
    ASSERT_TRUE(list.RestorePartial(5));
    const ShelfRecordPtr record = window.views.Records().Find(5);
    record->SetDownloadState(kDownloaded);

    {
        // The reading view holds the book file open as the reader opens it (others may read).
        tomelo::FileHandle open(::CreateFileW(book.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open);
        EXPECT_FALSE(list.DeleteDownload(5));
        EXPECT_TRUE(FileExists(book));
        EXPECT_TRUE(list.HasBook(5));
        EXPECT_EQ(record->DownloadState(), kDownloaded);
        EXPECT_EQ(bed.Messages().Texts().back(), bed.Text(TextId::BookFileInUse));
    }
    // Closed: deleted, with its row, and the book is not downloaded.
    EXPECT_TRUE(list.DeleteDownload(5));
    EXPECT_FALSE(FileExists(book));
    EXPECT_FALSE(list.HasBook(5));
    EXPECT_EQ(record->DownloadState(), kNotDownloaded);
}
