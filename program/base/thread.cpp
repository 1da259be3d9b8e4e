/*
 * Starts threads through _beginthreadex and ends them by request rather than by force. A callable
 * that reads a token is wrapped into a plain callable, which moves to the heap and reaches the new
 * thread through RunCallable. The owner's StopSource and the worker's tokens share one state, a
 * flag plus an event, so a request is seen by polling and by waiting alike. A held handle blocks
 * another Start until Reset has dropped it.
 */
#include "base/thread.h"

#include <process.h>

#include <memory>
#include <utility>

namespace tomelo {

namespace {

// Owns the callable from here on and deletes it when the thread ends. An exception must not leave
// the thread routine, so it becomes exit code 0xFFFFFFFF.
unsigned __stdcall RunCallable(void* parameter) {
    std::unique_ptr<std::function<unsigned()>> body(
        static_cast<std::function<unsigned()>*>(parameter));
    try {
        return (*body)();
    } catch (...) {
        return static_cast<unsigned>(-1);
    }
}

}  // namespace

bool StopToken::SleepFor(DWORD milliseconds) const {
    if (state_ == nullptr) {
        ::Sleep(milliseconds);
        return false;
    }
    ::WaitForSingleObject(state_->event.Get(), milliseconds);
    // The flag decides, not the wait result: a stop that arrives just as the time runs out still
    // counts.
    return state_->stopped.load();
}

StopSource::StopSource() : state_(std::make_shared<StopToken::State>()) {
    state_->event.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void StopSource::RequestStop() {
    // The flag is set before the event, so whoever the event wakes already reads it as true.
    if (!state_->stopped.exchange(true) && state_->event.Valid()) {
        ::SetEvent(state_->event.Get());
    }
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle_(std::move(other.handle_)),
      id_(std::exchange(other.id_, 0)),
      stop_(std::exchange(other.stop_, StopSource())) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // The thread held so far must end before its handle and stop source are replaced.
        StopAndWait();
        handle_ = std::move(other.handle_);
        id_ = other.id_;
        stop_ = std::move(other.stop_);
        other.id_ = 0;
        other.stop_ = StopSource();
    }
    return *this;
}

WorkerThread::~WorkerThread() {
    StopAndWait();
}

bool WorkerThread::Start(Routine routine, void* parameter) {
    if (handle_.Valid() || routine == nullptr) {
        return false;
    }
    unsigned id = 0;
    uintptr_t handle = ::_beginthreadex(nullptr, 0, routine, parameter, 0, &id);
    if (handle == 0) {
        return false;
    }
    handle_.Reset(reinterpret_cast<HANDLE>(handle));
    id_ = id;
    return true;
}

bool WorkerThread::Start(std::function<unsigned()> body) {
    if (handle_.Valid() || !body) {
        return false;
    }
    auto owned = std::make_unique<std::function<unsigned()>>(std::move(body));
    if (!Start(&RunCallable, owned.get())) {
        return false;
    }
    // Given up only after the start succeeded; on failure the unique_ptr still deletes the
    // callable.
    owned.release();  // the thread deletes it
    return true;
}

bool WorkerThread::Start(std::function<unsigned(const StopToken&)> body) {
    if (!body) {
        return false;
    }
    StopToken token = stop_.Token();
    return Start(
        std::function<unsigned()>([body = std::move(body), token]() { return body(token); }));
}

bool WorkerThread::Wait(DWORD milliseconds) const {
    if (!handle_.Valid()) {
        return true;
    }
    return ::WaitForSingleObject(handle_.Get(), milliseconds) == WAIT_OBJECT_0;
}

bool WorkerThread::StopAndWait(DWORD milliseconds) {
    if (!handle_.Valid()) {
        return true;
    }
    // A thread never waits for itself (a worker that ends its own owner).
    if (::GetCurrentThreadId() == id_) {
        stop_.RequestStop();
        return false;
    }
    stop_.RequestStop();
    return Wait(milliseconds);
}

bool WorkerThread::Reset() {
    if (Running()) {
        return false;
    }
    handle_.Reset();
    id_ = 0;
    // A stop flag is not lowered again, so the next thread needs a fresh source.
    stop_ = StopSource();
    return true;
}

bool WorkerThread::Terminate(DWORD exitCode) {
    if (!handle_.Valid()) {
        return false;
    }
    ::SuspendThread(handle_.Get());
    return ::TerminateThread(handle_.Get(), exitCode) != FALSE;
}

DWORD WorkerThread::ExitCode() const {
    DWORD code = 0;
    if (!handle_.Valid() || !::GetExitCodeThread(handle_.Get(), &code)) {
        return 0;
    }
    return code;
}

}  // namespace tomelo
