// The synchronisation worker's run: what it removes, when, and what it saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_support_server.h"
#include "service/shelf_sync.h"
#include "service_support.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "store/shelf_document.h"
#include "support.h"
#include "tomelodll.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScriptedServer;
using testsupport::Service;
using testsupport::ServiceTestBed;

ShelfRecordPtr Book(int32_t id, const std::wstring& title) {
    return std::make_shared<ShelfRecord>(id, 1, 10, title, L"", L"");
}

// Steps that note what the window would have been asked to do.
struct StepLog {
    std::vector<std::wstring> seen;
    ShelfSyncSteps Steps(int openBook = 0) {
        ShelfSyncSteps steps;
        steps.label = [this](TextId text) { seen.push_back(L"label " + Num(Number(text))); };
        steps.barRange = [this](int range) { seen.push_back(L"bar " + Num(range)); };
        steps.shelfFilled = [this] { seen.push_back(L"filled"); };
        steps.repaintShelf = [this] { seen.push_back(L"repaint"); };
        steps.refillOpenBook = [this] { seen.push_back(L"refill"); };
        steps.openBookId = [openBook] { return openBook; };
        steps.openBookLeft = [this] { seen.push_back(L"open book left"); };
        steps.pictureFetched = [this] { seen.push_back(L"picture"); };
        steps.finish = [this] { seen.push_back(L"finish"); };
        return steps;
    }
    static std::wstring Num(int n) { return std::to_wstring(n); }
};

// An empty shelf is a reason to delete downloads if it was really received and decoded. Both
// replies here fail that condition, so book 12 must keep its file and its download entry.
TEST(ShelfSyncRun, OnlyAWholeDecodedShelfRemovesBooks) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"12.tomelo", "a downloaded book"));
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"shelf.res", "previous"));
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), L"77"));
    // The entry is passed by pointer, with null for the parts not given, so the value needs a
    // variable.
    const int downloaded = kDownloaded;
    document.SetDownloadEntry(12, nullptr, &downloaded, nullptr);
    ShelfRecordList records;
    records.Fill({Book(1, L"One"), Book(12, L"Twelve")});

    // The order of the cases matters, since they share the records. The first must leave both in
    // place, and the second then empties the list. An undecodable payload counts as Updated with
    // no books, so the result alone does not permit removal.
    struct Case {
        const char* name;
        std::string reply;
        ShelfFetchResult result;
        size_t recordsAfter;
    } cases[] = {
        // The connection ends after 4 of 100 announced bytes: no usable reply.
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n403\x78\x9c\x01\x02",
         ShelfFetchResult::NoReply, 2},
        // Whole, but the payload does not inflate: the library gives no books.
        {"undecodable", testsupport::Reply("403\x78\x9c\x01\x02"), ShelfFetchResult::Updated, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and therefore a new address, which the context must take
        // before the run.
        ScriptedServer server(c.reply);
        bed.Context().baseAddress = server.Url("");
        StepLog log;
        const ShelfSyncOutcome outcome =
            RunShelfSync(bed.Context(), records, &document, ShelfSyncOptions{}, log.Steps());
        EXPECT_EQ(outcome.shelf, c.result);
        EXPECT_FALSE(outcome.removed);
        EXPECT_EQ(records.Size(), c.recordsAfter);
        EXPECT_TRUE(FileExists(folder + L"12.tomelo")) << "the user's book stays";
        // File and entry are checked separately, because losing either one would lose the download
        // for the user.
        EXPECT_TRUE(document.GetDownloadEntry(12, nullptr, nullptr, nullptr));
        // The finishing step comes last after a failed fetch too.
        EXPECT_EQ(log.seen.back(), L"finish");
    }
    EXPECT_EQ(ReadBytes(folder + L"12.tomelo"), "a downloaded book");
}

