// The synchronisation's window side under Wine: both commands against tomelo-service under their
// wait dialog, the views refilled afterwards, an empty shelf and a reply cut short that change
// nothing, the quiet start, books that left the shelf, the dialog cancelled mid-run, the start-up
// load of the cached shelf, one book's bookmarks and notes, and the online reader.
#include <gtest/gtest.h>

#include "net_support_server.h"
#include "service/account.h"
#include "service/session.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

namespace {

constexpr int32_t kSmallBook = 2;  // a demo book with two bookmarks and two notes

void SignInDemo(ShelfBed& bed) {
    testsupport::SignInDemo(bed.service);
    bed.OpenAccount(bed.service.Session().UserId());
}

// Downloads a book through the download list and waits for it.
void Download(ShelfTestWindow& window, int32_t bookId) {
    ASSERT_TRUE(window.views.Downloads().QueueDownload(bookId));
    ASSERT_TRUE(window.views.Downloads().WaitForWorkers(60000));
    testsupport::PumpMessages(20);
    ASSERT_EQ(window.views.Records().Find(bookId)->DownloadState(), kDownloaded);
}

}  // namespace

TEST(ShelfSync, BothCommandsRefillTheViewsUnderTheirDialog) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInDemo(bed);
    shelf::ShelfSynchroniser& sync = window.views.Synchroniser();
    EXPECT_TRUE(sync.QuietSync());

    const ShelfSyncOutcome outcome = sync.Synchronise(true);
    EXPECT_EQ(outcome.shelf, ShelfFetchResult::Updated);
    EXPECT_EQ(outcome.entries, 8u);
    EXPECT_FALSE(sync.QuietSync());
    EXPECT_EQ(window.views.Filters().Count(0), 8);
    EXPECT_GT(window.views.Filters().RowCount(), shelf::kFixedFilterRows) << "category rows";
    EXPECT_EQ(window.views.View().RowCount(), 8);
    EXPECT_EQ(window.heading, bed.Text(TextId::FilterAll) + L" (8)");
    EXPECT_EQ(window.finishedSyncs, std::vector<bool>{true});
    EXPECT_TRUE(FileExists(bed.UserFolder() + L"shelf.res"));
    EXPECT_EQ(sync.WaitDialog(), nullptr);

    // The full synchronisation fetches the marks of the downloaded books; the shelf-only one
    // does not.
    Download(window, kSmallBook);
    const std::wstring caches = bed.UserFolder() + std::to_wstring(kSmallBook);
    ASSERT_TRUE(::DeleteFileW((caches + L".bmk").c_str()));
    ASSERT_TRUE(::DeleteFileW((caches + L".bnt").c_str()));
    sync.Synchronise(true);
    EXPECT_FALSE(FileExists(caches + L".bmk"));
    sync.Synchronise(false);
    EXPECT_TRUE(FileExists(caches + L".bmk"));
    EXPECT_TRUE(FileExists(caches + L".bnt"));
    const ShelfRecordPtr record = window.views.Records().Find(kSmallBook);
    EXPECT_EQ(record->Bookmarks()->size(), 2u);
    EXPECT_EQ(record->Notes()->size(), 2u);
    EXPECT_EQ(window.finishedSyncs, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(ShelfSync, AnEmptyShelfKeepsTheViewsAndSpeaksOnlyAfterTheQuietStart) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    const std::string name = testsupport::UniqueName("empty");
    ASSERT_TRUE(testsupport::CreateAccount(testsupport::Service().url, name, "Empty", "secret-5"));
    ASSERT_EQ(SignIn(bed.Context(), AnsiToWide(name.c_str()), L"secret-5").result,
              SignInResult::SignedIn);
    bed.OpenAccount(bed.service.Session().UserId());
    bed.Messages().shown.clear();
    window.views.FillFromShelf({Book(1, L"Kept"), Book(2, L"Also kept")});

    // The start's synchronisation is quiet; the next one tells the status of the empty shelf.
    EXPECT_EQ(window.views.Synchroniser().Synchronise(true).shelf, ShelfFetchResult::NotUpdated);
    EXPECT_TRUE(bed.Messages().shown.empty());
    EXPECT_EQ(window.views.Synchroniser().Synchronise(true).shelf, ShelfFetchResult::NotUpdated);
    ASSERT_EQ(bed.Messages().shown.size(), 1u);
    EXPECT_EQ(bed.Messages().shown[0].text,
              StatusText(bed.service.Texts(), 402) + L"\xFF0C" + bed.Text(TextId::ShelfSyncFailed));
    EXPECT_EQ(bed.Messages().shown[0].owner, MessageOwner::WaitDialog);
    EXPECT_EQ(window.views.Records().Size(), 2u);
    EXPECT_EQ(window.views.View().RowCount(), 2);
}

