#include "base/ui_thread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tomelo {

namespace {

struct QueuedWork {
    HWND window;
    std::function<void()> work;
};

// Every window that takes work, and the work queued for them, under one lock so that a post
// can never slip in after the window stopped taking work.
struct WorkTable {
    std::mutex lock;
    std::set<HWND> accepting;
    std::map<LPARAM, QueuedWork> queued;
    LPARAM next = 0;
};

WorkTable& Table() {
    static WorkTable* table = new WorkTable;  // outlives every static destructor
    return *table;
}

}  // namespace

DispatchWait WaitDispatching(HANDLE handle, DWORD milliseconds) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return DispatchWait::Quit;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        DWORD left = INFINITE;
        if (milliseconds != INFINITE) {
            if (elapsed >= milliseconds) {
                return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 ? DispatchWait::Signalled
                                                                         : DispatchWait::TimedOut;
            }
            left = static_cast<DWORD>(milliseconds - elapsed);
        }
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            return DispatchWait::Signalled;
        }
        if (woken == WAIT_FAILED) {
            return DispatchWait::TimedOut;
        }
    }
}

UINT UiTaskMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TomeloUiWork");
    return message;
}

bool PostToUi(HWND window, std::function<void()> work) {
    if (window == nullptr || !work) {
        return false;
    }
    WorkTable& table = Table();
    LPARAM item = 0;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.accepting.count(window) == 0) {
            return false;
        }
        item = ++table.next;
        table.queued.emplace(item, QueuedWork{window, std::move(work)});
    }
    if (!::PostMessageW(window, UiTaskMessage(), 0, item)) {
        std::function<void()> dropped;
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.queued.find(item);
        if (found != table.queued.end()) {
            dropped = std::move(found->second.work);
            table.queued.erase(found);
        }
        return false;
    }
    return true;
}

bool SendToUi(HWND window, std::function<void()> work, const StopToken& stop) {
    if (window == nullptr || !work) {
        return false;
    }
    DWORD owner = ::GetWindowThreadProcessId(window, nullptr);
    if (owner == 0) {
        return false;
    }
    if (owner == ::GetCurrentThreadId()) {
        work();
        return true;
    }
    // The hand-off's shared state: claimed by whichever comes first, the window thread running
    // the work or this thread giving up on a stop.
    struct Shared {
        std::atomic<int> state{0};  // 0 waiting, 1 claimed by the window thread, 2 given up
        std::atomic<bool> ran{false};
        KernelHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };
    auto shared = std::make_shared<Shared>();
    if (!shared->done.Valid()) {
        return false;
    }
    // Signals "done" when the queued work is run or dropped, whichever thread drops it.
    struct Signal {
        explicit Signal(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        ~Signal() { ::SetEvent(shared->done.Get()); }
        std::shared_ptr<Shared> shared;
    };
    auto signal = std::make_shared<Signal>(shared);
    bool posted = PostToUi(window, [signal, work = std::move(work)]() {
        int expected = 0;
        if (signal->shared->state.compare_exchange_strong(expected, 1)) {
            work();
            signal->shared->ran = true;
        }
    });
    signal.reset();
    if (!posted) {
        return false;
    }
    HANDLE handles[2] = {shared->done.Get(), stop.Event()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    for (;;) {
        DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (waited == WAIT_OBJECT_0) {
            return shared->ran.load();
        }
        // Stopped: give up unless the window thread has already claimed the work, in which case
        // it is running now and finishes without needing this thread.
        int expected = 0;
        if (shared->state.compare_exchange_strong(expected, 2)) {
            return false;
        }
        ::WaitForSingleObject(shared->done.Get(), INFINITE);
        return shared->ran.load();
    }
}

namespace detail {

void AcceptUiWork(HWND window) {
    WorkTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.accepting.insert(window);
}

void RefuseUiWork(HWND window) {
    std::vector<std::function<void()>> dropped;  // destroyed after the lock is released
    WorkTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.accepting.erase(window);
    for (auto it = table.queued.begin(); it != table.queued.end();) {
        if (it->second.window == window) {
            dropped.push_back(std::move(it->second.work));
            it = table.queued.erase(it);
        } else {
            ++it;
        }
    }
}

bool RunUiWork(HWND window, LPARAM item) {
    std::function<void()> work;
    {
        WorkTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.queued.find(item);
        if (found == table.queued.end() || found->second.window != window) {
            return false;
        }
        work = std::move(found->second.work);
        table.queued.erase(found);
    }
    work();
    return true;
}

}  // namespace detail

}  // namespace tomelo
