// The hand-off from workers to the window thread, owned workers and the message loop's first
// look at messages.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/app.h"
#include "base/dialog.h"
#include "base/thread.h"
#include "base/ui_thread.h"
#include "base/window.h"
#include "support.h"

using tomelo::PostToUi;
using tomelo::SendToUi;
using tomelo::StopToken;
using tomelo::Window;
using tomelo::WorkerThread;

namespace {

// A window whose object records what reached it on the window thread.
class Target : public Window {
public:
    // The window belongs to the thread that constructs the object, so that thread has to pump
    // messages for posted work to run.
    Target() { Create(nullptr, L"target", WS_POPUP, 0, RECT{0, 0, 10, 10}); }
    // Initialised on the constructing thread, before the constructor body creates the window, so
    // it is the id of the window's thread.
    DWORD threadId = ::GetCurrentThreadId();
    std::vector<int> seen;
};

// Pumps until the condition holds or the time is up.
template <typename Condition>
bool PumpUntil(Condition condition, DWORD milliseconds = 5000) {
    // The unsigned difference of two tick counts stays right when the counter wraps.
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) {
            return false;
        }
        // Waiting has to pump: the work the tests wait for arrives through this thread's queue,
        // and a plain sleep would keep it from running.
        testsupport::PumpMessages(10);
    }
    return true;
}

}  // namespace

TEST(HandOffTest, WorkFromAWorkerRunsOnTheWindowThreadInOrder) {
    Target target;
    HWND window = target.Hwnd();
    std::atomic<bool> wrongThread{false};
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        for (int i = 0; i < 50; ++i) {
            PostToUi(window, [&target, &wrongThread, i] {
                // Or-ing with the old value keeps one wrong thread on record even if later items
                // run on the right one.
                wrongThread = wrongThread || ::GetCurrentThreadId() != target.threadId;
                target.seen.push_back(i);
            });
        }
        return 0u;
    }));
    // The size is read on the thread that also appends, so the vector needs no lock as long as the
    // hand-off works.
    ASSERT_TRUE(PumpUntil([&] { return target.seen.size() == 50; }));
    EXPECT_FALSE(wrongThread.load());
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(target.seen[i], i);
    }
}

TEST(HandOffTest, SendWaitsForTheWorkAndRunsDirectlyOnTheWindowThread) {
    Target target;
    int value = 0;
    EXPECT_TRUE(SendToUi(target.Hwnd(), [&] { value = 1; }));
    EXPECT_EQ(value, 1) << "on the window's own thread the work runs at once";

    // Still 0 while the worker has no answer; -1 means that the work did not run. The direct call
    // above left value at 1, so the worker's increment gives 2.
    std::atomic<int> answered{0};
    WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const StopToken& stop) {
        int seenByWorker = 0;
        // The work writes to a local of the worker by reference, which is sound only because
        // SendToUi does not return while the work can still run.
        const bool ran = SendToUi(
            target.Hwnd(), [&] { seenByWorker = ++value; }, stop);
        answered = ran ? seenByWorker : -1;
        return 0u;
    }));
    ASSERT_TRUE(PumpUntil([&] { return answered.load() != 0; }));
    EXPECT_EQ(answered.load(), 2);
}

TEST(HandOffTest, WorkForADestroyedWindowIsDroppedAndItsStateFreed) {
    auto target = std::make_unique<Target>();
    HWND window = target->Hwnd();
    // Once token is reset below, the queued work holds the last reference, so watch expires
    // exactly when that work is destroyed.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool ran = false;
    ASSERT_TRUE(PostToUi(window, [token, &ran] { ran = true; }));
    token.reset();
    EXPECT_FALSE(watch.expired()) << "queued work keeps its state";
    target.reset();  // the window goes before its queue is pumped
    EXPECT_TRUE(watch.expired()) << "dropped with the window";
    testsupport::PumpMessages(50);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(PostToUi(window, [] {})) << "a gone window takes no work";
    EXPECT_FALSE(SendToUi(window, [] {}));
    // The desktop window exists, so a check that the handle is a live window would not be enough
    // to refuse it.
    EXPECT_FALSE(PostToUi(::GetDesktopWindow(), [] {})) << "not one of ours";
}

// A worker that reports to its window synchronously while the window destroys it: the
// destruction asks the worker to stop, the worker's pending report is given up, and the join
// cannot deadlock.
TEST(HandOffTest, DestroyingTheOwnerWhileItsWorkerWaitsOnItDoesNotDeadlock) {
    struct Owner : Target {
        std::atomic<int> reports{0};
        std::atomic<bool> gaveUp{false};
        // Members are destroyed in reverse order and before the base, so as the last member the
        // worker is joined while the counters and the window it uses still exist.
        WorkerThread worker;  // destroyed (stopped, joined) before the window goes
    };
    auto owner = std::make_unique<Owner>();
    // The worker uses the plain pointer because owner.reset() clears the unique_ptr before it runs
    // the destructor.
    Owner* raw = owner.get();
    ASSERT_TRUE(owner->worker.Start([raw](const StopToken& stop) {
        while (!stop.StopRequested()) {
            if (!SendToUi(
                    raw->Hwnd(), [raw] { ++raw->reports; }, stop)) {
                raw->gaveUp = true;
            }
        }
        return 0u;
    }));
    // Three reports show that the worker is in its loop, so the destruction below meets it
    // reporting and not still starting.
    ASSERT_TRUE(PumpUntil([&] { return raw->reports.load() >= 3; }));
    const DWORD start = ::GetTickCount();
    owner.reset();  // not pumping: the worker's next report can only end through the stop
    EXPECT_LT(::GetTickCount() - start, 3000u);
}

