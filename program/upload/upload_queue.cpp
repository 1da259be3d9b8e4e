// CUplList: the upload queue, its rows, commands, drawing and the worker that uploads the head.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

#include "base/ui_thread.h"
#include "ids.h"
#include "service/client.h"
#include "shell/helpers.h"
#include "ui/toolkit.h"
#include "upload/book_info.h"
#include "upload/upload_lists.h"

namespace {

constexpr int kQueueMenu = 9;
constexpr int kUploadOk = 200;
// Column 0 of the queue: the state icon, the file icon, then the name.
constexpr int kNameLeft = 40;
constexpr int kIconsReserve = 33;

// Indexed by CUplList::Column; the order must follow that enum.
constexpr TextId kColumns[CUplList::kColumnCount] = {
    TextId::QueueName,    TextId::QueueSize,     TextId::QueueProgress, TextId::QueueSpeed,
    TextId::QueueElapsed, TextId::QueueTimeLeft, TextId::QueueAdded};

// The returned object owns the icon handle. On failure it is empty, and DrawIcons then leaves the
// place blank.
tomelo::UniqueIcon SmallFileIcon(const std::wstring& path) {
    SHFILEINFOW info{};
    if (!ShellFileIcon(path, info, false)) {
        return tomelo::UniqueIcon();
    }
    return tomelo::UniqueIcon(info.hIcon);
}

}  // namespace

// What OnProgress needs on the worker thread. It lives on Transfer's stack for the length of one
// upload and carries its own ticks, so the callback need not read the UploadItem, which belongs to
// the window thread.
struct CUplList::ProgressContext {
    CUplList* list = nullptr;
    uint64_t serial = 0;
    uint32_t start = 0;
    uint32_t lastReport = 0;
    tomelo::StopToken stop;
};

CUplList::CUplList() = default;

CUplList::~CUplList() {
    // The worker reports to this object: it ends while the object is whole.
    worker_.StopAndWait();
}

bool CUplList::Create(HWND parent, UINT id, const RECT& rect, const UploadServices& services,
                      CUpMsgList& finished) {
    finished_ = &finished;
    if (!CreateBase(parent, id, rect, services)) {
        return false;
    }
    ::DragAcceptFiles(Hwnd(), TRUE);
    bar_.Reset(ui::LoadSkinBitmap(IDB_UPLOAD_BAR));
    for (int column = 0; column < kColumnCount; ++column) {
        InsertColumn(column, Text(Number(kColumns[column])), kColumnWidth);
    }
    return true;
}

std::unique_ptr<CIListCtrl::RowRecord> CUplList::NewRowData(int) {
    auto row = std::make_unique<Row>();
    // Serials count up from 1 and are not reused, while row indexes shift as rows are deleted. The
    // worker therefore names its row by serial, and 0, its starting value in RunWorker, matches no
    // row.
    row->serial = nextSerial_++;
    return row;
}

// ---- Rows ----

UploadItem* CUplList::Item(int row) const {
    auto* record = dynamic_cast<Row*>(Record(row));
    return record != nullptr ? &record->item : nullptr;
}

int CUplList::RowOfSerial(uint64_t serial) const {
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        const auto* record = dynamic_cast<const Row*>(Record(row));
        if (record != nullptr && record->serial == serial) {
            return row;
        }
    }
    // Callers pass this on to Item and stop at its null, so a late report for a deleted row
    // changes nothing.
    return -1;
}

bool CUplList::AddFile(const std::wstring& path) {
    UploadItem details;
    // The top-level window, not the list's direct parent, becomes the dialog's owner.
    HWND top = ::GetAncestor(Hwnd(), GA_ROOT);
    ::SetForegroundWindow(top);
    const bool confirmed =
        editor_ ? editor_(top, path, details) : RunBookInfo(top, services_, path, details);
    if (!confirmed) {
        return false;
    }
    return AddConfirmed(details) >= 0;
}

