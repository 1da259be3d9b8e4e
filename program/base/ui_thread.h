// Handing work from worker threads to the thread of a window.
//
// A worker never calls a window's C++ object directly. It hands the call to the window's thread:
// PostToUi queues it and returns at once; SendToUi waits until it has run. The target is any
// window bound to one of our window objects (Window, Dialog and everything built on them). When
// the window is destroyed before the work's turn comes, the work is dropped without running (its
// captured state is destroyed on whichever thread drops it), so the work may use the window's
// object freely: if it runs, the window and its object are alive.
#pragma once

#include <windows.h>

#include <functional>

#include "base/thread.h"

namespace tomelo {

// Queues the work for the window's thread. False (the work dropped) when the window is gone or
// not one of ours, or the post failed.
bool PostToUi(HWND window, std::function<void()> work);

// Runs the work on the window's thread and waits until it has run; on that thread itself it runs
// at once. Returns true when the work ran. Returns false without running it when the window is
// gone or goes while the work waits, or when the stop token is signalled first: a worker whose
// owner destroys it (and so waits for it) is released instead of deadlocking.
bool SendToUi(HWND window, std::function<void()> work, const StopToken& stop = StopToken());

// What WaitDispatching saw first.
enum class DispatchWait { Signalled, TimedOut, Quit };

// Waits on the calling window thread for the handle, at most the time, while it dispatches the
// thread's messages (sent and posted ones, input included: disable a window whose input must
// wait). A WM_QUIT ends the wait and is posted again for the loop that owns it.
DispatchWait WaitDispatching(HANDLE handle, DWORD milliseconds);

// The registered message that carries queued work (for message filters that must let it pass).
UINT UiTaskMessage();

namespace detail {
// Kept by the window framework: a window starts and stops taking work with its object binding.
void AcceptUiWork(HWND window);
// Drops the window's queued work; later posts to it fail.
void RefuseUiWork(HWND window);
// Runs one queued item (the message's LPARAM) for the window; false when it was not one of its.
bool RunUiWork(HWND window, LPARAM item);
}  // namespace detail

}  // namespace tomelo