TEST(WorkerThreadTest, DestructorStopsAndJoinsItsWorker) {
    std::atomic<bool> ended{false};
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.Start([&](const StopToken& stop) {
            // SleepFor gives true once a stop is requested, so the loop runs in steps of 10 ms
            // until the destructor asks it to end.
            while (!stop.SleepFor(10)) {
            }
            ended = true;
            return 0u;
        }));
        ::Sleep(30);
        EXPECT_FALSE(ended.load());
    }
    EXPECT_TRUE(ended.load()) << "joined before the object went";
}

TEST(WorkerThreadTest, StopTokenWakesASleepAndResetAllowsAnotherRun) {
    WorkerThread worker;
    // The exit code tells how the sleep ended: 1 when a stop woke it, 0 when the full minute
    // passed.
    ASSERT_TRUE(worker.Start([](const StopToken& stop) { return stop.SleepFor(60000) ? 1u : 0u; }));
    EXPECT_FALSE(worker.Reset()) << "still running";
    const DWORD start = ::GetTickCount();
    EXPECT_TRUE(worker.StopAndWait(5000));
    EXPECT_LT(::GetTickCount() - start, 2000u);
    EXPECT_EQ(worker.ExitCode(), 1u);
    ASSERT_TRUE(worker.Reset());
    ASSERT_TRUE(worker.Start([](const StopToken& stop) { return stop.StopRequested() ? 1u : 2u; }));
    ASSERT_TRUE(worker.Wait(5000));
    // An exit code of 1 would mean that the stop request of the first run was still set.
    EXPECT_EQ(worker.ExitCode(), 2u) << "a fresh stop state for the new run";
}

namespace {

// A modal dialog that asks for WM_KEYDOWN of F5 through the application's message filter while
// it runs, and whose Escape does not end it.
class KeyDialog : public tomelo::Dialog {
public:
    explicit KeyDialog(const tomelo::DialogTemplate& t) : Dialog(t) {}
    bool keysEnd = true;
    int f5 = 0;

protected:
    bool OnInitDialog() override {
        // The posted keys wait in the queue until initialisation has returned, so the setting is
        // in force before the first of them is handled. The timer ends a dialog that ignores
        // Escape and Enter.
        SetKeysEndDialog(keysEnd);
        ::PostMessageW(Hwnd(), WM_KEYDOWN, VK_F5, 0);
        ::PostMessageW(Hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
        ::PostMessageW(Hwnd(), WM_KEYDOWN, VK_RETURN, 0);
        ::SetTimer(Hwnd(), 1, 300, nullptr);
        return true;
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_TIMER) {
            ::KillTimer(Hwnd(), 1);
            ::PostMessageW(Hwnd(), WM_CLOSE, 0, 0);  // the close request still ends it
            return 0;
        }
        return Dialog::HandleMessage(message, wparam, lparam);
    }
};

}  // namespace

TEST(AppLoopTest, FiltersSeeMessagesOfAModalDialogAndKeysCanBeKeptFromEndingIt) {
    tomelo::App app;
    tomelo::DialogTemplate form(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 100, 60, L"keys");
    form.AddItem(tomelo::DialogTemplate::kEdit, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 80, 12,
                 100, L"");
    KeyDialog dialog(form);
    // True consumes the message and false lets it go on to the dialog, so only F5 is taken out
    // here.
    const int filter = app.AddMessageFilter([&](MSG& message) {
        if (message.message == WM_KEYDOWN && message.wParam == VK_F5) {
            ++dialog.f5;
            return true;
        }
        return false;
    });
    dialog.keysEnd = false;
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    // The timer fires after 300 ms; the bound of 250 leaves room for the coarse tick count while
    // still ruling out an end by the keys, which are handled at once.
    EXPECT_GE(::GetTickCount() - start, 250u) << "Escape and Enter did not end it";
    EXPECT_EQ(dialog.f5, 1);

    // The filter is still installed and counts this dialog's F5 into dialog.f5 as well, so that
    // count has to be checked before this point.
    KeyDialog plain(form);
    const DWORD again = ::GetTickCount();
    EXPECT_EQ(plain.DoModal(nullptr), IDCANCEL);
    // Ending before the 300 ms timer shows that a key did it and not the close request.
    EXPECT_LT(::GetTickCount() - again, 250u) << "by default Escape ends a dialog";
    app.RemoveMessageFilter(filter);
}
