// CIListCtrl: the owner-drawn report list.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/handles.h"
#include "base/window.h"
#include "ui/fit_text.h"
#include "ui/position.h"
#include "ui/toolkit.h"

class CIHeaderCtrl;

namespace ui {
// The rows of the dark report lists (downloads, uploads); their colours are the palette's
// kDarkList*.
constexpr int kDarkListRowHeight = 19;

// How much of a bar width pixels wide shows done of total, in 64 bits; 0 without a total.
int BarFilledWidth(int64_t done, int64_t total, int width);
// The progress bar of a dark list's cell: a grey frame, a black one inside it, and from 4, 6 the
// bar picture's first pixel column stretched over the done part and its last over the rest;
// only the frames without a total or a picture.
void DrawListProgressBar(HDC dc, const RECT& cell, HBITMAP bar, int64_t done, int64_t total);
}  // namespace ui

// The owner-drawn report list. Every row carries a record that the list owns: it is freed when
// the row is deleted (also by a plain LVM_DELETEITEM), when the list is cleared and when the list
// window or the object goes, whichever comes first. A row's record holds a value of any movable
// type (a book id, a pointer to a record owned elsewhere, a unique_ptr the row owns), or is a
// derived list's own record type (NewRowData). Window thread only: a worker reaches the list
// through a ui::UiLink.
class CIListCtrl : public tomelo::Window, public CIontrlPos {
public:
    class RowRecord {
    public:
        virtual ~RowRecord() = default;
    };
    template <typename T>
    class RowValue : public RowRecord {
    public:
        explicit RowValue(T held) : value(std::move(held)) {}
        T value;
    };

    CIListCtrl();
    // Destroys the list window when this object created it.
    ~CIListCtrl() override;

    bool CreateList(HWND parent, UINT id, int x, int y, int width, int height,
                    DWORD style = WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                  LVS_SHOWSELALWAYS);
    bool AttachList(HWND list);

    int InsertColumn(int index, const std::wstring& text, int width, int format = LVCFMT_LEFT);
    // Inserts a row with the record of the new-row-data step; the row's index, or -1.
    int InsertRow(int index, const std::wstring& text, int image = -1);
    // Inserts a row carrying a value.
    template <typename T>
    int InsertRow(int index, const std::wstring& text, int image, T value) {
        return InsertRecord(index, text, image,
                            std::make_unique<RowValue<std::decay_t<T>>>(std::move(value)));
    }
    // Inserts a row with a record of the caller's type (the list takes it; freed at once when the
    // row cannot be inserted).
    int InsertRecord(int index, const std::wstring& text, int image,
                     std::unique_ptr<RowRecord> record);
    // The row's record; null for no such row.
    RowRecord* Record(int row) const;
    // The row's value when it carries one of type T, else null.
    template <typename T>
    T* RowData(int row) const {
        auto* held = dynamic_cast<RowValue<T>*>(Record(row));
        return held != nullptr ? &held->value : nullptr;
    }
    // Gives the row a new value; its old record is freed.
    template <typename T>
    bool SetRowData(int row, T value) {
        return SetRecord(row, std::make_unique<RowValue<std::decay_t<T>>>(std::move(value)));
    }
    bool SetRecord(int row, std::unique_ptr<RowRecord> record);
    // The first row carrying a value of type T for which test(value) holds; -1 when none.
    template <typename T, typename Test>
    int FindRow(Test test) const {
        const int count = RowCount();
        for (int row = 0; row < count; ++row) {
            if (const T* value = RowData<T>(row); value != nullptr && test(*value)) {
                return row;
            }
        }
        return -1;
    }
    bool SetCell(int row, int column, const std::wstring& text);
    std::wstring Cell(int row, int column) const;
    bool DeleteRow(int row);
    void DeleteAll();
    int RowCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    int ColumnCount() const { return columns_; }

    void SetHotRow(int row);
    int HotRow() const { return hotRow_; }
    void SetSelectionColour(COLORREF colour);
    void SetBackgroundColour(COLORREF colour);
    void SetGridColour(COLORREF colour);
    COLORREF SelectionColour() const { return selection_; }
    bool SetImageStrip(UINT bitmapId, int cellWidth = 18, int cellHeight = 18);
    bool SetImageStrip(HBITMAP strip, int cellWidth = 18, int cellHeight = 18);  // takes it over
    bool HasImageStrip() const { return images_ != nullptr; }
    // The platform list takes its row height from a small image list of that height; this
    // object owns that list (the list view shares it) and frees it when it goes.
    void SetRowHeight(int height);
    int RowHeight() const { return rowHeight_; }
    // Lets the header object draw this list's header (it subclasses the header).
    bool UseHeader(CIHeaderCtrl& header);
    void ScrollToMiddle(int row);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

    // The steps, in order.
    virtual std::wstring CellText(int row, int column);
    virtual int TextOffset(int x, int column);
    virtual void DrawRowImage(HDC dc, int row, const RECT& rowRect);
    virtual void DrawCells(HDC dc);
    virtual void DrawGrid(HDC dc);
    virtual void DrawRowBackgrounds(HDC dc);
    virtual void FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row);
    virtual void CellAttributes(HDC dc, int row, int column, int hotRow);
    virtual int ProbeRowHeight();
    virtual void PaintList(HDC dc);
    // The record of a row inserted without one (default: an empty record).
    virtual std::unique_ptr<RowRecord> NewRowData(int row);
    // A row's record as its row goes; it is freed when this returns.
    virtual void DeleteRowData(std::unique_ptr<RowRecord> record);

    // Geometry helpers of the steps.
    int ColumnLeft(int column) const;
    int ColumnWidth(int column) const;
    int FirstVisibleRow() const;
    int VisibleRowCount() const;
    RECT RowRect(int row) const;
    // Fills the visible rows alternately, the first row with the even colour.
    void FillStripedRows(HDC dc, COLORREF even, COLORREF odd);
    int HeaderBottom() const;

    int currentColumn_ = 0;
    HFONT font_;
    HIMAGELIST images_ = nullptr;
    int imageWidth_ = 18;
    int imageHeight_ = 18;

private:
    void InvalidateRow(int row);
    void SetupAttached();
    // Takes the record of a row's item data out of the owned set (null when not ours).
    std::unique_ptr<RowRecord> TakeRecord(LPARAM data);
    void ReleaseAllRecords();
    int hotRow_ = -1;
    int columns_ = 0;
    int rowHeight_ = 19;
    bool created_ = false;
    COLORREF selection_ = palette::kLightListSelection;
    COLORREF background_ = palette::kLightListBack;
    tomelo::UniquePen grid_{::CreatePen(PS_SOLID, 1, palette::kLightListGrid)};
    HIMAGELIST heightList_ = nullptr;
    std::unordered_map<LPARAM, std::unique_ptr<RowRecord>> records_;
};
