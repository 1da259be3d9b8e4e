// Worker threads with an owned handle: start with a parameter or a callable, wait, and the
// forced end that an exit watchdog needs.
#pragma once

#include <windows.h>

#include <functional>

#include "base/handles.h"

namespace tomelo {

class WorkerThread {
public:
    using Routine = unsigned(__stdcall*)(void* parameter);

    WorkerThread() = default;
    WorkerThread(WorkerThread&&) noexcept = default;
    WorkerThread& operator=(WorkerThread&&) noexcept = default;
    // Closes the handle only; the thread runs on (workers are not joined).
    ~WorkerThread() = default;

    // Starts routine(parameter); false when a thread is already held or the start failed.
    bool Start(Routine routine, void* parameter);
    // Starts a callable; the thread owns it and its result is the exit code.
    bool Start(std::function<unsigned()> body);

    bool Started() const { return handle_.Valid(); }
    // True when the thread has ended within the time (or no thread was started).
    bool Wait(DWORD milliseconds = INFINITE) const;
    bool Running() const { return Started() && !Wait(0); }
    // Suspends and terminates the thread: only for an exit that cannot wait for it.
    bool Terminate(DWORD exitCode);
    // STILL_ACTIVE while it runs.
    DWORD ExitCode() const;
    HANDLE Handle() const { return handle_.Get(); }
    DWORD Id() const { return id_; }

private:
    KernelHandle handle_;
    DWORD id_ = 0;
};

}  // namespace tomelo
