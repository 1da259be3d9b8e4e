/*
 * Carries a worker's view calls and messages to the window's thread. The Show functions and Redraw
 * go through Record, which merges them per book and posts at most one pending hand-off;
 * HasShelfRow and ShowServiceMessage wait for an answer instead. The merged rows and the queued
 * flag are shared by both threads and are touched only under the lock in Pending.
 */
#include "service/view_handoff.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

// What waits for the window thread, per book; shared with the queued hand-off so that the
// adapter itself may go before it runs.
struct DownloadViewOnWindow::Pending {
    // An unset value means no change since the last hand-off, so the view's text for it is left
    // alone.
    struct Row {
        std::optional<TextId> state;
        std::optional<std::wstring> total;
        std::optional<std::wstring> speed;
        std::optional<std::wstring> remaining;
        bool redraw = false;
    };
    std::mutex lock;
    std::map<int32_t, Row> rows;
    bool queued = false;  // a hand-off is on its way and will take every row
    size_t handOffs = 0;
};

DownloadViewOnWindow::DownloadViewOnWindow(HWND window, DownloadView& target,
                                           tomelo::StopToken stop)
    : window_(window),
      target_(&target),
      stop_(std::move(stop)),
      pending_(std::make_shared<Pending>()) {}

template <typename Change>
void DownloadViewOnWindow::Record(int32_t bookId, Change change) {
    {
        std::lock_guard<std::mutex> guard(pending_->lock);
        // The first change for a book creates its row; later ones overwrite it. Ten speeds
        // recorded before the window gets its turn cost one hand-off and show the tenth.
        change(pending_->rows[bookId]);
        // The hand-off under way reads the rows when it runs, so it will take this change along.
        if (pending_->queued) {
            return;
        }
        pending_->queued = true;
        ++pending_->handOffs;
    }
    // The lambda holds its own share of Pending and a plain target pointer, not this, because the
    // adapter may be destroyed before the window gets to it.
    const std::shared_ptr<Pending> pending = pending_;
    DownloadView* target = target_;
    const bool posted = tomelo::PostToUi(window_, [pending, target] {
        std::map<int32_t, Pending::Row> rows;
        {
            std::lock_guard<std::mutex> guard(pending->lock);
            // Rows and flag change together under the lock, so a change recorded after this queues
            // a new hand-off. The view is then called without the lock, and the worker need not
            // wait for it.
            rows.swap(pending->rows);
            pending->queued = false;
        }
        for (auto& [bookId, row] : rows) {
            if (row.state) {
                target->ShowState(bookId, *row.state);
            }
            if (row.total) {
                target->ShowTotal(bookId, *row.total);
            }
            if (row.speed) {
                target->ShowSpeed(bookId, *row.speed);
            }
            if (row.remaining) {
                target->ShowRemaining(bookId, *row.remaining);
            }
            if (row.redraw) {
                target->Redraw(bookId);
            }
        }
    });
    if (!posted) {
        // The window is gone: nothing will show these.
        std::lock_guard<std::mutex> guard(pending_->lock);
        pending_->rows.clear();
        // Left set, the flag would make later calls wait for a hand-off that never comes.
        pending_->queued = false;
    }
}

void DownloadViewOnWindow::ShowState(int32_t bookId, TextId state) {
    Record(bookId, [state](Pending::Row& row) { row.state = state; });
}

void DownloadViewOnWindow::ShowTotal(int32_t bookId, const std::wstring& text) {
    // Capturing the text by reference is enough, since Record copies it into the row before it
    // returns.
    Record(bookId, [&text](Pending::Row& row) { row.total = text; });
}

void DownloadViewOnWindow::ShowSpeed(int32_t bookId, const std::wstring& text) {
    Record(bookId, [&text](Pending::Row& row) { row.speed = text; });
}

void DownloadViewOnWindow::ShowRemaining(int32_t bookId, const std::wstring& text) {
    Record(bookId, [&text](Pending::Row& row) { row.remaining = text; });
}

void DownloadViewOnWindow::Redraw(int32_t bookId) {
    Record(bookId, [](Pending::Row& row) { row.redraw = true; });
}

bool DownloadViewOnWindow::HasShelfRow(int32_t bookId) {
    bool has = false;
    DownloadView* target = target_;
    tomelo::SendToUi(
        window_, [&] { has = target->HasShelfRow(bookId); }, stop_);
    return has;
}

size_t DownloadViewOnWindow::HandOffs() const {
    std::lock_guard<std::mutex> guard(pending_->lock);
    return pending_->handOffs;
}

int MessagesOnWindow::ShowServiceMessage(const ServiceMessage& message) {
    // Stays 0 when the window's thread never ran the call.
    int pressed = 0;
    ServiceMessages* target = target_;
    tomelo::SendToUi(
        window_, [&] { pressed = target->ShowServiceMessage(message); }, stop_);
    return pressed;
}