int CUplList::AddConfirmed(const UploadItem& details) {
    const int row = InsertRow(RowCount(), details.name);
    UploadItem* item = Item(row);
    if (item == nullptr) {
        return -1;
    }
    item->CopyDetailsFrom(details);
    // On disk before anything can show the row (the shell's icon look-up may take messages).
    Changed();
    SetCell(row, kSize, FormatByteSize(FileLength(item->path)));
    SetCell(row, kTime, item->time);
    item->icon = SmallFileIcon(item->path);
    // A drop or the modal dialog may have left a resize drag of the frame open.
    ::SendMessageW(::GetParent(Hwnd()), WM_COMMAND, ids::cmd::UploadRowAdded, 0);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return row;
}

int CUplList::AddStored(const UploadRecord& record) {
    const int row = InsertRow(RowCount(), record.name);
    UploadItem* item = Item(row);
    if (item == nullptr) {
        return -1;
    }
    item->name = record.name;
    item->path = record.path;
    item->categoryQuery = record.cate;
    item->categoryText = record.category;
    item->tags = record.keyword;
    item->introduction = record.intro;
    item->author = record.author;
    item->authorIntroduction = record.authorIntro;
    item->publisher = record.press;
    item->time = record.time;
    item->shared = record.share ? 1 : 0;
    item->tempName = record.tempName;
    item->icon = SmallFileIcon(record.path);
    SetCell(row, kSize, FormatByteSize(FileLength(record.path)));
    SetCell(row, kTime, record.time);
    return row;
}

std::vector<UploadRecord> CUplList::Records() const {
    std::vector<UploadRecord> records;
    for (int row = 0; row < RowCount(); ++row) {
        const UploadItem* item = Item(row);
        if (item == nullptr) {
            continue;
        }
        UploadRecord record;
        record.name = item->name;
        record.size = Cell(row, kSize);
        record.cate = item->categoryQuery;
        record.category = item->categoryText;
        record.share = item->shared == 1;
        record.keyword = item->tags;
        record.intro = item->introduction;
        record.author = item->author;
        record.authorIntro = item->authorIntroduction;
        record.press = item->publisher;
        record.time = item->time;
        record.path = item->path;
        record.tempName = item->tempName;
        records.push_back(std::move(record));
    }
    return records;
}

void CUplList::DropFiles(const std::vector<std::wstring>& paths) {
    if (paths.empty()) {
        return;
    }
    const std::wstring& path = paths.front();  // the others of the same drop are left
    if (!IsAcceptedUploadFile(path)) {
        services_.Tell(Hwnd(), Text(Number(TextId::UploadTypeRefused)), IDI_MSG_WARNING,
                       MB_ICONINFORMATION);
        return;
    }
    AddFile(path);
}

// ---- Commands ----

void CUplList::Start() {
    // Set before the worker is looked at: if a stop is followed by a start before the worker next
    // reads the flag, the transfer goes on without a break.
    SetUploadRunFlag(1);
    if (worker_.Running()) {
        // One worker works on the queue: the running one goes on; should it be ending already,
        // a new one follows it.
        startAgain_ = true;
        return;
    }
    StartWorker();
}

void CUplList::Stop() {
    // Returns at once without waiting. The worker notices the flag at its next progress report or
    // check and puts the row back to Waiting itself.
    SetUploadRunFlag(0);
    // Also withdraws a follow-up worker that an earlier start asked for.
    startAgain_ = false;
}

bool CUplList::Retry(int row) {
    UploadItem* item = Item(row);
    if (item == nullptr || item->state != UploadState::Failed) {
        return false;
    }
    // BeginHead takes only Waiting rows, so this is what makes the row eligible again. Progress
    // returns to a new item's values, 0 of 100, and the cells of the failed try are emptied.
    item->state = UploadState::Waiting;
    item->done = 0;
    item->total = 100;
    for (int column : {kSpeed, kElapsed, kRemaining}) {
        SetCell(row, column, L"");
    }
    RECT rect = RowRect(row);
    ::InvalidateRect(Hwnd(), &rect, FALSE);
    return true;
}

