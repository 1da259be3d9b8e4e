// CDownList: the download list. One row per book put on it (its item data is the book id), the
// eight columns of a download, and the download toggle of each book on a worker of its own,
// handed the book's id. The list is the window side of the downloads: the workers report through
// DownloadView, which this list implements on the window thread (the workers' calls reach it
// through DownloadViewOnWindow).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "service/download.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_view.h"
#include "shell/shelf_record.h"
#include "ui/lists.h"

namespace shelf {

class CDownList : public CIListCtrl, public DownloadView {
public:
    // Columns of the download list.
    enum Column : int {
        kTitle = 0,
        kFile = 1,
        kAuthor = 2,
        kSize = 3,
        kProgress = 4,
        kSpeed = 5,
        kRemaining = 6,
        kPath = 7,
        kColumnCount = 8,
    };

    CDownList();
    // Pauses every running download and waits for the workers.
    ~CDownList() override;

    bool Create(HWND parent, const RECT& rect, const ShelfServices& services,
                const ShelfRecordList& records, CeView& view, ShelfViewsOwner& owner);

    // ---- Rows ----
    bool HasBook(int32_t bookId) const { return RowOfBook(bookId) >= 0; }
    int RowOfBook(int32_t bookId) const;
    int32_t BookOfRow(int row) const;
    int32_t SelectedBookId() const;
    // Puts a book on the list (command 32883): adds its row, writes its download entry (now,
    // state downloading), leaves the record paused with nothing received, selects the row and
    // starts the download. A book on the list already is resumed when its download is paused,
    // failed or was cut; one that is downloading or downloaded is told (UI text 40). False when
    // nothing was started.
    bool QueueDownload(int32_t bookId);
    // The resume check of the cover pass: a book with a partial file gets a row, paused, with
    // what the file keeps as received, the book's size as its last download announced it (none
    // when unknown) and that size (or, without it, the kept size) in column 3; its state
    // written. False when it has no partial file or a row already.
    bool RestorePartial(int32_t bookId);

    // ---- Commands ----
    // The download toggle of a book on a worker of its own (command 32902): a running download
    // is paused at its next progress report, a paused, failed or cut one starts (resumes). While
    // a paused download's worker is still finishing, the start waits for it. A running download
    // that has received nothing for a few seconds shows UI text 268 in its speed column.
    void ToggleDownload(int32_t bookId);
    // Double click, command 32902 and 32892 on the selected row.
    void ToggleSelected();
    // Removes every row whose book is downloaded (command 32897).
    void RemoveDownloaded();
    // Deletes a download after the confirmation (command 32891): a running download is paused
    // and its worker awaited first, then its partial and book files and its row go and the book
    // is not downloaded. A book file that cannot be deleted (open for reading) keeps the book
    // downloaded and on the list, with a message. False when the user declined or the book was
    // not deleted.
    bool DeleteDownload(int32_t bookId);

    // ---- Closing ----
    // Pauses every running download, each by its own book id.
    void PauseAll();
    // True while a download runs (a worker is alive or a book's state is downloading).
    bool AnyRunning() const;
    // Waits up to the time for every worker, still dispatching this thread's messages; true when
    // none runs any more.
    bool WaitForWorkers(DWORD milliseconds);

    // ---- DownloadView, on the window thread ----
    void ShowState(int32_t bookId, TextId state) override;
    void ShowTotal(int32_t bookId, const std::wstring& text) override;
    void ShowSpeed(int32_t bookId, const std::wstring& text) override;
    void ShowRemaining(int32_t bookId, const std::wstring& text) override;
    void Redraw(int32_t bookId) override;
    bool HasShelfRow(int32_t bookId) override;
    // The state icon of column 0 (the list strip 168).
    static int StateIcon(int32_t state);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    void DrawRowBackgrounds(HDC dc) override;
    void FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row) override;
    void CellAttributes(HDC dc, int row, int column, int hotRow) override;
    void DrawRowImage(HDC dc, int row, const RECT& rowRect) override;
    void DrawCells(HDC dc) override;

private:
    struct Transfer;
    int AddRow(const ShelfRecord& record);
    void StartWorker(int32_t bookId);
    void SelectBook(int32_t bookId);
    void ShowStalls();
    void WorkerEnded(int32_t bookId);
    Transfer* RunningTransfer(int32_t bookId);
    void ReapTransfers();
    void DrawProgress(HDC dc, const RECT& cell, int32_t bookId);
    void InvalidateBook(int32_t bookId);
    std::wstring Text(TextId id) const { return services_.Text(Number(id)); }

    ShelfServices services_;
    const ShelfRecordList* records_ = nullptr;
    CeView* view_ = nullptr;
    ShelfViewsOwner* owner_ = nullptr;
    CeHeader header_;
    tomelo::UniqueBitmap bar_;  // bitmap 195
    std::vector<std::unique_ptr<Transfer>> transfers_;
    int waiting_ = 0;  // nested waits on the workers: no transfer is dropped meanwhile
};

}  // namespace shelf
