// The shelf view CeView: the books of the online shelf as a grid of covers or as a table, with
// its header CeHeader. Rows refer to their books by id only; the records live in the filter
// list's model. Everything here runs on the window thread except the title tooltip's poller,
// which only times the mouse and hands its checks to the window thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/thread.h"
#include "shelf/shelf_art.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_text.h"
#include "shell/shelf_record.h"
#include "store/shelf_document.h"
#include "ui/lists.h"
#include "ui/menu.h"

namespace shelf {

// The item data of a shelf view row: its book and its place after the last sort. The view owns
// its rows' records: it makes them as it fills and frees them as its rows go (also for an
// LVM_DELETEITEM or LVM_DELETEALLITEMS sent to it from outside).
struct ShelfRow : CIListCtrl::RowRecord {
    int32_t bookId = 0;
    int rowIndex = 0;
    int sortRank = 0;  // the row's place in the order a sort found (set by each sort)
    // What the grid draws for the row, kept from its first paint: the record it was made from
    // (its texts never change) and the title and author as shortened under the cover.
    std::weak_ptr<ShelfRecord> record;
    const ShelfRecord* shownFor = nullptr;  // the record the shortened texts are of
    std::wstring shownTitle;
    std::wstring shownAuthor;
};

// Columns of the shelf view.
enum ShelfColumn : int {
    kTitleColumn = 0,
    kAuthorColumn = 1,
    kLastReadColumn = 2,
    kCreatedColumn = 3,
    kPagesColumn = 4,
    kStateColumn = 5,
    kShelfColumnCount = 6,
};

// The UI text of a download state as column 5 shows it; 0 for a state without one.
int StateTextNumber(int32_t state);

// Grid geometry: the item (image list) size, the cell the grid lays items out in, and the
// places inside an item's icon rectangle.
struct GridGeometry {
    static constexpr int kItemWidth = 130;
    static constexpr int kItemHeight = 180;
    static constexpr int kCellWidth = 176;
    static constexpr int kCellHeight = 196;
    static constexpr int kCoverTop = 23;
    static constexpr int kTitleAboveBottom = 15;
    static constexpr int kTextBandAbove = 30;  // the tooltip's band around the icon bottom
    static constexpr int kTextBandBelow = 10;
    static constexpr RECT kItemButton{9, 11, 29, 31};  // 9 … 28 across, 11 … 30 down
    static constexpr POINT kProgressBar{40, 10};
    static constexpr POINT kStateIcon{152, 6};
};

class CeView : public CIListCtrl {
public:
    enum class Mode { Grid, Table };

    CeView();
    ~CeView() override;

    // Creates the view in grid mode with its columns (header texts 18 to 24), pictures and the
    // title tooltip's poller. records is the filter list's model.
    bool Create(HWND parent, UINT id, const RECT& rect, const ShelfServices& services,
                const ShelfRecordList& records, ShelfViewsOwner& owner);

    void SetMode(Mode mode);
    Mode GetMode() const { return mode_; }

    // Shows the books of a kind (0: every book) or of a category (letter case ignored), in
    // reverse order of the shelf; the rows' cells come from the records and the shelf document.
    void ShowBooksOfKind(uint8_t kind);
    void ShowBooksOfCategory(const std::wstring& name);

    // Sorts by a column (a header click): ascending when the column's direction flag is set,
    // then the flag flips and the rows are renumbered.
    void SortByColumn(int column);
    // The sort menu: sorts by the column whose header text is the text; false when none is.
    bool SortByColumnTitle(const std::wstring& title);
    bool SortAscending(int column) const;
    // Gives every row its current place as its row index.
    void Renumber();

    int32_t SelectedBookId() const;
    int SelectedRow() const;
    void SelectRow(int row);
    int RowOfBook(int32_t bookId) const;
    int RowCountShown() const { return Rows(); }
    int32_t BookOfRow(int row) const;
    const ShelfRow* RowData(int row) const;

    // Column 5 of the book's row: the UI text of a state (the download reports it).
    void ShowStateText(int32_t bookId, int textNumber);
    // Repaints the book's item (progress, cover).
    void RedrawBook(int32_t bookId);
    // Column 2 of the book's row: its last-read time (the reader opened it).
    void ShowLastRead(int32_t bookId, const std::wstring& time);

    // Grid geometry in client coordinates: the icon rectangle of a row, and the row at a point
    // (-1 for none).
    RECT IconRect(int row) const;
    int RowAtPoint(POINT point) const;
    bool OnItemButton(int row, POINT point) const;
    // The rows whose items are at least partly in the client area (grid mode).
    std::pair<int, int> VisibleGridRows() const;

