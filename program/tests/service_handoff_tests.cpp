// The service client's workers report to windows only on the window thread, and a window that
// goes while its worker runs ends the worker's reports without a crash or a deadlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/window.h"
#include "net_support_server.h"
#include "service/download.h"
#include "service/shelf_sync.h"
#include "service/view_handoff.h"
#include "service_support.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "store/shelf_document.h"
#include "support.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Service;
using testsupport::ServiceTestBed;
using tomelo::StopToken;
using tomelo::WorkerThread;

// A window of the test's thread; everything that reaches it notes whether it came on that thread.
class TestWindow : public tomelo::Window {
public:
    // The members are initialised before this body runs, so threadId is already set when the
    // window is created. Construct the object on the thread that will pump its messages: that
    // thread is the one Note compares against.
    TestWindow() { Create(nullptr, L"service hand-off", WS_POPUP, 0, RECT{0, 0, 10, 10}); }
    // Once offThread is true, a later call on the right thread does not clear it. The list itself
    // has no lock: the tests read it on the window thread, where every note is expected to arrive.
    void Note(const std::wstring& what) {
        offThread = offThread || ::GetCurrentThreadId() != threadId;
        seen.push_back(what);
    }
    const DWORD threadId = ::GetCurrentThreadId();
    std::atomic<bool> offThread{false};
    std::vector<std::wstring> seen;
};

// The download list and shelf view of the window: they run only on the window thread.
class WindowView : public DownloadView {
public:
    explicit WindowView(TestWindow& window) : window_(window) {}
    void ShowState(int32_t, TextId state) override {
        // States are noted by the number of their text, so a test looks for an entry such as
        // "state 217" whatever the text says.
        window_.Note(L"state " + std::to_wstring(Number(state)));
    }
    void ShowTotal(int32_t, const std::wstring& text) override { window_.Note(L"total " + text); }
    // The values of speed and remaining time depend on how fast the run goes, so just the fact of
    // the call is noted.
    void ShowSpeed(int32_t, const std::wstring&) override { window_.Note(L"speed"); }
    void ShowRemaining(int32_t, const std::wstring&) override { window_.Note(L"remaining"); }
    void Redraw(int32_t) override {
        window_.Note(L"redraw");
        ++redraws;
    }
    // Unlike the other calls of this view, this one has an answer that the worker needs, so the
    // window thread has to be pumping while a download runs.
    bool HasShelfRow(int32_t) override {
        window_.Note(L"row?");
        return true;
    }
    int redraws = 0;

private:
    TestWindow& window_;
};

class WindowMessages : public ServiceMessages {
public:
    explicit WindowMessages(TestWindow& window) : window_(window) {}
    int ShowServiceMessage(const ServiceMessage& message) override {
        window_.Note(L"message " + message.text);
        // 2 stands for the second button, which Confirm must turn into false.
        return 2;
    }

private:
    TestWindow& window_;
};

// Waits on the window thread while still serving its queue. A plain sleep here would keep the
// posted reports from running and would leave a worker that waits for the window's answer stuck.
// The condition is evaluated on this thread between pumps, so it may read the window's notes
// without a lock.
template <typename Condition>
bool PumpUntil(Condition condition, DWORD milliseconds = 30000) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (::GetTickCount() - start > milliseconds) {
            return false;
        }
        testsupport::PumpMessages(5);
    }
    return true;
}

size_t Count(const std::vector<std::wstring>& seen, const std::wstring& what) {
    return static_cast<size_t>(std::count(seen.begin(), seen.end(), what));
}

