// The two upload lists of the main window: the queue CUplList, whose rows carry an UploadItem
// each and whose worker uploads and publishes the head row, and the finished list CUpMsgList.
// Both are dark report lists on CIListCtrl with the dark header CeHeader; both are restored
// from and written back to the upload section of the shelf document through UploadRecords.
//
// Threading: the lists belong to the window thread. The queue's worker runs on a thread of its
// own and reaches the queue only through the hand-off of base/ui_thread.h; it reads a copy of the
// head's details. The worker is stopped and awaited before the queue's window goes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "store/shelf_document.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "upload/upload_item.h"
#include "upload/upload_services.h"
#include "upload/upload_transfer.h"

// What both lists share: the dark look, the header, the row menu's owner drawing, and the owner's
// handler of the menu commands.
class CUploadListBase : public CIListCtrl {
public:
    // Runs the commands of the row menus (32938 to 32945).
    void SetCommandHandler(std::function<void(UINT)> handler) { onCommand_ = std::move(handler); }
    // Called on the window thread, before the change can be seen, whenever what the shelf
    // document keeps of the list changed: a row added, removed or moved to the finished list, a
    // temporary name kept or given up. The owner writes the document at once.
    void SetChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    // The selected row, -1 for none.
    int SelectedRow() const;
    void SelectRow(int row);

protected:
    static constexpr int kColumnWidth = 100;  // a new column's width

    bool CreateBase(HWND parent, UINT id, const RECT& rect, const UploadServices& services);
    // Opens the popup of the language menu with the items (menu item number, command) at the
    // screen point and runs the chosen command.
    void RunMenu(int menu, const std::vector<std::pair<int, UINT>>& items, POINT screen);
    // A right click on a row selects it and makes it the hot row; the row, or -1 beside the rows.
    int RightClickedRow(LPARAM notify);
    void DrawRowBackgrounds(HDC dc) override;
    void CellAttributes(HDC dc, int row, int column, int hotRow) override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Runs the drawing of every visible cell, column by column and within a column row by row,
    // with the list's font selected.
    void ForEachCell(HDC dc,
                     const std::function<void(int row, int column, const RECT& cell)>& draw);
    // Draws a cell's fitted text: right-aligned at right - 2 in the size column, else from x.
    void DrawCellText(HDC dc, const RECT& cell, int x, const std::wstring& text, bool alignRight);
    std::wstring Text(int number) const { return services_.Text(number); }
    // Tells the owner that what the shelf document keeps of the list changed.
    void Changed() const {
        if (onChange_) {
            onChange_();
        }
    }

    UploadServices services_;

private:
    CeHeader header_;
    CIMenu menu_;
    std::function<void(UINT)> onCommand_;
    std::function<void()> onChange_;
};

// The finished uploads. Each row keeps the whole entry it shows (the cells show it fitted).
class CUpMsgList : public CUploadListBase {
public:
    enum Column : int {
        kName = 0,
        kSize = 1,
        kCategory = 2,
        kShared = 3,
        kTags = 4,
        kIntroduction = 5,
        kAuthor = 6,
        kAuthorIntroduction = 7,
        kPublisher = 8,
        kPath = 9,
        kTime = 10,
        kColumnCount = 11,
    };
    static constexpr int kDoneImage = 20;

    bool Create(HWND parent, UINT id, const RECT& rect, const UploadServices& services);

    // A document the queue published (its size text as the queue showed it); the row's index.
    int AppendFinished(const UploadItem& item, const std::wstring& sizeText);
    // An entry read back from the shelf document (its share text is UI text 221 or 222).
    int AppendStored(const UploadRecord& record);
    // The entry a row shows; null for no such row.
    const UploadRecord* Entry(int row) const;
    std::vector<UploadRecord> Records() const;

    // Deletes the selected row and the shelf document's entry of its time (32944); false
    // without a selection.
    bool DeleteSelected();
    // Deletes every row and their entries, first to last (32945).
    void ClearAll();

protected:
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    void DrawCells(HDC dc) override;

private:
    int AppendEntry(UploadRecord entry, const std::wstring& shareText);
    void DeleteRowAndEntry(int row);
};

// The upload queue.
class CUplList : public CUploadListBase {
public:
    enum Column : int {
        kName = 0,
        kSize = 1,
        kProgress = 2,
        kSpeed = 3,
        kElapsed = 4,
        kRemaining = 5,
        kTime = 6,
        kColumnCount = 7,
    };
    // A row's record: its document and a number that names the row for the worker's reports.
    struct Row : CIListCtrl::RowRecord {
        UploadItem item;
        uint64_t serial = 0;
    };
    // Asks the user for a document's details (CBookInfo by default); false on Cancel.
    using DetailsEditor =
        std::function<bool(HWND owner, const std::wstring& path, UploadItem& item)>;

    // The two requests of a transfer (SendUploadFile and SendPublication by default); called on
    // the worker's thread. Whatever they throw ends the worker, and that end still reaches the
    // window thread: the head it was uploading becomes Failed.
    struct TransferSteps {
        std::function<int(const std::string& baseAddress, const std::wstring& path,
                          INet::ProgressCallback progress, void* userData,
                          const tomelo::StopToken& stop, std::wstring& tempName)>
            sendFile;
        std::function<int(const std::string& baseAddress, const std::string& cookie,
                          const std::string& form, const tomelo::StopToken& stop)>
            publish;
    };

