#include "base/thread.h"

#include <process.h>

#include <memory>

namespace tomelo {

namespace {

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
    owned.release();  // the thread deletes it
    return true;
}

bool WorkerThread::Wait(DWORD milliseconds) const {
    if (!handle_.Valid()) {
        return true;
    }
    return ::WaitForSingleObject(handle_.Get(), milliseconds) == WAIT_OBJECT_0;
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
