#include "upload/upload_pane.h"

#include "ids.h"

bool UploadPane::Create(HWND parent, const UploadServices& services) {
    services_ = services;
    const RECT nowhere{0, 0, 100, 100};
    if (!finished_.Create(parent, kFinishedUploadsId, nowhere, services) ||
        !queue_.Create(parent, kUploadQueueId, nowhere, services, finished_)) {
        return false;
    }
    auto handler = [this](UINT command) { HandleCommand(command); };
    queue_.SetCommandHandler(handler);
    finished_.SetCommandHandler(handler);
    auto changed = [this] { Save(); };
    queue_.SetChangeHandler(changed);
    finished_.SetChangeHandler(changed);
    Show(false);
    return true;
}

void UploadPane::Load(const std::vector<UploadRecord>& queued,
                      const std::vector<UploadRecord>& finished) {
    for (const UploadRecord& record : queued) {
        queue_.AddStored(record);
    }
    for (const UploadRecord& record : finished) {
        finished_.AppendStored(record);
    }
}

void UploadPane::LoadFrom(const ShelfDocument& document) {
    std::vector<UploadRecord> queued;
    std::vector<UploadRecord> finished;
    document.LoadUploads(queued, finished);
    Load(queued, finished);
}

HRESULT UploadPane::Save() {
    if (services_.document == nullptr) {
        return E_POINTER;
    }
    return services_.document->SaveShelf(QueueRecords(), FinishedRecords());
}

bool UploadPane::IsUploadCommand(UINT command) {
    return command == ids::cmd::StartUpload ||
           (command >= ids::cmd::StopUpload && command <= ids::cmd::UploadLast);
}

bool UploadPane::HandleCommand(UINT command) {
    switch (command) {
        case upload_cmd::StartSelected:
            // On a failed row: another try.
            queue_.Retry(queue_.SelectedRow());
            queue_.Start();
            return true;
        case ids::cmd::StartUpload:
        case upload_cmd::StartAll:
            queue_.Start();
            return true;
        case ids::cmd::StopUpload:
        case upload_cmd::Pause:
        case upload_cmd::StopAll:
            queue_.Stop();
            return true;
        case ids::cmd::ClearUploadQueue:
            queue_.Clear();
            return true;
        case ids::cmd::AddUploadDocument:
            AddByChooser();
            return true;
        case upload_cmd::DeleteRow:
            queue_.DeleteSelected();
            return true;
        case upload_cmd::ClearAsked:
            queue_.ClearAsked();
            return true;
        case upload_cmd::DeleteFinished:
            finished_.DeleteSelected();
            return true;
        case upload_cmd::ClearFinished:
            finished_.ClearAll();
            return true;
        default:
            return false;
    }
}

void UploadPane::AddByChooser() {
    const std::wstring path =
        ChooseUploadFile(::GetParent(queue_.Hwnd()),
                         UploadFileFilter([this](int number) { return services_.Text(number); }));
    if (!path.empty()) {
        queue_.AddFile(path);
    }
}

void UploadPane::Show(bool visible) {
    ::ShowWindow(queue_.Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(finished_.Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
}

void UploadPane::Place(const RECT& queue, const RECT& finished) {
    auto place = [](HWND window, const RECT& rect) {
        ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(queue_.Hwnd(), queue);
    place(finished_.Hwnd(), finished);
}
