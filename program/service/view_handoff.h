// The service client's worker-side views handed to the window thread. A worker (a download, the
// shelf synchronisation, a bookmark and note fetch) reports through DownloadView, ServiceMessages
// and the steps of a synchronisation; the window implements them over its controls, and these
// adapters carry each call from the worker to the window's thread (base/ui_thread.h), so that no
// worker touches a control's object. A call whose window is gone does nothing.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/thread.h"
#include "base/ui_thread.h"
#include "service/download.h"
#include "service/messages.h"

// Forwards a download's view calls to a view of the window's thread (target, which must live as
// long as the window). The calls of a book are gathered: each records the book's latest state
// text, total, speed, remaining time and redraw, and at most one hand-off is queued at a time, so
// a fast transfer does not flood the window's queue; on the window thread each book's latest
// values are applied in that order. HasShelfRow waits for the window's answer: false when the
// window is gone or the stop token is signalled first.
class DownloadViewOnWindow : public DownloadView {
public:
    DownloadViewOnWindow(HWND window, DownloadView& target,
                         tomelo::StopToken stop = tomelo::StopToken());
    DownloadViewOnWindow(const DownloadViewOnWindow&) = delete;
    DownloadViewOnWindow& operator=(const DownloadViewOnWindow&) = delete;

    void ShowState(int32_t bookId, TextId state) override;
    void ShowTotal(int32_t bookId, const std::wstring& text) override;
    void ShowSpeed(int32_t bookId, const std::wstring& text) override;
    void ShowRemaining(int32_t bookId, const std::wstring& text) override;
    void Redraw(int32_t bookId) override;
    bool HasShelfRow(int32_t bookId) override;

    // The number of hand-offs queued so far (for measuring how well calls are gathered).
    size_t HandOffs() const;

private:
    struct Pending;
    template <typename Change>
    void Record(int32_t bookId, Change change);

    HWND window_;
    DownloadView* target_;
    tomelo::StopToken stop_;
    std::shared_ptr<Pending> pending_;
};

// Shows a worker's messages with the window thread's message box and waits for the button
// (a worker's message is modal for it). 0 when the message could not be shown: the window is
// gone or the stop token was signalled first.
class MessagesOnWindow : public ServiceMessages {
public:
    MessagesOnWindow(HWND window, ServiceMessages& target,
                     tomelo::StopToken stop = tomelo::StopToken())
        : window_(window), target_(&target), stop_(std::move(stop)) {}

    int ShowServiceMessage(const ServiceMessage& message) override;

private:
    HWND window_;
    ServiceMessages* target_;
    tomelo::StopToken stop_;
};

// A step that runs on the window's thread: calling the result on a worker queues the step with
// its arguments (copied) and returns at once. PostedTo<TextId>(window, [](TextId) {...}).
template <typename... Args>
std::function<void(Args...)> PostedTo(HWND window,
                                      std::type_identity_t<std::function<void(Args...)>> step) {
    return [window, step = std::move(step)](Args... args) {
        tomelo::PostToUi(window, [step, args...] { step(args...); });
    };
}

// A step whose answer the worker needs: the result waits for the window's thread to run it and
// returns fallback when the window is gone or the stop token is signalled first.
// SentTo(window, [] { return 7; }, stop, 0).
template <typename Result, typename... Args>
std::function<Result(Args...)> SentTo(HWND window,
                                      std::type_identity_t<std::function<Result(Args...)>> step,
                                      tomelo::StopToken stop, Result fallback) {
    return [window, step = std::move(step), stop, fallback](Args... args) {
        Result result = fallback;
        tomelo::SendToUi(
            window, [&] { result = step(args...); }, stop);
        return result;
    };
}
