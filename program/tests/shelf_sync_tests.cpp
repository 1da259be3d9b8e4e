// The synchronisation's window side under Wine: both commands against tomelo-service under their
// wait dialog, the views refilled afterwards, an empty shelf and a reply cut short that change
// nothing, the quiet start, books that left the shelf, the dialog cancelled mid-run, the start-up
// load of the cached shelf, one book's bookmarks and notes, and the online reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_support_server.h"
#include "payload_writer.h"
#include "service/account.h"
#include "service/session.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/toolkit.h"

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

namespace {

// The dialogs the thread closed during a run, and what each showed as it went:
// the start-up load's wait dialog with its texts and whether its Cancel button could be used.
struct DialogWatch {
    struct Seen {
        std::vector<std::wstring> texts;         // of every child
        std::vector<std::wstring> visibleTexts;  // of the children shown
        bool cancelEnabled = true;
    };
    std::vector<Seen> seen;
    HHOOK hook = nullptr;
    static DialogWatch* current;

    DialogWatch() {
        current = this;
        hook = ::SetWindowsHookExW(WH_CBT, &Hook, nullptr, ::GetCurrentThreadId());
    }
    ~DialogWatch() {
        ::UnhookWindowsHookEx(hook);
        current = nullptr;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
        const HWND window = reinterpret_cast<HWND>(wparam);
        wchar_t name[16] = {};
        if (code == HCBT_DESTROYWND && current != nullptr &&
            (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0 &&
            ::GetClassNameW(window, name, 16) > 0 && std::wstring(name) == L"#32770") {
            Seen seen;
            ::EnumChildWindows(
                window,
                [](HWND child, LPARAM data) -> BOOL {
                    auto* seen = reinterpret_cast<Seen*>(data);
                    seen->texts.push_back(ui::WindowText(child));
                    // Its own style: the dialog itself is already hidden as it goes.
                    if (::GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) {
                        seen->visibleTexts.push_back(ui::WindowText(child));
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&seen));
            seen.cancelEnabled = ::IsWindowEnabled(::GetDlgItem(window, IDCANCEL)) != FALSE;
            current->seen.push_back(std::move(seen));
        }
        return ::CallNextHookEx(nullptr, code, wparam, lparam);
    }
};
DialogWatch* DialogWatch::current = nullptr;

}  // namespace

// The cached shelf is in the views before the start-up goes on, whether its wait dialog showed
// or not: a load shorter than the dialog's delay shows none (a few books load in milliseconds),
// one that outlasts it (here a delay of 0) shows it with its text and no Cancel.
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

    // The next starts: no exchange, the cache.
    bed.Context().baseAddress = "http://127.0.0.1:9";
    const struct {
        DWORD showAfter;
        bool dialogShown;
    } cases[] = {{shelf::ShelfSynchroniser::kStartupDialogDelay, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showAfter);
        ASSERT_TRUE(testsupport::WriteBytes(folder + L"3.~tomelo", "the first bytes"));
        ShelfTestWindow window(bed.services);
        DialogWatch watch;
        EXPECT_TRUE(window.views.Synchroniser().LoadAtStartup(c.showAfter));
        EXPECT_TRUE(::IsWindowEnabled(window.Hwnd())) << "the window takes input again";
        ASSERT_EQ(watch.seen.size(), c.dialogShown ? 1u : 0u);
        if (c.dialogShown) {
            const std::vector<std::wstring>& texts = watch.seen[0].texts;
            EXPECT_NE(std::find(texts.begin(), texts.end(), bed.Text(TextId::LoadingShelf)),
                      texts.end());
            EXPECT_FALSE(watch.seen[0].cancelEnabled);
        }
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
}

// A load that outlasts the delay: the dialog opens while the worker is already on, with what
// the worker told it before (its text, Cancel disabled, the determinate bar) and what came
// after (the bar ends on the last book's title).
TEST(ShelfSync, ASlowStartUpLoadShowsItsDialogWithWhatTheWorkerToldItBefore) {
    ShelfBed bed;
    constexpr int kBooks = 5000;
    std::vector<tomelo::writer::ShelfItem> items;
    for (int i = 0; i < kBooks; ++i) {
        tomelo::writer::ShelfItem item;
        item.bookid = static_cast<uint32_t>(1000 + i);
        item.pages = 10;
        item.title = "Book " + std::to_string(i);
        item.author = "Author";
        item.category = "Category " + std::to_string(i % 20);
        items.push_back(std::move(item));
    }
    const std::vector<uint8_t> payload = tomelo::writer::ShelfPayload(1, items);
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(testsupport::WriteBytes(bed.UserFolder() + L"shelf.res",
                                        std::string(payload.begin(), payload.end())));
    ShelfTestWindow window(bed.services);
    DialogWatch watch;
    EXPECT_TRUE(window.views.Synchroniser().LoadAtStartup(1));
    ASSERT_EQ(watch.seen.size(), 1u) << "thousands of books take longer than a millisecond";
    const DialogWatch::Seen& seen = watch.seen[0];
    auto has = [](const std::vector<std::wstring>& texts, const std::wstring& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has(seen.visibleTexts, bed.Text(TextId::LoadingShelf)));
    EXPECT_FALSE(seen.cancelEnabled);
    EXPECT_TRUE(has(seen.visibleTexts, L"Book " + std::to_wstring(kBooks - 1)))
        << "the determinate bar shows, with the last book";
    EXPECT_TRUE(::IsWindowEnabled(window.Hwnd()));
    EXPECT_EQ(window.views.View().RowCount(), kBooks);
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