TEST(ServiceHandOff, ADownloadReportsToItsWindowOnTheWindowThread) {
    REQUIRE_SERVICE();
    const std::string expected = ReadBytes(Service().book1File);
    testsupport::GdiplusSession gdiplus;
    ServiceTestBed bed(Service().url);
    testsupport::SignInDemo(bed);
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(1, 1, 10, L"The Lighthouse Keeper", L"", L"")});
    // A toggle of a paused book starts the transfer; on a book that is downloading it would pause
    // it.
    records.Find(1)->SetDownloadState(kPaused);

    TestWindow window;
    WindowView view(window);
    // Declared after the window, the view and the records, so that when an assertion leaves the
    // test early the worker is joined while they still exist.
    WorkerThread worker;
    size_t handOffs = 0;
    ASSERT_TRUE(worker.Start([&](const StopToken& stop) {
        DownloadViewOnWindow forwarded(window.Hwnd(), view, stop);
        ToggleDownload(bed.Context(), records, 1, nullptr, forwarded, stop);
        // A plain variable is enough: the test reads it after Wait has seen the worker end.
        handOffs = forwarded.HandOffs();
        return 0u;
    }));
    // Both conditions are needed. The worker can end while its last reports are still in the
    // window's queue, and the final state can be shown while the worker is still finishing.
    ASSERT_TRUE(PumpUntil([&] { return worker.Wait(0) && Count(window.seen, L"state 217") == 1; }));
    EXPECT_FALSE(window.offThread.load());
    EXPECT_EQ(ReadBytes(PathsOfBook(bed.Context(), 1).book), expected);
    EXPECT_EQ(Count(window.seen, L"state 216"), 1u);
    EXPECT_EQ(Count(window.seen, L"row?"), 1u);
    EXPECT_EQ(Count(window.seen, L"total " + FormatByteSize(expected.size())), 1u);
    EXPECT_EQ(window.seen.back(), L"redraw");
    // About one report per receive was made; the window got them gathered.
    const size_t receives = expected.size() / 51200;
    // For a book of 1,024,000 bytes this is 20 receives, so at most 30 hand-offs; the 10 spare
    // ones leave room for reports that belong to no receive.
    EXPECT_LE(handOffs, receives + 10);
    EXPECT_LE(static_cast<size_t>(view.redraws), handOffs);
}

TEST(ServiceHandOff, AWindowThatGoesMidDownloadEndsItsWorkerAsAPause) {
    ServiceTestBed bed("");
    bed.Session().SetUserId(L"77");
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(1, 1, 10, L"The Lighthouse Keeper", L"", L"")});
    const ShelfRecordPtr record = records.Find(1);
    record->SetDownloadState(kPaused);
    ShelfDocument document;
    ASSERT_TRUE(document.OpenOrCreateShelf(bed.ProgramFolder(), L"77"));
    // A service that sends the first 100,000 bytes of a book and then falls silent.
    std::string book(100000, '\0');
    // The multiplier 7 is odd, so the pattern goes through all 256 byte values before it repeats
    // (i = 37 gives 259, stored as 3). A lost, doubled or shifted piece of the partial file
    // therefore shows in the comparison, unless the shift is a multiple of 256.
    for (size_t i = 0; i < book.size(); ++i) book[i] = static_cast<char>(i * 7);
    // The announced length is the 3 status digits plus 1,000,000 book bytes. With a tenth of them
    // sent and the connection held open, the worker is left waiting in the middle of the transfer.
    testsupport::ScriptedServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000003\r\n\r\n305" + book,
        testsupport::ScriptedServer::After::Hold);
    bed.Context().baseAddress = server.Url("");

    // The download list owns its worker: its destruction stops and joins the worker, then the
    // window goes, dropping the reports that wait for it.
    struct DownloadList : TestWindow {
        DownloadList() : view(*this) {}
        WindowView view;
        // Keep this member last. Members are destroyed in reverse order and before the base class,
        // so the worker is joined while the view and the window it reports to still exist.
        WorkerThread worker;
    };
    auto list = std::make_unique<DownloadList>();
    // The worker must not go through the unique_ptr: reset() clears the stored pointer before it
    // destroys the object, and the worker is still running at that moment. The raw pointer stays
    // valid until the join.
    DownloadList* raw = list.get();
    ASSERT_TRUE(list->worker.Start([&, raw](const StopToken& stop) {
        DownloadViewOnWindow forwarded(raw->Hwnd(), raw->view, stop);
        ToggleDownload(bed.Context(), records, 1, &document, forwarded, stop);
        return 0u;
    }));
    // The record counts the book bytes (not the status digits) before the worker hands its
    // report over: both are awaited.
    ASSERT_TRUE(
        PumpUntil([&] { return record->ReceivedBytes() >= 100000 && raw->view.redraws > 0; }));
    EXPECT_FALSE(raw->offThread.load());
    const DWORD start = ::GetTickCount();
    list.reset();  // not pumping: the worker waits in a receive
    // The join blocks the window thread, so a worker that waited for an answer from this window,
    // or for the rest of the book, would exceed this bound.
    EXPECT_LT(::GetTickCount() - start, 5000u);

    // A stop leaves the book paused, whereas a transfer that is cut or goes silent leaves it not
    // downloaded.
    EXPECT_EQ(record->DownloadState(), kPaused);
    int stored = -1;
    ASSERT_TRUE(document.GetDownloadEntry(1, nullptr, &stored, nullptr));
    EXPECT_EQ(stored, kPaused);
    // The partial file holds the book bytes without the status digits "305", so a resumed download
    // can append to it.
    EXPECT_EQ(ReadBytes(PathsOfBook(bed.Context(), 1).partial), book);
    testsupport::PumpMessages(50);  // nothing queued for the gone window runs
}