bool CUplList::DeleteSelected() {
    if (!services_.Confirm(Hwnd(), Text(Number(TextId::ConfirmDeleteUpload)), IDI_MSG_QUESTION)) {
        return false;
    }
    const int row = SelectedRow();
    const UploadItem* item = Item(row);
    if (item == nullptr) {
        return false;
    }
    if (item->state == UploadState::Uploading) {
        services_.Tell(::GetParent(Hwnd()), Text(Number(TextId::DeleteWhileUploading)),
                       IDI_MSG_WARNING, MB_ICONERROR);
        return false;
    }
    DeleteRow(row);
    Changed();
    return true;
}

void CUplList::ClearAsked() {
    if (RowCount() == 0 ||
        !services_.Confirm(Hwnd(), Text(Number(TextId::ConfirmClearQueue)), IDI_MSG_QUESTION)) {
        return;
    }
    Clear();
}

bool CUplList::Clear() {
    for (int row = 0; row < RowCount(); ++row) {
        const UploadItem* item = Item(row);
        if (item != nullptr && item->state == UploadState::Uploading) {
            services_.Tell(::GetParent(Hwnd()), Text(Number(TextId::ClearWhileUploading)),
                           IDI_MSG_INFORMATION, MB_ICONINFORMATION);
            return false;
        }
    }
    DeleteAll();
    Changed();
    return true;
}