    CUplList();
    // Stops the worker and waits for it.
    ~CUplList() override;

    bool Create(HWND parent, UINT id, const RECT& rect, const UploadServices& services,
                CUpMsgList& finished);
    void SetDetailsEditor(DetailsEditor editor) { editor_ = std::move(editor); }
    // Window thread, while no worker runs.
    void SetTransferSteps(TransferSteps steps) { steps_ = std::move(steps); }

    // ---- Rows ----
    // Adds a document: the details dialog for the path, then a row at the end (false on Cancel).
    bool AddFile(const std::wstring& path);
    // A row at the end for confirmed details: the size of the file, the time, the file's icon;
    // then command 1060 to the parent and a redraw. The row's index.
    int AddConfirmed(const UploadItem& details);
    // A queued entry read back from the shelf document: a Waiting row.
    int AddStored(const UploadRecord& record);
    // The first dropped file, when its type is accepted; otherwise UI text 83.
    void DropFiles(const std::vector<std::wstring>& paths);
    UploadItem* Item(int row) const;
    int RowOfSerial(uint64_t serial) const;
    std::vector<UploadRecord> Records() const;

    // ---- Commands ----
    // Sets the run flag and starts the worker (32867); while a worker runs, none is started: the
    // running one goes on, or, when it is already ending, a new one follows it.
    void Start();
    // Clears the run flag (32935): the transfer stops after the piece in flight.
    void Stop();
    // A failed row is put back to Waiting for another try (32938 on such a row).
    bool Retry(int row);
    // Asks (UI text 211), then deletes the selected row unless it is uploading (32942).
    bool DeleteSelected();
    // Asks (UI text 214) and clears (32943); nothing when the queue is empty.
    void ClearAsked();
    // Deletes every row unless one is uploading (32936; UI text 212 then).
    bool Clear();
    bool WorkerRunning() const { return worker_.Running(); }
    // How many workers this queue has started.
    int WorkersStarted() const { return workersStarted_; }
    // Waits up to the time for the worker to end, still dispatching this thread's messages.
    bool WaitForWorker(DWORD milliseconds);
    // The row menu's items for a row of the state: (menu 9 item number, command); none for a
    // finished row.
    static std::vector<std::pair<int, UINT>> MenuItems(UploadState state);
    // A cell's text as drawn in a column of the width: column 0 keeps 33 pixels for the two
    // icons when the list has its image strip.
    static std::wstring FittedCellText(const std::wstring& text, int column, int width,
                                       bool hasStrip);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    void DrawCells(HDC dc) override;
    std::unique_ptr<RowRecord> NewRowData(int row) override;

private:
    // What the worker takes from the window thread at its start.
    struct Setup {
        std::string baseAddress;
        std::string cookie;
    };
    enum class HeadStep { End, Skip, Missing, Go };
    struct ProgressContext;

    void StartWorker();
    // Window thread: the worker of that start has ended (its last act was to post this).
    void WorkerEnded(int started);
    unsigned RunWorker(const Setup& setup, int started, const tomelo::StopToken& stop);
    // Worker thread: the passes over the queue; inFlight names the head being transferred (0
    // between transfers).
    void RunPasses(const Setup& setup, const TransferSteps& steps, const tomelo::StopToken& stop,
                   uint64_t& inFlight);
    // Window thread: a worker failed during the transfer of that row; an Uploading row is Failed.
    void TransferFailed(uint64_t serial);
    // Window thread: takes the head for a transfer (Uploading) and copies its details and its
    // kept temporary name. A head with a kept name needs no local file.
    HeadStep BeginHead(UploadItem& job, uint64_t& serial, uint32_t& start);
    // Worker thread: both steps for the head (only the publication when it has a kept name);
    // false when the worker should end.
    bool Transfer(const Setup& setup, const TransferSteps& steps, const UploadItem& job,
                  uint64_t serial, uint32_t start, const tomelo::StopToken& stop);
    static int32_t OnProgress(const void* data, int32_t done, int32_t total, int32_t piece,
                              void* user);
    void ApplyProgress(uint64_t serial, const UploadProgress& report, uint32_t now, bool stopped);
    void SetState(uint64_t serial, UploadState state, bool emptyBar = false);
    // Window thread: the row's temporary name set (or given up, with an empty name); the owner
    // is told. False when the row is gone.
    bool SetTempName(uint64_t serial, const std::wstring& tempName);
    void MoveToFinished(uint64_t serial);
    void InvalidateSerial(uint64_t serial);
    void ShowMenu(int row, POINT screen);
    void DrawProgress(HDC dc, const RECT& cell, const UploadItem& item);
    void DrawIcons(HDC dc, const RECT& rowRect, const UploadItem& item);

    CUpMsgList* finished_ = nullptr;
    DetailsEditor editor_;
    TransferSteps steps_{SendUploadFile, SendPublication};
    tomelo::UniqueBitmap bar_;  // bitmap 195
    uint64_t nextSerial_ = 1;
    tomelo::WorkerThread worker_;
    bool startAgain_ = false;  // a start while the running worker was ending
    int workersStarted_ = 0;
};