TEST(ServiceHandOff, MessagesAreShownOnTheWindowThreadOrNotAtAll) {
    ServiceTestBed bed("");
    auto window = std::make_unique<TestWindow>();
    WindowMessages target(*window);
    // -1 means not answered yet, 0 no and 1 yes, which lets the wait below tell a refusal from a
    // missing answer.
    std::atomic<int> answer{-1};
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const StopToken& stop) {
        MessagesOnWindow messages(window->Hwnd(), target, stop);
        // The worker changes a copy, because messages lives on its stack and the shared context
        // would be left with a dangling pointer.
        ServiceContext context = bed.Context();
        context.messages = &messages;
        answer = context.Confirm(MessageOwner::MainWindow, L"sure?", kIconQuestion) ? 1 : 0;
        return 0u;
    }));
    ASSERT_TRUE(PumpUntil([&] { return answer.load() >= 0; }));
    EXPECT_EQ(answer.load(), 0) << "the window's box answered with the second button";
    EXPECT_EQ(window->seen, std::vector<std::wstring>{L"message sure?"});
    EXPECT_FALSE(window->offThread.load());

    // Once the window is gone nothing is shown, and a question is not a yes.
    const HWND gone = window->Hwnd();
    window.reset();
    ServiceContext context = bed.Context();
    MessagesOnWindow messages(gone, target);  // target is never reached
    context.messages = &messages;
    EXPECT_FALSE(context.Confirm(MessageOwner::MainWindow, L"sure?", kIconQuestion));
}

