// The owner-drawn views: report list, header, list box and tree. Each paints everything into an
// off-screen bitmap and hands every step to a virtual operation, so that a derived view replaces
// only the steps it needs.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <list>
#include <memory>
#include <string>

#include "base/handles.h"
#include "base/window.h"
#include "ui/controls.h"

class CIHeaderCtrl;

// Text fitting of the views: whole when 6 * length + margin < width, else the first keep units
// followed by "...". Lengths count narrow bytes (lists) or characters (header, list box).
std::wstring FitNarrowText(const std::wstring& text, int width);
std::wstring FitHeaderText(const std::wstring& text, int width);
std::wstring FitListBoxText(const std::wstring& text, int width);

class CIListCtrl : public tomelo::Window, public CIontrlPos {
public:
    CIListCtrl();
    ~CIListCtrl() override;

    bool CreateList(HWND parent, UINT id, int x, int y, int width, int height,
                    DWORD style = WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                  LVS_SHOWSELALWAYS);
    bool AttachList(HWND list);

    int InsertColumn(int index, const std::wstring& text, int width, int format = LVCFMT_LEFT);
    int InsertRow(int index, const std::wstring& text, int image = -1);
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
    virtual LPARAM NewRowData(int row);
    virtual void DeleteRowData(LPARAM data);

    // Geometry helpers of the steps.
    int ColumnLeft(int column) const;
    int ColumnWidth(int column) const;
    int FirstVisibleRow() const;
    int VisibleRowCount() const;
    RECT RowRect(int row) const;
    int HeaderBottom() const;

    int currentColumn_ = 0;
    HFONT font_;
    HIMAGELIST images_ = nullptr;
    int imageWidth_ = 18;
    int imageHeight_ = 18;

private:
    void InvalidateRow(int row);
    void SetupAttached();
    int hotRow_ = -1;
    int columns_ = 0;
    int rowHeight_ = 19;
    COLORREF selection_ = 0x781E0A;
    COLORREF background_ = 0xDEDEDE;
    tomelo::UniquePen grid_{::CreatePen(PS_SOLID, 1, 0xB4B4B4)};
    HIMAGELIST heightList_ = nullptr;
};

class CIHeaderCtrl : public tomelo::Window {
public:
    ~CIHeaderCtrl() override;
    bool AttachHeader(HWND header);
    int HotItem() const { return hotItem_; }
    // One poll of the item under the cursor (what the 100 ms timer does).
    void Poll();
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The steps, in order.
    virtual std::wstring FitText(const std::wstring& text, int width);
    virtual int ItemUnderCursor();
    virtual void TextAttributes(HDC dc);
    virtual void DrawItemText(HDC dc, int item, const RECT& rect);
    virtual void DrawItems(HDC dc);
    virtual void DrawBackground(HDC dc, const RECT& client);
    virtual void DrawItemFrame(HDC dc, const RECT& rect);
    virtual void FillHotItem(HDC dc, const RECT& rect);

private:
    int hotItem_ = -1;
};

// One row of a CIListBox.
struct ListBoxRecord {
    std::wstring text;
    int value = 0;
    int image = -1;
    bool active = true;
};

class CIListBox : public tomelo::Window, public CIontrlPos {
public:
    CIListBox();
    ~CIListBox() override;
    bool CreateListBox(HWND parent, UINT id, int x, int y, int width, int height);
    int AddRow(const std::wstring& text, int value = 0, int image = -1, bool widen = false);
    int InsertRow(int index, const std::wstring& text, int value = 0, int image = -1);
    bool DeleteRow(int index);
    void DeleteAll();
    ListBoxRecord* Record(int index) const;
    int RowCount() const { return static_cast<int>(Send(LB_GETCOUNT)); }
    bool SetImageStrip(UINT bitmapId);
    bool SetImageStrip(HBITMAP strip);  // takes it over
    void SetRowHeight(int height);
    void SetSelectionColour(COLORREF colour) { selection_ = colour; }
    void SetHotRow(int row);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The steps, in order.
    virtual void SpareStep() {}
    virtual void DrawRowImages(HDC dc);
    virtual void DrawRowText(HDC dc, int row, const RECT& rect);
    virtual void DrawTexts(HDC dc);
    virtual void DrawBackgrounds(HDC dc);
    virtual void TextColour(HDC dc, int row);
    virtual std::wstring FitText(const std::wstring& text, int width);
    virtual std::unique_ptr<ListBoxRecord> NewRecord(const std::wstring& text, int value,
                                                     int image);
    virtual void UpdateExtent();
    virtual void Repaint();

    RECT ItemRect(int row) const;
    int FirstVisible() const { return static_cast<int>(Send(LB_GETTOPINDEX)); }
    int VisibleCount() const;

private:
    std::list<std::unique_ptr<ListBoxRecord>> records_;
    HIMAGELIST images_ = nullptr;
    COLORREF selection_ = 0x781E0A;
    int hotRow_ = -1;
    int rowHeight_ = 20;
    HFONT font_;
};

class CITreeCtrl : public tomelo::Window, public CIontrlPos {
public:
    CITreeCtrl();
    ~CITreeCtrl() override;
    bool CreateTree(HWND parent, UINT id, int x, int y, int width, int height);
    bool SetImages(UINT stripId, UINT glyphId, COLORREF transparent = ui::kMagenta,
                   int cellWidth = 18, int cellHeight = 18);
    // Takes both over.
    bool SetImages(HBITMAP strip, HBITMAP glyphs, COLORREF transparent = ui::kMagenta,
                   int cellWidth = 18, int cellHeight = 18);
    // Adds an item; its data is its text colour.
    HTREEITEM AddItem(HTREEITEM parent, const std::wstring& text, int image = 0,
                      int selectedImage = 0, COLORREF colour = ui::kBlack);
    // The child of parent with that text (case-insensitive), or null.
    HTREEITEM FindChild(HTREEITEM parent, const std::wstring& text) const;
    int ItemImage(HTREEITEM item) const;
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    // The steps, in order.
    virtual void TextColour(HDC dc, HTREEITEM item);
    virtual void DrawItemText(HDC dc, HTREEITEM item, int x, int y);
    virtual void DrawItemImage(HDC dc, HTREEITEM item, int x, int y);
    virtual void DrawSelection(HDC dc, const RECT& rect);
    virtual void DrawExpandGlyph(HDC dc, HTREEITEM item, int x, int y);
    virtual void DrawLines(HDC dc, HTREEITEM item, const RECT& rect);
    virtual void DrawBackground(HDC dc, const RECT& client);

    int Indent() const { return static_cast<int>(Send(TVM_GETINDENT)); }

private:
    HIMAGELIST images_ = nullptr;
    tomelo::UniqueBitmap glyphs_;
    tomelo::UniquePen dotted_;
    int cellHeight_ = 18;
};
