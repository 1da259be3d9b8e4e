/*
 * Keeps the upload entries in one of two places and switches between them once. After Prepare they
 * lie in plain vectors read from the shelf document; Ensure creates the windows, moves the entries
 * into the lists, and from then on the lists are the source. QueueRecords and FinishedRecords
 * choose by created_, so Save works in both phases. The lists report back through two handlers set
 * in Create: menu commands go to HandleCommand, changes to Save.
 */
#include "upload/upload_pane.h"

#include "ids.h"

namespace {

// The entries as the document keeps them (the shell icon stays with the original).
std::vector<UploadRecord> CopiesOf(const std::vector<UploadRecord>& records) {
    // Copied field by field, so a field added to UploadRecord must be added here too, or a save
    // before the lists exist drops it. Without tempName, for instance, the next try would send the
    // whole file again.
    std::vector<UploadRecord> copies;
    copies.reserve(records.size());
    for (const UploadRecord& r : records) {
        UploadRecord copy;
        copy.name = r.name;
        copy.size = r.size;
        copy.cate = r.cate;
        copy.category = r.category;
        copy.share = r.share;
        copy.keyword = r.keyword;
        copy.intro = r.intro;
        copy.author = r.author;
        copy.authorIntro = r.authorIntro;
        copy.press = r.press;
        copy.time = r.time;
        copy.path = r.path;
        copy.tempName = r.tempName;
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::vector<UploadRecord> UploadPane::QueueRecords() const {
    return created_ ? queue_.Records() : CopiesOf(storedQueue_);
}

std::vector<UploadRecord> UploadPane::FinishedRecords() const {
    return created_ ? finished_.Records() : CopiesOf(storedFinished_);
}

bool UploadPane::Create(HWND parent, const UploadServices& services) {
    services_ = services;
    const RECT nowhere{0, 0, 100, 100};
    // The finished list comes first because the queue takes a reference to it and moves published
    // rows there.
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
    // From here on the records come from the lists, no longer from the stored vectors.
    created_ = true;
    return true;
}

void UploadPane::Prepare(HWND parent, const UploadServices& services,
                         const ShelfDocument& document) {
    services_ = services;
    parent_ = parent;
    document.LoadUploads(storedQueue_, storedFinished_);
}

bool UploadPane::Ensure() {
    // Without a parent from Prepare nothing can be created, so only a pane already made by Create
    // answers true.
    if (created_ || parent_ == nullptr) {
        return created_;
    }
    if (!Create(parent_, services_)) {
        return false;
    }
    std::vector<UploadRecord> queued = std::move(storedQueue_);
    std::vector<UploadRecord> finished = std::move(storedFinished_);
    storedQueue_.clear();
    storedFinished_.clear();
    // AddStored does not call the change handler, so refilling the queue does not write the
    // document for each row.
    Load(queued, finished);
    if (placed_) {
        Place(queuePlace_, finishedPlace_);
    }
    return true;
}

void UploadPane::Load(const std::vector<UploadRecord>& queued,
                      const std::vector<UploadRecord>& finished) {
    // Rows are appended to what the queue already holds; loading the same entries twice would
    // double them.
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
    // The start command lies apart from the others: 32867 matches alone, 32940 falls within 32935
    // to 32945, and 32946 is refused.
    return command == ids::cmd::StartUpload ||
           (command >= ids::cmd::StopUpload && command <= ids::cmd::UploadLast);
}

bool UploadPane::HandleCommand(UINT command) {
    // Other commands must not create the lists, hence the test before Ensure.
    if (IsUploadCommand(command) && !Ensure()) {
        return false;
    }
    switch (command) {
        case upload_cmd::StartSelected:
            // On a failed row: another try.
            queue_.Retry(queue_.SelectedRow());
            // Starts the queue, not the selected row: the worker takes row 0 at each pass. Retry's
            // result does not matter here, as a Waiting row needs no reset.
            queue_.Start();
            return true;
        case ids::cmd::StartUpload:
        case upload_cmd::StartAll:
            queue_.Start();
            return true;
        case ids::cmd::StopUpload:
        // Pause keeps no position: a file stopped while being sent returns to Waiting with an
        // empty bar and is later sent from its beginning.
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
    // Needs the queue's window for the dialog's owner; HandleCommand has called Ensure before
    // coming here.
    const std::wstring path =
        ChooseUploadFile(::GetParent(queue_.Hwnd()),
                         UploadFileFilter([this](int number) { return services_.Text(number); }));
    if (!path.empty()) {
        queue_.AddFile(path);
    }
}

void UploadPane::Show(bool visible) {
    // Only showing may call Ensure. Create hides the lists while created_ is still false, so an
    // Ensure on that path would enter Create again without end.
    if (visible) {
        Ensure();
    }
    ::ShowWindow(queue_.Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(finished_.Hwnd(), visible ? SW_SHOWNA : SW_HIDE);
}

void UploadPane::Place(const RECT& queue, const RECT& finished) {
    placed_ = true;
    queuePlace_ = queue;
    finishedPlace_ = finished;
    if (!created_) {
        return;
    }
    // SetWindowPos takes a size, not a right and bottom edge: {10, 20, 310, 220} becomes 300 by
    // 200 at 10, 20.
    auto place = [](HWND window, const RECT& rect) {
        ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(queue_.Hwnd(), queue);
    place(finished_.Hwnd(), finished);
}