TEST(ShelfSyncRun, TheClosingSynchronisationSavesItsRemovals) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    testsupport::SignInDemo(bed);
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    // Two books that are not on the demo shelf: one closed, one open in the reading view.
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"12345.tomelo", "gone"));
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"777.tomelo", "open"));
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), bed.Session().UserId()));
    const int downloaded = kDownloaded;
    document.SetDownloadEntry(12345, nullptr, &downloaded, nullptr);
    document.SetDownloadEntry(777, nullptr, &downloaded, nullptr);
    // The open book is also the last book read, to show that this mark is cleared although the
    // file stays.
    document.SetLastBook(777);
    // The document is saved before the run. Whatever the reopened document lacks later must
    // therefore have been saved by the run itself.
    ASSERT_SUCCEEDED(document.SaveShelf({}, {}));  // the window's closing save

    ShelfRecordList records;
    StepLog log;
    ShelfSyncOptions options;
    options.exiting = true;
    const ShelfSyncOutcome outcome =
        RunShelfSync(bed.Context(), records, &document, options, log.Steps(777));
    EXPECT_EQ(outcome.shelf, ShelfFetchResult::Updated);
    // The demo shelf has eight books, and neither 12345 nor 777 is among them.
    EXPECT_EQ(outcome.entries, 8u);
    EXPECT_TRUE(outcome.removed);
    EXPECT_EQ(records.Size(), 8u);
    EXPECT_FALSE(FileExists(folder + L"12345.tomelo"));
    // The closed book loses its file and its entry; the open one loses its entry alone.
    EXPECT_TRUE(FileExists(folder + L"777.tomelo")) << "the open book's file stays";
    // The open book's departure is reported once, after the refill and before the end. With these
    // options no picture step follows.
    EXPECT_EQ(log.seen, (std::vector<std::wstring>{L"label 50", L"bar 2", L"filled", L"repaint",
                                                   L"refill", L"open book left", L"finish"}));

    // The next start reads what the closing synchronisation changed.
    ShelfDocument next;
    // A second document object reads the stored shelf, so changes that stayed in memory would not
    // show up here.
    ASSERT_TRUE(next.OpenShelf(bed.ProgramFolder(), bed.Session().UserId()));
    EXPECT_FALSE(next.GetDownloadEntry(12345, nullptr, nullptr, nullptr));
    EXPECT_FALSE(next.GetDownloadEntry(777, nullptr, nullptr, nullptr));
    EXPECT_EQ(next.GetLastBook(), 0);
    EXPECT_TRUE(bed.Messages().shown.empty());
}

// Covers a run that fails without messages and one that is stopped early. Both pass a null
// document, which the run accepts.
TEST(ShelfSyncRun, QuietFailureAndAStopBeforeTheNextStep) {
    ServiceTestBed bed("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    bed.Session().SetUserId(L"77");
    ShelfRecordList records;
    StepLog log;
    ShelfSyncOptions options;
    options.quiet = true;
    // The run goes on past the shelf, which brings the labels 51, 52 and 191 that the closing run
    // above does not have.
    options.shelfOnly = false;
    // Setting the id has cleared this flag, so it is raised by hand. The run must lower it even
    // though no shelf arrived.
    bed.Session().SetFreshSignIn(true);
    const ShelfSyncOutcome outcome =
        RunShelfSync(bed.Context(), records, nullptr, options, log.Steps());
    EXPECT_EQ(outcome.shelf, ShelfFetchResult::NoReply);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_TRUE(bed.Messages().shown.empty()) << "quiet: not even the picture's failure";
    EXPECT_FALSE(bed.Session().FreshSignIn());
    // Compared with a successful run, "filled" is missing because there was nothing to fill, and
    // "picture" because its fetch failed. The repaint, the refill and the end still take place.
    EXPECT_EQ(log.seen,
              (std::vector<std::wstring>{L"label 50", L"bar 2", L"repaint", L"label 51",
                                         L"label 52", L"refill", L"label 191", L"finish"}));

    tomelo::StopSource stop;
    // The stop is requested before the run starts, yet the first label and the bar are still set.
    // The run notices it after them and returns without the finishing step, so a caller cannot
    // count on "finish" after a stop.
    stop.RequestStop();
    log.seen.clear();
    EXPECT_TRUE(
        RunShelfSync(bed.Context(), records, nullptr, options, log.Steps(), stop.Token()).stopped);
    EXPECT_EQ(log.seen, (std::vector<std::wstring>{L"label 50", L"bar 2"}));
}

}  // namespace