TEST(ServiceHandOff, SynchronisationStepsRunOnTheWindowThreadUntilItGoes) {
    REQUIRE_SERVICE();
    ServiceTestBed bed(Service().url);
    testsupport::SignInDemo(bed);
    const std::wstring folder = bed.Context().UserFolder();
    CreateFolderPath(folder);
    ASSERT_TRUE(testsupport::WriteBytes(folder + L"1.tomelo", "downloaded"));

    auto window = std::make_unique<TestWindow>();
    TestWindow* raw = window.get();
    // Kept as a value, since the second run needs the handle after the window object is destroyed.
    const HWND hwnd = window->Hwnd();
    ShelfRecordList records;
    std::atomic<bool> workerFilled{false};
    std::atomic<bool> done{false};
    ShelfSyncOutcome outcome;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&, raw](const StopToken& stop) {
        auto note = [raw](const std::wstring& what) {
            return PostedTo(raw->Hwnd(), std::function<void()>([raw, what] { raw->Note(what); }));
        };
        ShelfSyncSteps steps;
        steps.label = PostedTo<TextId>(
            hwnd, [raw](TextId text) { raw->Note(L"label " + std::to_wstring(Number(text))); });
        steps.barRange =
            PostedTo<int>(hwnd, [raw](int range) { raw->Note(L"bar " + std::to_wstring(range)); });
        steps.marks.passStarted = PostedTo<bool, size_t>(hwnd, [raw](bool notes, size_t books) {
            raw->Note((notes ? L"notes " : L"marks ") + std::to_wstring(books));
        });
        steps.marks.bookDone = [hwnd, raw](const ShelfRecord& record, bool) {
            // The title is copied into the closure because it runs later on the window thread,
            // where the reference to the record may no longer be valid.
            tomelo::PostToUi(hwnd, [raw, title = record.Title()] { raw->Note(L"+" + title); });
        };
        steps.shelfFilled = [&workerFilled] { workerFilled = true; };  // stays on the worker
        steps.repaintShelf = note(L"repaint");
        steps.openBookId = SentTo(
            hwnd,
            [raw] {
                raw->Note(L"open?");
                return 0;
            },
            stop, -1);
        steps.finish = note(L"finish");
        outcome = RunShelfSync(bed.Context(), records, nullptr,
                               ShelfSyncOptions{false, true, false}, steps, stop);
        // Set after outcome is stored: the test reads outcome once it has seen this flag.
        done = true;
        return 0u;
    }));
    ASSERT_TRUE(PumpUntil([&] { return done.load() && Count(raw->seen, L"finish") == 1; }));
    EXPECT_FALSE(raw->offThread.load());
    EXPECT_TRUE(workerFilled.load());
    ASSERT_EQ(outcome.entries, 8u);
    // The full run is 25 notes: 5 here, 8 titles, 2 headings of the second pass, 8 titles again
    // and 2 at the end. Comparing the whole list also checks that the question sent to the window
    // does not overtake the reports posted before it.
    std::vector<std::wstring> expected = {L"label 50", L"bar 2", L"repaint", L"label 51",
                                          L"marks 8"};
    for (const auto& record : records.Records()) expected.push_back(L"+" + record->Title());
    expected.insert(expected.end(), {L"label 52", L"notes 8"});
    for (const auto& record : records.Records()) expected.push_back(L"+" + record->Title());
    expected.insert(expected.end(), {L"open?", L"finish"});
    EXPECT_EQ(raw->seen, expected);
    // Book 1 is downloaded: its bookmarks and notes came.
    EXPECT_EQ(records.Find(1)->Bookmarks()->size(), 2u);
    EXPECT_EQ(records.Find(1)->Notes()->size(), 2u);

    // The same run with the wait dialog closed (its window gone) early: the worker still does
    // its work and touches nothing of the window.
    ASSERT_TRUE(worker.Reset());
    done = false;
    window.reset();
    // Emptied so that the 8 records checked at the end can come from the second run alone.
    records.Clear();
    ASSERT_TRUE(worker.Start([&](const StopToken& stop) {
        ShelfSyncSteps steps;
        steps.label =
            PostedTo<TextId>(hwnd, [](TextId) { ADD_FAILURE() << "ran for a gone window"; });
        steps.openBookId = SentTo(
            hwnd,
            [] {
                ADD_FAILURE() << "asked a gone window";
                return 5;
            },
            stop, 0);
        steps.finish = PostedTo(hwnd, std::function<void()>([] { ADD_FAILURE(); }));
        outcome = RunShelfSync(bed.Context(), records, nullptr, ShelfSyncOptions{}, steps, stop);
        done = true;
        return 0u;
    }));
    // This wait does not pump, so the run has to finish without help from the window thread. The
    // pump after it gives a wrongly queued closure the chance to run and fail the test.
    ASSERT_TRUE(worker.Wait(30000));
    testsupport::PumpMessages(50);
    EXPECT_TRUE(done.load());
    EXPECT_EQ(records.Size(), 8u);
    EXPECT_TRUE(outcome.removed);
    EXPECT_TRUE(FileExists(folder + L"1.tomelo")) << "book 1 is on the shelf";
}

}  // namespace