TEST(ShelfSync, BooksThatLeftTheShelfGoUnlessOpenAndACutReplyRemovesNothing) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInDemo(bed);
    const std::wstring folder = bed.UserFolder();
    CreateFolderPath(folder);
    const int downloaded = kDownloaded;
    for (const int id : {998, 999}) {
        ASSERT_TRUE(testsupport::WriteBytes(folder + std::to_wstring(id) + L".tomelo", "book"));
        bed.document.SetDownloadEntry(id, nullptr, &downloaded, nullptr);
    }

    // A reply cut short is no shelf: nothing is removed, the records stay.
    window.views.FillFromShelf({Book(998, L"Open"), Book(999, L"Closed")});
    testsupport::ScriptedServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n403\x78\x9c");
    bed.Context().baseAddress = cut.Url("");
    EXPECT_EQ(window.views.Synchroniser().Synchronise(true).shelf, ShelfFetchResult::NoReply);
    EXPECT_TRUE(FileExists(folder + L"999.tomelo"));
    EXPECT_EQ(window.views.Records().Size(), 2u);

    // The whole demo shelf: the closed book goes with its entry; the open one stays.
    bed.Context().baseAddress = testsupport::Service().url;
    window.openBook = 998;
    EXPECT_TRUE(window.views.Synchroniser().Synchronise(true).removed);
    EXPECT_FALSE(FileExists(folder + L"999.tomelo"));
    EXPECT_FALSE(bed.document.GetDownloadEntry(999, nullptr, nullptr, nullptr));
    EXPECT_TRUE(FileExists(folder + L"998.tomelo"));
    EXPECT_EQ(window.openBookLeft, 1);
    EXPECT_EQ(bed.document.GetLastBook(), 0);
}

TEST(ShelfSync, CancellingTheWaitDialogClosesItWhileTheWorkerGoesOn) {
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf({Book(1, L"One")});
    // The shelf reply stalls after its status digits: the worker waits in its exchange.
    auto stalled = std::make_unique<testsupport::ScriptedServer>(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n403",
        testsupport::ScriptedServer::After::Hold);
    bed.Context().baseAddress = stalled->Url("");
    shelf::ShelfSynchroniser& sync = window.views.Synchroniser();
    const HWND host = window.Hwnd();
    // Once the dialog is up, the user closes it.
    std::function<void()> closeDialog = [&] {
        if (sync.WaitDialog() != nullptr && stalled->Connected()) {
            ::PostMessageW(sync.WaitDialog(), WM_CLOSE, 0, 0);
        } else {
            ::Sleep(10);
            tomelo::PostToUi(host, closeDialog);
        }
    };
    tomelo::PostToUi(host, closeDialog);
    const DWORD start = ::GetTickCount();
    sync.Synchronise(true);
    EXPECT_LT(::GetTickCount() - start, 10000u);
    EXPECT_EQ(sync.WaitDialog(), nullptr);
    EXPECT_TRUE(sync.WorkerRunning()) << "cancelling does not stop the worker";

    // The service goes: the worker ends without its dialog; the views stay usable.
    stalled.reset();
    EXPECT_TRUE(shelftest::PumpUntil([&] { return !sync.WorkerRunning(); }));
    testsupport::PumpMessages(50);
    EXPECT_EQ(window.views.Records().Size(), 1u);
    EXPECT_EQ(window.views.View().RowCount(), 1);
}

TEST(ShelfSync, StartUpLoadShowsTheCachedShelfCoversMarksAndPartialDownloads) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    SignInDemo(bed);
    {
        ShelfTestWindow first(bed.services);
        first.views.Synchroniser().Synchronise(true);
        Download(first, kSmallBook);
    }
    const std::wstring folder = bed.UserFolder();
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"3.~tomelo", "the first bytes"));

    // The next start: no exchange, the cache.
    bed.Context().baseAddress = "http://127.0.0.1:9";
    ShelfTestWindow window(bed.services);
    EXPECT_TRUE(window.views.Synchroniser().LoadAtStartup());
    EXPECT_EQ(window.views.Records().Size(), 8u);
    EXPECT_EQ(window.views.View().RowCount(), 8);
    EXPECT_EQ(window.views.Filters().Count(0), 8);
    const ShelfRecordPtr book = window.views.Records().Find(kSmallBook);
    EXPECT_TRUE(book->Cover());
    EXPECT_EQ(book->Bookmarks()->size(), 2u);
    EXPECT_EQ(book->Notes()->size(), 2u);
    EXPECT_FALSE(window.views.Records().Find(1)->Cover());
    // The download list was empty: the partial download of book 3 is back, paused.
    testsupport::PumpMessages(50);
    EXPECT_TRUE(window.views.Downloads().HasBook(3));
    EXPECT_FALSE(window.views.Downloads().HasBook(kSmallBook));
    EXPECT_EQ(window.views.Records().Find(3)->DownloadState(), kPaused);
    EXPECT_TRUE(bed.Messages().shown.empty());
}

TEST(ShelfSync, OneBooksMarksAndTheOnlineReader) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInDemo(bed);
    window.views.Synchroniser().Synchronise(true);
    const ShelfRecordPtr record = window.views.Records().Find(kSmallBook);
    record->SetBookmarks({});
    record->SetNotes({});
    window.marksRefreshed = 0;
    window.views.Synchroniser().SyncBookMarks(kSmallBook);
    EXPECT_EQ(record->Bookmarks()->size(), 2u);
    EXPECT_EQ(record->Notes()->size(), 2u);
    EXPECT_EQ(window.marksRefreshed, 1);

    std::vector<std::wstring> opened;
    window.views.SetBrowser([&opened](const std::wstring& address) {
        opened.push_back(address);
        return true;
    });
    EXPECT_TRUE(window.views.OpenOnlineReader(3));
    EXPECT_FALSE(window.views.OpenOnlineReader(0)) << "no book selected";
    EXPECT_EQ(opened, std::vector<std::wstring>{AnsiToWide(testsupport::Service().url.c_str()) +
                                                L"/reader/online.html?bookid=3"});
}
