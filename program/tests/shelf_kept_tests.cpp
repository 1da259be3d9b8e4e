// What the shelf views keep when things go wrong: a window that closes after its hanging
// synchronisation was cancelled, the synchronised marks through a refill, downloads resumed
// with one action from either view and what a kept partial download shows after a restart.
#include <gtest/gtest.h>

#include <memory>

#include "net/inet.h"
#include "net_support_server.h"
#include "service/download.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

namespace {

// The user closes the wait dialog as soon as it is up and the service has the connection.
void CancelOnceConnected(ShelfTestWindow& window, testsupport::ScriptedServer& server) {
    shelf::ShelfSynchroniser& sync = window.views.Synchroniser();
    const HWND host = window.Hwnd();
    auto close = std::make_shared<std::function<void()>>();
    *close = [&sync, &server, host, close] {
        if (sync.WaitDialog() != nullptr && server.Connected()) {
            ::PostMessageW(sync.WaitDialog(), WM_CLOSE, 0, 0);
        } else {
            ::Sleep(10);
            tomelo::PostToUi(host, *close);
        }
    };
    tomelo::PostToUi(host, *close);
}

}  // namespace

TEST(KeptShelfSync, TheWindowClosesSoonAfterACancelledSynchronisationThatHangs) {
    const INet::Timeouts saved = INet::DefaultTimeouts();
    INet::SetDefaultTimeouts(INet::Timeouts{10000, 60000});
    {
        ShelfBed bed;
        // The service takes the shelf request and never answers.
        testsupport::ScriptedServer silent("", testsupport::ScriptedServer::After::Hold);
        bed.Context().baseAddress = silent.Url("");
        auto window = std::make_unique<ShelfTestWindow>(bed.services);
        window->views.FillFromShelf({Book(1, L"One")});
        CancelOnceConnected(*window, silent);
        window->views.Synchroniser().Synchronise(true);
        ASSERT_TRUE(window->views.Synchroniser().WorkerRunning());

        // The window closes: its synchronisation stops instead of waiting for the service.
        const DWORD start = ::GetTickCount();
        window.reset();
        EXPECT_LT(::GetTickCount() - start, 6000u);
    }
    INet::SetDefaultTimeouts(saved);
}