// Messages must be dispatched during the wait: the worker hands its work to this thread, and a
// plain wait would hold up both until the time ran out. A time of 0 just tests whether the worker
// still runs.
bool CUplList::WaitForWorker(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    while (worker_.Running()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= milliseconds) {
            return false;
        }
        // The wait ends when the thread ends, when a message arrives, or after at most 50 ms; with
        // 980 of 1000 ms gone it is cut to 20.
        HANDLE handle = worker_.Handle();
        ::MsgWaitForMultipleObjects(1, &handle, FALSE, std::min<DWORD>(50, milliseconds - elapsed),
                                    QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

// ---- The worker ----

void CUplList::StartWorker() {
    startAgain_ = false;
    // A worker object that has run before must be reset before it can start again.
    if (worker_.Started() && !worker_.Reset()) {
        return;
    }
    // Address and cookie are copied here on the window thread, so the worker does not touch the
    // context or the session. Without them the strings stay empty.
    Setup setup;
    if (services_.context != nullptr) {
        setup.baseAddress = services_.context->baseAddress;
        if (services_.context->session != nullptr) {
            setup.cookie = services_.context->session->SessionCookie();
        }
    }
    // The number is captured by value and counted only if the start succeeds; WorkerEnded compares
    // it to tell an old notice from a current one.
    const int started = workersStarted_ + 1;
    if (worker_.Start([this, setup, started](const tomelo::StopToken& stop) {
            return RunWorker(setup, started, stop);
        })) {
        // This is set in time even for a worker that ends at once, because its notice runs on this
        // same thread, after this function has returned.
        workersStarted_ = started;
    }
}

void CUplList::WorkerEnded(int started) {
    // A start after the worker's end but before this notice began a new worker: the notice is
    // then an old one, and waiting here would wait for the new worker, which may itself be
    // waiting for this thread.
    if (started != workersStarted_) {
        return;
    }
    // Short, because posting the notice was the worker's last act.
    worker_.Wait();
    // StartWorker clears startAgain_, so several starts during one run lead to a single follow-up
    // worker.
    if (startAgain_ && UploadRunFlag() != 0) {
        StartWorker();
    }
}

unsigned CUplList::RunWorker(const Setup& setup, int started, const tomelo::StopToken& stop) {
    const HWND list = Hwnd();
    const TransferSteps steps = steps_;
    uint64_t inFlight = 0;
    bool failed = false;
    try {
        RunPasses(setup, steps, stop, inFlight);
    } catch (...) {
        failed = true;  // said to the window thread below, with the row it was uploading
    }
    // The end notice is the worker's last act, whichever way the passes ended.
    tomelo::PostToUi(list, [this, started, failed, inFlight] {
        if (failed) {
            TransferFailed(inFlight);
        }
        WorkerEnded(started);
    });
    return 0;
}

void CUplList::RunPasses(const Setup& setup, const TransferSteps& steps,
                         const tomelo::StopToken& stop, uint64_t& inFlight) {
    const HWND list = Hwnd();
    int passes = 0;
    tomelo::SendToUi(
        list, [&] { passes = RowCount(); }, stop);
    for (int pass = 0; pass < passes; ++pass) {
        if (UploadRunFlag() == 0 || stop.StopRequested()) {
            break;
        }
        HeadStep step = HeadStep::End;
        UploadItem job;
        uint64_t serial = 0;
        uint32_t start = 0;
        if (!tomelo::SendToUi(
                list, [&] { step = BeginHead(job, serial, start); }, stop) ||
            step == HeadStep::End) {
            break;
        }
        if (step == HeadStep::Skip) {
            continue;  // the head is not waiting: passed over
        }
        if (step == HeadStep::Missing) {
            // Said once: the head stays Waiting in front of the others, and the worker ends.
            tomelo::SendToUi(
                list,
                [&] {
                    services_.Tell(list, Text(Number(TextId::UploadFileMissing)) + job.path,
                                   IDI_MSG_WARNING, MB_ICONINFORMATION);
                },
                stop);
            break;
        }
        inFlight = serial;
        const bool goOn = Transfer(setup, steps, job, serial, start, stop);
        inFlight = 0;
        if (!goOn) {
            break;
        }
    }
}

void CUplList::TransferFailed(uint64_t serial) {
    const UploadItem* item = Item(RowOfSerial(serial));
    if (item != nullptr && item->state == UploadState::Uploading) {
        SetState(serial, UploadState::Failed);
    }
}

CUplList::HeadStep CUplList::BeginHead(UploadItem& job, uint64_t& serial, uint32_t& start) {
    auto* head = dynamic_cast<Row*>(Record(0));
    if (head == nullptr) {
        return HeadStep::End;
    }
    UploadItem& item = head->item;
    if (item.state != UploadState::Waiting) {
        return HeadStep::Skip;
    }
    job.CopyDetailsFrom(item);
    job.tempName = item.tempName;
    // With a kept name the service has the file: only the publication is sent.
    if (item.tempName.empty() && !FileExists(item.path)) {
        return HeadStep::Missing;
    }
    start = ::GetTickCount();
    item.startTime = start;
    item.lastReport = start;
    item.state = UploadState::Uploading;
    serial = head->serial;
    InvalidateSerial(serial);
    return HeadStep::Go;
}

bool CUplList::Transfer(const Setup& setup, const TransferSteps& steps, const UploadItem& job,
                        uint64_t serial, uint32_t start, const tomelo::StopToken& stop) {
    const HWND list = Hwnd();
    std::wstring tempName = job.tempName;
    if (tempName.empty()) {
        ProgressContext progress;
        progress.list = this;
        progress.serial = serial;
        progress.start = start;
        progress.lastReport = start;
        progress.stop = stop;
        const int status = steps.sendFile(setup.baseAddress, job.path, &CUplList::OnProgress,
                                          &progress, stop, tempName);
        if (stop.StopRequested()) {
            return false;
        }
        if (UploadRunFlag() == 0) {
            tomelo::SendToUi(
                list, [&] { SetState(serial, UploadState::Waiting, true); }, stop);
            return false;
        }
        if (status != kUploadOk) {
            tomelo::SendToUi(
                list, [&] { SetState(serial, UploadState::Failed); }, stop);
            return true;  // the remaining passes meet the failed head and pass it over
        }
        // Kept, and the shelf document written, before the publication leaves: should its
        // reply be lost or the program end before the reply is handled, the next try sends the
        // publication again under this name, and the file is not sent a second time.
        bool kept = false;
        if (!tomelo::SendToUi(
                list, [&] { kept = SetTempName(serial, tempName); }, stop) ||
            !kept) {
            return false;
        }
    }
    const int published =
        steps.publish(setup.baseAddress, setup.cookie, PublicationForm(job, tempName), stop);
    if (stop.StopRequested()) {
        return false;  // the name stays kept: the next run's try tells whether it was published
    }
    tomelo::SendToUi(
        list,
        [&] {
            if (published == kPublishedStatus) {
                SetState(serial, UploadState::Done);
                MoveToFinished(serial);
                return;
            }
            // A 400 says the service does not know the name (or refused the form), and a name
            // this account published is answered as published: nothing went out under it, and
            // the next try sends the file again. Any other answer, or none, leaves open whether
            // it was published (a 403 comes before the name is looked at): the name stays, and
            // the next try asks the service again with it.
            if (published == kPublicationRefused) {
                SetTempName(serial, std::wstring());
            }
            // Kept in the queue with its details, as a failed first step is, so that it can be
            // tried again or deleted.
            SetState(serial, UploadState::Failed);
        },
        stop);
    return true;
}

// Called on the worker thread during the transfer; returning 0 ends the transfer and any other
// value lets it go on.
int32_t CUplList::OnProgress(const void*, int32_t done, int32_t total, int32_t piece, void* user) {
    auto* context = static_cast<ProgressContext*>(user);
    const uint32_t now = ::GetTickCount();
    const UploadProgress report =
        ComputeProgress(done, total, piece, now, context->start, context->lastReport);
    // Updated only after the calculation above, which needs the tick of the previous report.
    context->lastReport = now;
    // Read once, so the state shown in the row and the value returned to the transfer agree even
    // if a stop arrives between them.
    const int flag = UploadRunFlag();
    CUplList* list = context->list;
    tomelo::SendToUi(
        list->Hwnd(), [&] { list->ApplyProgress(context->serial, report, now, flag == 0); },
        context->stop);
    // Shutdown ends the transfer even while the run flag is still 1.
    if (context->stop.StopRequested()) {
        return 0;
    }
    return flag;
}

void CUplList::ApplyProgress(uint64_t serial, const UploadProgress& report, uint32_t now,
                             bool stopped) {
    const int row = RowOfSerial(serial);
    UploadItem* item = Item(row);
    if (item == nullptr) {
        return;
    }
    item->total = report.total;
    item->done = report.done;
    // Without a new speed the cell keeps its last text.
    if (report.hasSpeed) {
        SetCell(row, kSpeed, report.speed);
    }
    SetCell(row, kElapsed, report.elapsed);
    SetCell(row, kRemaining, report.remaining);
    item->lastReport = now;
    // Comes after the report's values are stored, so that the reset to 0 wins. The row is Waiting
    // from here on and may be deleted before the worker returns; its later SetState then finds no
    // row.
    if (stopped) {
        item->state = UploadState::Waiting;
        item->done = 0;
    }
    InvalidateSerial(serial);
}

void CUplList::SetState(uint64_t serial, UploadState state, bool emptyBar) {
    UploadItem* item = Item(RowOfSerial(serial));
    if (item == nullptr) {
        return;
    }
    item->state = state;
    // Used when a stopped upload returns to Waiting, since another try sends the file from the
    // beginning.
    if (emptyBar) {
        item->done = 0;
    }
    InvalidateSerial(serial);
}

bool CUplList::SetTempName(uint64_t serial, const std::wstring& tempName) {
    UploadItem* item = Item(RowOfSerial(serial));
    if (item == nullptr) {
        return false;
    }
    if (item->tempName != tempName) {
        item->tempName = tempName;
        Changed();
    }
    return true;
}

void CUplList::MoveToFinished(uint64_t serial) {
    const int row = RowOfSerial(serial);
    const UploadItem* item = Item(row);
    if (item == nullptr) {
        return;
    }
    if (finished_ != nullptr) {
        finished_->AppendFinished(*item, Cell(row, kSize));
        ::InvalidateRect(finished_->Hwnd(), nullptr, FALSE);
    }
    DeleteRow(row);
    Changed();
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CUplList::InvalidateSerial(uint64_t serial) {
    const int row = RowOfSerial(serial);
    if (row >= 0) {
        // Only this row's band is repainted, without erasing, as progress reports come often.
        RECT rect = RowRect(row);
        ::InvalidateRect(Hwnd(), &rect, FALSE);
    }
}

// ---- Menu and messages ----

std::vector<std::pair<int, UINT>> CUplList::MenuItems(UploadState state) {
    // Pause is offered only during a transfer, and the delete commands only outside one, in line
    // with what DeleteSelected and Clear refuse.
    switch (state) {
        case UploadState::Uploading:
            return {{1, upload_cmd::StartAll}, {2, upload_cmd::Pause}, {3, upload_cmd::StopAll}};
        case UploadState::Waiting:
        case UploadState::Failed:
            return {{0, upload_cmd::StartSelected},
                    {1, upload_cmd::StartAll},
                    {3, upload_cmd::StopAll},
                    {4, upload_cmd::DeleteRow},
                    {5, upload_cmd::ClearAsked}};
        default:
            return {};  // a finished row has no commands
    }
}

void CUplList::ShowMenu(int row, POINT screen) {
    if (const UploadItem* item = Item(row)) {
        // The items fit the state at opening. The worker may change it while the menu is open, so
        // the commands check the state again themselves.
        RunMenu(kQueueMenu, MenuItems(item->state), screen);
    }
}

bool CUplList::HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == NM_RCLICK) {
        const int row = RightClickedRow(lparam);
        if (row >= 0) {
            POINT screen{};
            ::GetCursorPos(&screen);
            ShowMenu(row, screen);
        }
        result = 0;
        return true;
    }
    return CIListCtrl::HandleReflected(message, wparam, lparam, result);
}

LRESULT CUplList::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DROPFILES: {
            auto drop = reinterpret_cast<HDROP>(wparam);
            std::vector<std::wstring> paths;
            // The index 0xFFFFFFFF asks for the number of dropped files instead of a name. Only
            // the first name is read, since DropFiles uses no other.
            const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            if (count > 0) {
                paths.push_back(DroppedFileName(drop));
            }
            ::DragFinish(drop);
            // Runs after the drop handle is released; the path is a copy, and the details dialog
            // may stay open for long.
            DropFiles(paths);
            return 0;
        }
        case WM_DESTROY:
            // The worker ends while the window and this object are whole.
            worker_.StopAndWait();
            // The base class still gets the message, after the worker has ended.
            break;
        default:
            break;
    }
    return CUploadListBase::HandleMessage(message, wparam, lparam);
}