    // The title and author of the row at a client point when either is shortened in the grid
    // and the point lies in the row's text band; false otherwise.
    bool ShortenedTextsAt(POINT point, std::wstring& title, std::wstring& author) const;
    // Shows the title tooltip at once for the row at the client point (the poller's check);
    // false when there is nothing to show there.
    bool ShowTitleTipAt(POINT point);
    void HideTitleTip();
    // Stops the title tip worker and waits for it (the window is closing).
    void StopTitleTips() { StopTipPoller(); }
    bool TitleTipShown() const { return tipShown_.load(); }
    const CIResTip& TitleTip() const { return tip_; }

    // The mouse is over a row (hover), the row whose item menu is open.
    int HoverRow() const { return hoverRow_; }
    int MenuRow() const { return menuRow_; }

    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

    // Table steps (the table paints with the geometry of its paint, table_).
    void DrawRowBackgrounds(HDC dc) override;
    void FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row) override;
    void CellAttributes(HDC dc, int row, int column, int hotRow) override;
    void DrawRowImage(HDC dc, int row, const RECT& rowRect) override;
    void DrawCells(HDC dc) override;
    void DrawGrid(HDC dc) override;
    void PaintList(HDC dc) override;
    std::unique_ptr<RowRecord> NewRowData(int row) override;

private:
    // What one paint of the table needs, computed once per paint.
    struct TableGeometry {
        SIZE client{};
        int header = 0;  // height of the header
        int first = 0;   // first visible row
        int last = 0;    // one past the last visible row
        int selected = -1;
        std::vector<int> lefts;  // left edge of each column, scroll applied
        std::vector<int> widths;
        RECT RowRect(int row, int rowHeight) const;
    };

    // The platform list's own procedure, called directly for the view's queries and updates:
    // sent through the subclass chain every message costs window-property look-ups, each a
    // round trip to the wineserver under Wine (0.1-0.3 ms under load against about a
    // microsecond for the list itself), which a shelf of thousands of rows multiplies.
    LRESULT ListCall(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
    int Rows() const { return static_cast<int>(ListCall(LVM_GETITEMCOUNT)); }
    std::wstring CellOf(int row, int column) const;
    void SetCellOf(int row, int column, const std::wstring& text);
    ShelfRow* DataOf(int row) const;
    void ClearRows();
    void RebuildBookIndex();

    void FillRows(const std::vector<ShelfRecordPtr>& records);
    // Turns the list's drawing back on. The list arranges the grid in the width it has before it
    // knows whether it needs its vertical bar; when the bar then takes its room, the last column
    // would run under it and bring a horizontal bar: the grid is arranged once more, in the width
    // left beside the bar.
    void ResumeDrawing();
    // A row's cells from its record and its download entry (null: the book has none).
    void FillCells(int row, const ShelfRecord& record,
                   const ShelfDocument::DownloadEntryValues* entry);
    void PaintGrid(HDC dc);
    void PaintTable(HDC dc);
    // memory: a memory DC kept for the paint's picture draws.
    void DrawGridItem(HDC dc, HDC memory, int row, int selected, bool active);
    int TableIconOf(int row) const;
    void LeftClick(POINT point);
    // A click on the row asks to download the book: it is not downloaded, or its download is
    // paused, failed or was cut and there is no book file to open yet.
    bool WaitsForDownload(int row) const;
    void RightClick(POINT point);
    void MouseMoved(POINT point);
    void SetHover(int row, bool overButton);
    void InvalidateItem(int row);
    void StartTipPoller();
    void StopTipPoller();
    std::wstring Text(int number) const { return services_.Text(number); }

    ShelfServices services_;
    const ShelfRecordList* records_ = nullptr;
    ShelfViewsOwner* owner_ = nullptr;
    WNDPROC listProc_ = nullptr;
    CeHeader header_;
    ShelfArt art_;
    CoverThumbnails thumbnails_;
    HIMAGELIST itemImages_ = nullptr;  // 130 x 180: gives the grid its item size
    Mode mode_ = Mode::Grid;
    bool ascending_[kShelfColumnCount] = {true, true, true, true, true, true};
    int sortColumn_ = -1;
    int hoverRow_ = -1;
    bool hoverButton_ = false;
    int menuRow_ = -1;
    bool tracking_ = false;
    bool resizing_ = false;  // the grid is being arranged again after a size change
    HFONT gridFont_ = nullptr;
    // The first row of every book (by its row index, kept current by every renumbering).
    std::unordered_map<int32_t, ShelfRow*> rowOfBook_;
    TableGeometry table_;

    CIResTip tip_;
    std::atomic<bool> tipShown_{false};
    tomelo::WorkerThread tipPoller_;
};

}  // namespace shelf