namespace {

constexpr int32_t kLargeBook = 1;  // the demo book large enough to cut midway

void SignInAndFetchShelf(ShelfBed& bed, ShelfTestWindow& window) {
    testsupport::SignInDemo(bed.service);
    bed.OpenAccount(bed.service.Session().UserId());
    window.views.Synchroniser().Synchronise(true);
    bed.Messages().shown.clear();
}

// A reply announcing the whole book of which only the first bytes come before the connection
// ends (After::Close) or the service goes silent (After::Hold).
std::unique_ptr<testsupport::ScriptedServer> CutBookReply(
    size_t first, testsupport::ScriptedServer::After after) {
    const std::string book = testsupport::ReadBytes(testsupport::Service().book1File);
    return std::make_unique<testsupport::ScriptedServer>(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(3 + book.size()) + "\r\n\r\n305" +
            book.substr(0, first),
        after);
}

// A click in the middle of the book's item in the shelf view.
void ClickBook(shelf::CeView& view, int32_t bookId) {
    const RECT icon = view.IconRect(view.RowOfBook(bookId));
    const LPARAM at = MAKELPARAM((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    ::SendMessageW(view.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(view.Hwnd(), WM_LBUTTONUP, 0, at);
}

}  // namespace

TEST(KeptDownloads, ACutDownloadResumesWithOneActionFromEitherView) {
    REQUIRE_SERVICE();
    const std::string expected = testsupport::ReadBytes(testsupport::Service().book1File);
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    window.queueRequests = true;
    SignInAndFetchShelf(bed, window);
    shelf::CeView& view = window.views.View();
    shelf::CDownList& list = window.views.Downloads();
    const std::wstring partial = bed.UserFolder() + L"1.~tomelo";
    const std::wstring cutText = bed.Text(TextId::DownloadCutPrefix) + L"The Lighthouse Keeper" +
                                 bed.Text(TextId::DownloadInterruptedSuffix);

    for (const bool fromShelfView : {false, true}) {
        SCOPED_TRACE(fromShelfView ? "from the shelf view" : "from the download list");
        // Downloaded until the connection is cut (a book downloaded before is deleted first).
        if (list.HasBook(kLargeBook)) {
            ASSERT_TRUE(list.DeleteDownload(kLargeBook));
            bed.Messages().shown.clear();
        }
        auto cut = CutBookReply(150000, testsupport::ScriptedServer::After::Close);
        bed.Context().baseAddress = cut->Url("");
        ASSERT_TRUE(list.QueueDownload(kLargeBook));
        ASSERT_TRUE(list.WaitForWorkers(60000));
        testsupport::PumpMessages(20);
        bed.Context().baseAddress = testsupport::Service().url;
        const ShelfRecordPtr record = window.views.Records().Find(kLargeBook);
        EXPECT_EQ(record->DownloadState(), kNotDownloaded);
        EXPECT_EQ(FileLength(partial), 150000u);
        EXPECT_EQ(bed.Messages().Texts(), std::vector<std::wstring>{cutText});
        bed.Messages().shown.clear();

        // One action resumes it: a double click on its row, or a click on the book and yes.
        if (fromShelfView) {
            ClickBook(view, kLargeBook);
            EXPECT_EQ(bed.Messages().shown.size(), 1u) << "the question, nothing more";
        } else {
            list.ToggleSelected();
        }
        ASSERT_TRUE(list.WaitForWorkers(60000));
        testsupport::PumpMessages(20);
        EXPECT_EQ(record->DownloadState(), kDownloaded);
        EXPECT_TRUE(testsupport::ReadBytes(bed.UserFolder() + L"1.tomelo") == expected);
        EXPECT_EQ(view.Cell(view.RowOfBook(kLargeBook), shelf::kStateColumn),
                  bed.Text(TextId::StateDownloaded));
        bed.Messages().shown.clear();
    }
}

TEST(KeptDownloads, AStalledDownloadShowsTheStall) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    ShelfTestWindow window(bed.services);
    SignInAndFetchShelf(bed, window);
    shelf::CDownList& list = window.views.Downloads();
    auto stalled = CutBookReply(100000, testsupport::ScriptedServer::After::Hold);
    bed.Context().baseAddress = stalled->Url("");
    ASSERT_TRUE(list.QueueDownload(kLargeBook));
    const ShelfRecordPtr record = window.views.Records().Find(kLargeBook);
    ASSERT_TRUE(shelftest::PumpUntil([&] { return record->ReceivedBytes() >= 100000; }));
    testsupport::PumpMessages(50);
    const int row = list.RowOfBook(kLargeBook);
    EXPECT_NE(list.Cell(row, shelf::CDownList::kSpeed), bed.Text(TextId::DownloadStalled));
    // Nothing more has come for a while (as if its last bytes were ten seconds ago).
    record->SetLastProgressTime(::GetTickCount() - 10000);
    ASSERT_TRUE(shelftest::PumpUntil(
        [&] {
            return list.Cell(row, shelf::CDownList::kSpeed) == bed.Text(TextId::DownloadStalled);
        },
        5000));
    EXPECT_TRUE(list.Cell(row, shelf::CDownList::kRemaining).empty());
    list.ToggleDownload(kLargeBook);  // paused: the transfer ends at once
    stalled.reset();
    ASSERT_TRUE(list.WaitForWorkers(60000));
}

TEST(KeptDownloads, AfterARestartAKeptDownloadShowsWhatIsKeptAndAWholeBookIsDownloaded) {
    REQUIRE_SERVICE();
    ShelfBed bed(testsupport::Service().url);
    {
        ShelfTestWindow first(bed.services);
        SignInAndFetchShelf(bed, first);  // the cached shelf of the next start
    }
    // Book 3: 300 of 1200 bytes kept, the size known from its last run; book 4: kept without a
    // known size; book 5: its file appeared, then the run ended before its finish.
    const std::wstring folder = bed.UserFolder();
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"3.~tomelo", std::string(300, 'a')));
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"4.~tomelo", std::string(2048, 'b')));
    ASSERT_TRUE(::CopyFileW(testsupport::Service().book1File.c_str(),
                            (folder + L"5.tomelo").c_str(), FALSE));
    bed.document.SetDownloadTotal(3, 1200);
    const int paused = kPaused;
    for (int32_t id : {3, 4, 5}) {
        bed.document.SetDownloadEntry(id, nullptr, &paused, nullptr);
    }

    // The next start: no exchange, the cache.
    bed.Context().baseAddress = "http://127.0.0.1:9";
    ShelfTestWindow window(bed.services);
    ASSERT_TRUE(window.views.Synchroniser().LoadAtStartup());
    testsupport::PumpMessages(50);
    shelf::CDownList& list = window.views.Downloads();
    const ShelfRecordPtr three = window.views.Records().Find(3);
    EXPECT_EQ(three->ReceivedBytes(), 300);
    EXPECT_EQ(three->TotalBytes(), 1200);
    EXPECT_EQ(list.Cell(list.RowOfBook(3), shelf::CDownList::kSize), FormatByteSize(1200));
    const ShelfRecordPtr four = window.views.Records().Find(4);
    EXPECT_EQ(four->ReceivedBytes(), 2048);
    EXPECT_EQ(four->TotalBytes(), -1);
    EXPECT_EQ(list.Cell(list.RowOfBook(4), shelf::CDownList::kSize), FormatByteSize(2048));

    shelf::CeView& view = window.views.View();
    EXPECT_FALSE(list.HasBook(5));
    EXPECT_EQ(window.views.Records().Find(5)->DownloadState(), kDownloaded);
    EXPECT_EQ(view.Cell(view.RowOfBook(5), shelf::kStateColumn), bed.Text(TextId::StateDownloaded));
    int state = -1;
    EXPECT_TRUE(bed.document.GetDownloadEntry(5, nullptr, &state, nullptr));
    EXPECT_EQ(state, kDownloaded);
}
