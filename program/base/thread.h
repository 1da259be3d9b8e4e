// Worker threads that own their thread: a stop request the worker reads at its progress points,
// a destructor that asks the worker to stop and joins it, and the forced end that an exit
// watchdog needs.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "base/handles.h"

namespace tomelo {

// The worker's side of a stop request: cheap to copy, safe to read from any thread. A default
// token is never stopped.
class StopToken {
public:
    StopToken() = default;
    bool StopRequested() const { return state_ != nullptr && state_->stopped.load(); }
    // Manual-reset event that is signalled once a stop is requested (null for a default token):
    // for waits that must also end on a stop.
    HANDLE Event() const { return state_ != nullptr ? state_->event.Get() : nullptr; }
    // Sleeps up to the time; true when the stop came first.
    bool SleepFor(DWORD milliseconds) const;

private:
    friend class StopSource;
    struct State {
        std::atomic<bool> stopped{false};
        KernelHandle event;
    };
    explicit StopToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The owner's side: hands out tokens and requests the stop (once; later requests do nothing).
class StopSource {
public:
    StopSource();
    StopToken Token() const { return StopToken(state_); }
    void RequestStop();
    bool StopRequested() const { return state_->stopped.load(); }

private:
    std::shared_ptr<StopToken::State> state_;
};

class WorkerThread {
public:
    using Routine = unsigned(__stdcall*)(void* parameter);

    WorkerThread() = default;
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    // Requests the stop and waits for the thread to end. A worker must therefore never wait for
    // the thread that destroys it without also watching its stop token (SendToUi does).
    ~WorkerThread();

    // Starts routine(parameter); false when a thread is already held or the start failed.
    bool Start(Routine routine, void* parameter);
    // Starts a callable; the thread owns it and its result is the exit code.
    bool Start(std::function<unsigned()> body);
    // Starts a callable that reads the thread's stop token.
    bool Start(std::function<unsigned(const StopToken&)> body);

    // Asks the worker to stop at its next progress point; the thread is not waited for.
    void RequestStop() { stop_.RequestStop(); }
    StopToken Token() const { return stop_.Token(); }

    bool Started() const { return handle_.Valid(); }
    // True when the thread has ended within the time (or no thread was started).
    bool Wait(DWORD milliseconds = INFINITE) const;
    bool Running() const { return Started() && !Wait(0); }
    // Requests the stop and waits up to the time; true when the thread has ended.
    bool StopAndWait(DWORD milliseconds = INFINITE);
    // Forgets an ended thread so that the object can start another; false while it runs.
    bool Reset();
    // Suspends and terminates the thread: only for an exit that cannot wait for it.
    bool Terminate(DWORD exitCode);
    // STILL_ACTIVE while it runs.
    DWORD ExitCode() const;
    HANDLE Handle() const { return handle_.Get(); }
    DWORD Id() const { return id_; }

private:
    KernelHandle handle_;
    DWORD id_ = 0;
    StopSource stop_;
};

}  // namespace tomelo
