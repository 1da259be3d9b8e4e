// The upload side of the main window as one component: the queue and the finished list, created
// as children of the owner, filled from the shelf document's upload section and read back for
// its save, and the upload commands. The owner places the two lists, shows and hides them with
// its tabs and routes the commands here (HandleCommand).
#pragma once

#include <windows.h>

#include <vector>

#include "ids.h"
#include "store/shelf_document.h"
#include "upload/upload_lists.h"
#include "upload/upload_services.h"

// Control ids of the two lists (apart from the other views of the main window).
constexpr UINT kUploadQueueId = 1120;
constexpr UINT kFinishedUploadsId = 1121;

class UploadPane {
public:
    UploadPane() = default;
    UploadPane(const UploadPane&) = delete;
    UploadPane& operator=(const UploadPane&) = delete;

    // Creates both lists as hidden children of the parent (placed later by the owner).
    bool Create(HWND parent, const UploadServices& services);
    // The main window's form: the document's upload entries are read now, the two lists are
    // created (and filled with them) only when first needed: their first showing, the first
    // upload command (Ensure). Until then the records read back are the document's.
    void Prepare(HWND parent, const UploadServices& services, const ShelfDocument& document);
    // Creates the prepared lists once, filled and placed; true when they exist.
    bool Ensure();
    bool Created() const { return created_; }

    CUplList& Queue() { return queue_; }
    CUpMsgList& Finished() { return finished_; }

    // Fills the lists from the shelf document's entries: queued ones as Waiting rows, the
    // others as finished rows.
    void Load(const std::vector<UploadRecord>& queued, const std::vector<UploadRecord>& finished);
    void LoadFrom(const ShelfDocument& document);
    // The lists as the shelf document's save wants them.
    std::vector<UploadRecord> QueueRecords() const;
    std::vector<UploadRecord> FinishedRecords() const;
    // Writes the shelf document with both lists (quietly; a failure leaves the previous file).
    // The pane does so itself, on the window thread, whenever what the document keeps of the
    // lists changed: a row added, deleted or moved to the finished list, a finished row deleted,
    // and the service's name for a file kept before its publication is sent, so that an end of
    // the program at any moment neither loses a row nor publishes a document twice.
    HRESULT Save();

    // Runs an upload command: 32867 start, 32935 stop, 32936 clear without asking, 32937 add a
    // document through the file chooser, 32938 to 32945 the list menus' commands. False for
    // any other command.
    bool HandleCommand(UINT command);
    static bool IsUploadCommand(UINT command);
    // The commands the pane does (HandleCommand): start, stop, clear, add, the lists' menus.
    static constexpr UINT kCommands[] = {
        ids::cmd::StartUpload,       ids::cmd::StopUpload,      ids::cmd::ClearUploadQueue,
        ids::cmd::AddUploadDocument, ids::cmd::UploadFirst,     ids::cmd::UploadFirst + 1,
        ids::cmd::UploadFirst + 2,   ids::cmd::UploadFirst + 3, ids::cmd::UploadFirst + 4,
        ids::cmd::UploadFirst + 5,   ids::cmd::UploadFirst + 6, ids::cmd::UploadLast,
    };
    static_assert(ids::cmd::UploadLast == ids::cmd::UploadFirst + 7);

    // Command 32937: the file chooser, then the details dialog for the chosen file.
    void AddByChooser();
    // Shows or hides both lists; a prepared pane creates them at their first showing.
    void Show(bool visible);
    // Moves both lists (a prepared pane keeps the places for its lists' creation).
    void Place(const RECT& queue, const RECT& finished);

private:
    UploadServices services_;
    bool created_ = false;
    // Of a prepared pane not created yet: its parent, the document's entries, the places.
    HWND parent_ = nullptr;
    std::vector<UploadRecord> storedQueue_;
    std::vector<UploadRecord> storedFinished_;
    bool placed_ = false;
    RECT queuePlace_{};
    RECT finishedPlace_{};
    CUpMsgList finished_;
    CUplList queue_;  // after the finished list: it goes first and its worker reports to it
};