// ---- Drawing ----

std::wstring CUplList::FittedCellText(const std::wstring& text, int column, int width,
                                      bool hasStrip) {
    // In a column 100 wide, a name is fitted to 67 pixels with the strip present and to 100
    // without it; the other columns use their full width.
    return FitNarrowText(text, column == kName && hasStrip ? width - kIconsReserve : width);
}

void CUplList::DrawCells(HDC dc) {
    ForEachCell(dc, [&](int row, int column, const RECT& cell) {
        const UploadItem* item = Item(row);
        // This column shows a bar drawn from the item's numbers and has no text, so it returns
        // before the text drawing.
        if (column == kProgress) {
            if (item != nullptr) {
                DrawProgress(dc, cell, *item);
            }
            return;
        }
        CellAttributes(dc, row, column, HotRow());
        DrawCellText(
            dc, cell, column == kName ? cell.left + kNameLeft : cell.left + 3,
            FittedCellText(Cell(row, column), column, cell.right - cell.left, HasImageStrip()),
            column == kSize);
        if (column == kName && item != nullptr) {
            DrawIcons(dc, RowRect(row), *item);
        }
    });
}

void CUplList::DrawIcons(HDC dc, const RECT& rowRect, const UploadItem& item) {
    const int width = ColumnWidth(kName);
    // Relative to the column's left edge, the 18-pixel state image covers -2 to 16 and the file
    // icon 14 to 30. The width tests of 16 and 30 therefore drop an icon that would reach into the
    // next column.
    const int x = ColumnLeft(kName) - 2;
    const int y = rowRect.top;
    if (width > 30 && item.icon) {
        ::DrawIconEx(dc, x + 16, y + 2, item.icon.Get(), 16, 16, 0, nullptr, DI_NORMAL);
    }
    if (width > 16 && images_ != nullptr) {
        ImageList_Draw(images_, UploadStateIcon(item.state), dc, x, y, ILD_TRANSPARENT);
    }
}

void CUplList::DrawProgress(HDC dc, const RECT& cell, const UploadItem& item) {
    // The bar reads done and total directly from the item, so changing them and invalidating the
    // row is enough to update it.
    ui::DrawListProgressBar(dc, cell, bar_.Get(), item.done, item.total);
}
