/*
 * Keeps one row per book on the window thread and runs each download toggle on a worker, so that
 * the window stays responsive during a transfer. The record of a book holds its state and byte
 * counts; painting reads them from there, while texts such as size and speed are written into
 * cells by the reports. A toggle either pauses a live transfer, marks it to start again, or starts
 * a new worker, which posts WorkerEnded when its run is over. Finished transfers are dropped only
 * while no wait is under way, which waiting_ counts. Create must come first, since the other
 * methods use the pointers it stores.
 */
#include "shelf/down_list.h"

#include <algorithm>

#include "base/ui_thread.h"
#include "ids.h"
#include "service/client.h"
#include "service/view_handoff.h"
#include "shelf/shelf_model.h"
#include "shell/helpers.h"
#include "store/shelf_document.h"
#include "ui/toolkit.h"

namespace shelf {

namespace {

constexpr int kColumnWidth = 100;
// The icon of a new row, and of any state that has no icon of its own in StateIcon.
constexpr int kWaitingIcon = 6;
// The longest a deletion waits for a download to stop: its receive time-out and some.
constexpr DWORD kStopWait = 60000;
// A running download that has received nothing for this long shows itself stalled; checked
// every kStallCheck while downloads run (timer kStallTimer of the list).
constexpr DWORD kStallAfter = 5000;
// With a check each second and a limit of 5000 ms, a stall shows about 5 to 6 seconds after the
// last bytes came.
constexpr UINT kStallCheck = 1000;
constexpr UINT_PTR kStallTimer = 0x57A1;  // clear of the list view control's own timers

// The position in this table is the column number, so the order must follow the Column enum.
constexpr TextId kColumnTexts[CDownList::kColumnCount] = {
    TextId::DownloadColumnTitle,    TextId::DownloadColumnFile,     TextId::DownloadColumnAuthor,
    TextId::DownloadColumnSize,     TextId::DownloadColumnProgress, TextId::DownloadColumnSpeed,
    TextId::DownloadColumnTimeLeft, TextId::DownloadColumnPath};

}  // namespace

// One run of a worker for one book. The list holds these by pointer, so a Transfer keeps its
// address when the vector grows or is compacted, and a caller may hold on to it while messages
// run, as long as waiting_ is above zero.
struct CDownList::Transfer {
    int32_t bookId = 0;
    tomelo::WorkerThread worker;
    bool startAgain = false;  // a start asked for while the worker was still finishing
};

// Defined here and not in the header because the vector's members need the complete Transfer type.
CDownList::CDownList() = default;

CDownList::~CDownList() {
    // Every download pauses (the stop ends a transfer as a pause does) and is awaited.
    for (auto& transfer : transfers_) {
        // All are asked to stop before the first is awaited, so they wind down side by side and
        // the total wait is not the sum of the single ones.
        transfer->worker.RequestStop();
    }
    transfers_.clear();
}

// The services are copied, but only the addresses of the records, the view and the owner are kept,
// so these three must outlive the list. They are stored before the window is created, so that a
// message reaching the overrides finds them set. False leaves the list without a window.
bool CDownList::Create(HWND parent, const RECT& rect, const ShelfServices& services,
                       const ShelfRecordList& records, CeView& view, ShelfViewsOwner& owner) {
    services_ = services;
    records_ = &records;
    view_ = &view;
    owner_ = &owner;
    if (!CreateList(parent, kDownloadListId, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top,
                    WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS)) {
        return false;
    }
    SetRowHeight(ui::kDarkListRowHeight);
    SetBackgroundColour(palette::kDarkListBack);
    SetGridColour(palette::kDarkListGrid);
    SetSelectionColour(palette::kDarkListSelection);
    SetImageStrip(IDB_LIST_ICONS, 18, 18);
    bar_.Reset(ui::LoadSkinBitmap(IDB_UPLOAD_BAR));
    for (int column = 0; column < kColumnCount; ++column) {
        InsertColumn(column, Text(kColumnTexts[column]), kColumnWidth);
    }
    UseHeader(header_);
    return true;
}

// ---- Rows ----

int CDownList::RowOfBook(int32_t bookId) const {
    // Searches the item data, not the text, so two books with the same title stay apart. Callers
    // take a negative row as "not on the list".
    return FindRow<int32_t>([bookId](int32_t id) { return id == bookId; });
}

// Gives 0 for a row without data, so a caller that must tell this from a book with id 0 has to
// check further, as ToggleSelected does.
int32_t CDownList::BookOfRow(int row) const {
    const int32_t* id = RowData<int32_t>(row);
    return id != nullptr ? *id : 0;
}

int32_t CDownList::SelectedBookId() const {
    return BookOfRow(
        static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
}

// Appends the row at the end with the book id as its item data. The progress column gets no text,
// because DrawCells paints its bar from the record.
int CDownList::AddRow(const ShelfRecord& record) {
    const int row = InsertRow(RowCount(), record.Title(), kWaitingIcon, record.BookId());
    if (row >= 0) {
        const std::wstring path = BookFilePath(*services_.context, record.BookId());
        SetCell(row, kFile, FileNameOfPath(path, L'\\', false));
        SetCell(row, kAuthor, record.Author());
        SetCell(row, kPath, path);
    }
    return row;
}

bool CDownList::QueueDownload(int32_t bookId) {
    const ShelfRecordPtr record = records_->Find(bookId);
    if (!record) {
        return false;
    }
    if (HasBook(bookId)) {
        const int32_t state = record->DownloadState();
        // The last test also catches a paused or failed book whose worker has not ended yet: it
        // gets the message too, and nothing is queued.
        if (state == kDownloaded || state == kDownloading || RunningTransfer(bookId) != nullptr) {
            services_.context->Tell(MessageOwner::MainWindow, Text(TextId::AlreadyOnDownloadList),
                                    kIconWarning, kBeepInformation);
            return false;
        }
        // On the list but not running (paused, failed, or cut): asked for again, it resumes.
        SelectBook(bookId);
        ToggleDownload(bookId);
        return true;
    }
    const int row = AddRow(*record);
    if (row < 0) {
        return false;
    }
    const std::wstring now = FormatNow(L"%Y-%m-%d %H:%M:%S");
    const int state = kDownloading;
    if (services_.document != nullptr) {
        services_.document->SetDownloadEntry(bookId, &now, &state, nullptr);
    }
    record->SetCreated(now);
    record->SetReceivedBytes(0);
    // The document is told "downloading", but the record must say paused here: the toggle takes a
    // downloading record as one to pause, so the first run would stop the download and not start
    // it.
    record->SetDownloadState(kPaused);
    SelectBook(bookId);
    ToggleDownload(bookId);
    return true;
}

// Moves selection, focus and hot row together. The list allows a single selection, so the row
// selected before loses it. A book without a row changes nothing.
void CDownList::SelectBook(int32_t bookId) {
    const int row = RowOfBook(bookId);
    if (row < 0) {
        return;
    }
    LVITEMW item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SetHotRow(row);
}

bool CDownList::RestorePartial(int32_t bookId) {
    const ShelfRecordPtr record = records_->Find(bookId);
    if (!record || HasBook(bookId) || !FileExists(PartialFilePath(*services_.context, bookId))) {
        return false;
    }
    const int row = AddRow(*record);
    if (row < 0) {
        return false;
    }
    const int state = kPaused;
    record->SetDownloadState(state);
    // What is kept shows: its size, and its share of the book when the last run said how large
    // the book is.
    const uint64_t kept =
        std::min<uint64_t>(FileLength(PartialFilePath(*services_.context, bookId)), INT32_MAX);
    // -1 stands for an unknown size, here because there is no document to ask.
    const int64_t total =
        services_.document != nullptr ? services_.document->GetDownloadTotal(bookId) : -1;
    // The kept length was capped at INT32_MAX above, so this cast cannot turn a very large file
    // into a negative count.
    record->SetReceivedBytes(static_cast<int32_t>(kept));
    // An announced size counts only if it is no smaller than what is already kept and fits the
    // record's 32 bits. With 3000 bytes kept, 10000 is taken over; 2000 or -1 makes the total -1,
    // and the size column then shows the 3000 kept bytes.
    record->SetTotalBytes(total >= static_cast<int64_t>(kept) && total <= INT32_MAX
                              ? static_cast<int32_t>(total)
                              : -1);
    SetCell(row, kSize,
            FormatByteSize(record->TotalBytes() >= 0 ? static_cast<uint64_t>(record->TotalBytes())
                                                     : kept));
    if (services_.document != nullptr) {
        services_.document->SetDownloadEntry(bookId, nullptr, &state, nullptr);
    }
    view_->ShowStateText(bookId, Number(TextId::StatePaused));
    return true;
}

// ---- The toggle workers ----

CDownList::Transfer* CDownList::RunningTransfer(int32_t bookId) {
    // A finished transfer can still be in the vector until it is reaped, so the id alone is not
    // enough: the worker must be alive as well.
    for (auto& transfer : transfers_) {
        if (transfer->bookId == bookId && transfer->worker.Running()) {
            return transfer.get();
        }
    }
    return nullptr;
}

void CDownList::ReapTransfers() {
    if (waiting_ > 0) {
        return;  // a wait holds the workers' handles
    }
    // A transfer marked to start again stays even when its worker has ended, because WorkerEnded
    // still has to read the mark. Dropping it here would lose the start the user asked for.
    std::erase_if(transfers_, [](const std::unique_ptr<Transfer>& transfer) {
        return !transfer->worker.Running() && !transfer->startAgain;
    });
}

// With a live worker the record's state decides: downloading is paused on this thread, downloaded
// is left alone, and any other state is marked for a new run. Two workers for one book would write
// the same partial file, so a new one starts only when none is alive.
void CDownList::ToggleDownload(int32_t bookId) {
    ReapTransfers();
    const ShelfRecordPtr record = records_->Find(bookId);
    if (!record) {
        return;
    }
    if (Transfer* running = RunningTransfer(bookId)) {
        const int32_t state = record->DownloadState();
        if (state == kDownloading) {
            // The pause: made here at once; the running transfer sees it at its next report.
            ::ToggleDownload(*services_.context, *records_, bookId, services_.document, *this);
        } else if (state != kDownloaded) {
            // Its worker is still finishing the last run (paused, failed or cut): the new run
            // follows it.
            running->startAgain = true;
        }
        return;
    }
    StartWorker(bookId);
}

void CDownList::ToggleSelected() {
    const int32_t bookId = SelectedBookId();
    // An id of 0 means either no selection or a book whose id is 0, so it goes on only when some
    // row really holds book 0.
    if (bookId != 0 || RowOfBook(0) >= 0) {
        ToggleDownload(bookId);
    }
}

// Everything the worker needs is captured here, since it runs on another thread. The document, the
// records and this list are captured as bare pointers; they stay usable because WM_DESTROY waits
// for the workers before the list goes.
void CDownList::StartWorker(int32_t bookId) {
    auto transfer = std::make_unique<Transfer>();
    transfer->bookId = bookId;
    const HWND list = Hwnd();
    const HWND main = owner_->MainWindow();
    // A copy, so the worker can put its own stop and messages into the context without changing
    // the one the window thread uses.
    const ServiceContext context = *services_.context;
    ShelfDocument* document = services_.document;
    const ShelfRecordList* records = records_;
    DownloadView* target = this;
    const bool started = transfer->worker.Start(
        [list, main, context, document, records, target, bookId](const tomelo::StopToken& stop) {
            // The worker's reports and messages reach the window thread; none waits on it once
            // the list asks the worker to stop.
            DownloadViewOnWindow view(list, *target, stop);
            // The finish's bookmark and note requests end on the stop as the transfer does.
            ServiceContext local = WithStop(context, stop);
            // Declared outside the block below because local.messages points to it until the
            // toggle returns.
            std::unique_ptr<MessagesOnWindow> messages;
            if (context.messages != nullptr) {
                messages = std::make_unique<MessagesOnWindow>(main != nullptr ? main : list,
                                                              *context.messages, stop);
                local.messages = messages.get();
            }
            ::ToggleDownload(local, *records, bookId, document, view, stop);
            // The closure carries the window handle and not this object: the list is looked up
            // again when the message arrives, and nothing happens if it is gone by then. The
            // worker is still alive when it posts this, which is why WorkerEnded waits for it.
            tomelo::PostToUi(list, [list, bookId] {
                if (auto* self = dynamic_cast<CDownList*>(tomelo::Window::FromHandle(list))) {
                    self->WorkerEnded(bookId);
                }
            });
            return 0u;
        });
    if (started) {
        // A worker that failed to start is not kept and goes with the local pointer. Setting the
        // timer again under the same id replaces the running one, so there is never a second.
        transfers_.push_back(std::move(transfer));
        ::SetTimer(Hwnd(), kStallTimer, kStallCheck, nullptr);
    }
}

void CDownList::ShowStalls() {
    // A transfer that has brought nothing for a while shows so, in place of its last speed.
    const DWORD now = ::GetTickCount();
    bool running = false;
    for (int row = 0; row < RowCount(); ++row) {
        const int32_t bookId = BookOfRow(row);
        const ShelfRecordPtr record = records_->Find(bookId);
        // Both are needed: a paused book whose worker is still finishing is not stalled, and
        // neither is a record marked downloading without a live worker.
        if (!record || record->DownloadState() != kDownloading || !RunningTransfer(bookId)) {
            continue;
        }
        running = true;
        if (now - record->LastProgressTime() >= kStallAfter) {
            SetCell(row, kSpeed, Text(TextId::DownloadStalled));
            SetCell(row, kRemaining, L"");
        }
    }
    // A finished transfer that has not been reaped keeps the timer going. StartWorker sets the
    // timer again for the next download.
    if (!running && transfers_.empty()) {
        ::KillTimer(Hwnd(), kStallTimer);
    }
}

// Runs on the window thread after a worker's last post. The new run is started only after the
// loop, since starting it adds to the vector being walked, and after the reaping, so that the old
// transfer is gone and the toggle finds no live worker.
void CDownList::WorkerEnded(int32_t bookId) {
    bool again = false;
    for (auto& transfer : transfers_) {
        // The wait covers the short time between the worker's post and the end of its thread. The
        // mark is read only once the thread has ended.
        if (transfer->bookId == bookId && transfer->worker.Wait(5000) && transfer->startAgain) {
            transfer->startAgain = false;
            again = true;
        }
    }
    ReapTransfers();
    if (again) {
        ToggleDownload(bookId);
    }
    InvalidateBook(bookId);
}

// ---- Commands ----

void CDownList::RemoveDownloaded() {
    // Goes from the bottom up because deleting a row moves the later ones up. Going down with rows
    // 1 and 2 downloaded, deleting row 1 would make the old row 2 the new row 1, and the loop
    // would step over it.
    for (int row = RowCount() - 1; row >= 0; --row) {
        const int32_t bookId = BookOfRow(row);
        const ShelfRecordPtr record = records_->Find(bookId);
        int state = -1;
        if (record) {
            state = record->DownloadState();
        } else if (services_.document != nullptr) {
            // A book that has left the shelf has no record any more, so the stored entry tells its
            // state.
            services_.document->GetDownloadEntry(bookId, nullptr, &state, nullptr);
        }
        if (state == kDownloaded && !RunningTransfer(bookId)) {
            DeleteRow(row);
        }
    }
}

// Works in a fixed order: confirm, end the transfer, delete the files, and only then change the
// row, the record, the document and the shelf view. Each early return therefore leaves the book on
// the list.
bool CDownList::DeleteDownload(int32_t bookId) {
    const int row = RowOfBook(bookId);
    if (row < 0 ||
        !services_.context->Confirm(MessageOwner::MainWindow, Text(TextId::ConfirmDeleteDownload),
                                    kIconQuestion)) {
        return false;
    }
    // A running download must end before its files go: deleted under it, its transfer would
    // write a new partial file of only the bytes after the resume point and rename it to the
    // book file, a book without its head.
    if (Transfer* running = RunningTransfer(bookId)) {
        // WorkerEnded can run inside the message loop below; with the mark still set it would
        // start the download again while its files are being deleted.
        running->startAgain = false;
        running->worker.RequestStop();
        ++waiting_;  // the transfer stays while this waits (the messages run meanwhile)
        const DWORD start = ::GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00001400 it gives 0x1500, 5376 ms, still under the limit of 60000.
        while (running->worker.Running() && ::GetTickCount() - start < kStopWait) {
            HANDLE handle = running->worker.Handle();
            ::MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT);
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        --waiting_;
        // The pointer is still good here, as no message has run since the count was lowered. After
        // a time-out the stop request stands, but no file has been touched.
        if (running->worker.Running()) {
            services_.context->Tell(MessageOwner::MainWindow, Text(TextId::DownloadStillRunning),
                                    kIconWarning, kBeepInformation);
            return false;
        }
    }
    const DownloadPaths paths = PathsOfBook(*services_.context, bookId);
    ::DeleteFileW(paths.partial.c_str());
    // Deleting also fails when there is no book file, which is normal for an unfinished download.
    // Only a file that still exists afterwards counts as in use.
    if (!::DeleteFileW(paths.book.c_str()) && FileExists(paths.book)) {
        // Held open (the reading view has it): the book stays downloaded and on the list.
        services_.context->Tell(MessageOwner::MainWindow, Text(TextId::BookFileInUse), kIconWarning,
                                kBeepInformation);
        ReapTransfers();
        return false;
    }
    // Looked up again, because the messages handled during the wait may have added or removed
    // rows.
    const int current = RowOfBook(bookId);
    if (current >= 0) {
        DeleteRow(current);
    }
    if (const ShelfRecordPtr record = records_->Find(bookId)) {
        record->SetDownloadState(kNotDownloaded);
        record->SetTotalBytes(-1);
        record->SetReceivedBytes(0);
        record->SetCover(nullptr);
    }
    const int state = kNotDownloaded;
    if (services_.document != nullptr) {
        services_.document->SetDownloadEntry(bookId, nullptr, &state, nullptr);
    }
    view_->ShowStateText(bookId, Number(TextId::StateNotDownloaded));
    ReapTransfers();
    return true;
}

void CDownList::PauseAll() {
    for (int row = 0; row < RowCount(); ++row) {
        const int32_t bookId = BookOfRow(row);
        const ShelfRecordPtr record = records_->Find(bookId);
        if (record && record->DownloadState() == kDownloading) {
            ToggleDownload(bookId);
        }
    }
    // Otherwise WorkerEnded would start a marked download again right after the pause.
    for (auto& transfer : transfers_) {
        transfer->startAgain = false;
    }
}

bool CDownList::AnyRunning() const {
    // A paused book can still have a worker that is finishing, so the workers are asked before the
    // record states.
    for (const auto& transfer : transfers_) {
        if (transfer->worker.Running()) {
            return true;
        }
    }
    for (int row = 0; row < RowCount(); ++row) {
        const ShelfRecordPtr record = records_->Find(BookOfRow(row));
        if (record && record->DownloadState() == kDownloading) {
            return true;
        }
    }
    return false;
}

bool CDownList::WaitForWorkers(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    ++waiting_;  // the transfers stay while this waits on their handles
    // Lowers the count on each way out of the loop, so a return cannot leave the reaping blocked
    // for good.
    struct Leave {
        int& waiting;
        ~Leave() { --waiting; }
    } leave{waiting_};
    // The handles are collected anew in each round, because the messages dispatched at its end may
    // end, drop or start transfers.
    for (;;) {
        std::vector<HANDLE> running;
        for (const auto& transfer : transfers_) {
            // The platform call takes at most 63 handles, one fewer than MAXIMUM_WAIT_OBJECTS.
            // Further workers get their turn in later rounds as the first ones end.
            if (transfer->worker.Running() && running.size() < MAXIMUM_WAIT_OBJECTS - 1) {
                running.push_back(transfer->worker.Handle());
            }
        }
        if (running.empty()) {
            return true;
        }
        const DWORD elapsed = ::GetTickCount() - start;
        // Checked before the subtraction below, which would otherwise wrap to a huge wait. With
        // 250 ms allowed and 180 gone, the next wait is 70 ms and not 100. A limit of 0 answers at
        // once, without dispatching messages.
        if (elapsed >= milliseconds) {
            return false;
        }
        ::MsgWaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE,
                                    std::min<DWORD>(100, milliseconds - elapsed), QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// ---- DownloadView ----

void CDownList::ShowState(int32_t bookId, TextId state) {
    // The row's icon is chosen from the record when it is painted, so a repaint is all the list
    // itself needs.
    view_->ShowStateText(bookId, Number(state));
    InvalidateBook(bookId);
}

// A report can arrive after its row was removed; it is then dropped. The same holds for the speed
// and the remaining time.
void CDownList::ShowTotal(int32_t bookId, const std::wstring& text) {
    const int row = RowOfBook(bookId);
    if (row >= 0) SetCell(row, kSize, text);
}

void CDownList::ShowSpeed(int32_t bookId, const std::wstring& text) {
    const int row = RowOfBook(bookId);
    if (row >= 0) SetCell(row, kSpeed, text);
}

void CDownList::ShowRemaining(int32_t bookId, const std::wstring& text) {
    const int row = RowOfBook(bookId);
    if (row >= 0) SetCell(row, kRemaining, text);
}

void CDownList::Redraw(int32_t bookId) {
    view_->RedrawBook(bookId);
    InvalidateBook(bookId);
}

bool CDownList::HasShelfRow(int32_t bookId) {
    // A book filtered out of the shelf view still finishes; only a book that left the shelf
    // (no record) does not.
    return records_->Find(bookId) != nullptr;
}

void CDownList::InvalidateBook(int32_t bookId) {
    const int row = RowOfBook(bookId);
    if (row >= 0) {
        RECT rect = RowRect(row);
        ::InvalidateRect(Hwnd(), &rect, FALSE);
    }
}

// ---- Drawing ----

int CDownList::StateIcon(int32_t state) {
    // Paused and not downloaded share the waiting icon through the default case.
    switch (state) {
        case kDownloaded:
            return 20;
        case kDownloading:
            return 17;
        case kFailed:
            return 19;
        default:
            return kWaitingIcon;
    }
}

void CDownList::DrawRowBackgrounds(HDC dc) {
    FillStripedRows(dc, palette::kDarkListBack, palette::kDarkListOddRow);
}

// A hot row of -1, or one past the last row, paints nothing.
void CDownList::FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row) {
    if (row >= 0 && row < RowCount()) {
        ui::FillSolid(dc, rect, colour);
    }
}

// The transparent mode lets the stripes and the selection colour painted earlier show behind the
// text.
void CDownList::CellAttributes(HDC dc, int, int, int) {
    ::SetTextColor(dc, palette::kWhite);
    ::SetBkMode(dc, TRANSPARENT);
}

void CDownList::DrawRowImage(HDC dc, int row, const RECT& rowRect) {
    if (!HasImageStrip() || ColumnWidth(kTitle) < 16) {
        return;
    }
    // A book without a record is drawn as paused.
    const ShelfRecordPtr record = records_->Find(BookOfRow(row));
    const int icon = StateIcon(record ? record->DownloadState() : kPaused);
    // Centres the icon in the row: a row 30 pixels high with an image of 18 puts it 6 below the
    // top.
    const int y = rowRect.top + (rowRect.bottom - rowRect.top - imageHeight_) / 2;
    ImageList_Draw(images_, icon, dc, ColumnLeft(kTitle) + 1, y, ILD_TRANSPARENT);
}

// The base class draws the texts first, then the bars go over the progress column. Only visible
// rows are visited, and the minimum keeps a short list from running past its last row.
void CDownList::DrawCells(HDC dc) {
    CIListCtrl::DrawCells(dc);
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    const int left = ColumnLeft(kProgress);
    const int right = left + ColumnWidth(kProgress);
    for (int row = first; row < last; ++row) {
        const RECT rowRect = RowRect(row);
        DrawProgress(dc, RECT{left, rowRect.top, right, rowRect.bottom}, BookOfRow(row));
    }
}

void CDownList::DrawProgress(HDC dc, const RECT& cell, int32_t bookId) {
    const ShelfRecordPtr record = records_->Find(bookId);
    ui::DrawListProgressBar(dc, cell, bar_.Get(), record ? record->ReceivedBytes() : 0,
                            record ? record->TotalBytes() : 0);
}

// ---- Messages ----

bool CDownList::HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    // Returning true with the result set ends the handling here; other notifications go on to the
    // base class. Both clicks act on the selected row, not on the point clicked.
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->code == NM_DBLCLK) {
            ToggleSelected();
            result = 0;
            return true;
        }
        if (header->code == NM_RCLICK) {
            POINT screen{};
            ::GetCursorPos(&screen);
            owner_->ShowDownloadMenu(SelectedBookId(), screen);
            result = 0;
            return true;
        }
    }
    return CIListCtrl::HandleReflected(message, wparam, lparam, result);
}

LRESULT CDownList::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // Other timers belong to the list view control and must reach the base class.
    if (message == WM_TIMER && wparam == kStallTimer) {
        ShowStalls();
        return 0;
    }
    if (message == WM_DESTROY) {
        ::KillTimer(Hwnd(), kStallTimer);
        // The downloads pause and are awaited while the window and this object are whole.
        for (auto& transfer : transfers_) {
            // Marks and stops are set for all transfers before the first wait, so no download
            // starts again and all wind down at the same time.
            transfer->startAgain = false;
            transfer->worker.RequestStop();
        }
        for (auto& transfer : transfers_) {
            // This wait has no time limit. It can end because a worker asked to stop no longer
            // waits for the window thread, which is blocked here.
            transfer->worker.Wait();
        }
        transfers_.clear();
    }
    return CIListCtrl::HandleMessage(message, wparam, lparam);
}

}  // namespace shelf
