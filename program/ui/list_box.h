// CIListBox: the owner-drawn list box whose rows carry a text, a value and an image.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <list>
#include <memory>
#include <string>

#include "base/window.h"
#include "ui/fit_text.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// One row of a CIListBox.
// The row under the pointer of an owner-painted list box: follows WM_MOUSEMOVE, asks once per
// entry for the report that the pointer left, and forgets the row on WM_MOUSELEAVE. Used on the
// list's own thread only.
class HotRowFollower {
public:
    // Feeds a message with the row under the pointer (-1 outside the rows); other messages are
    // ignored. True when the hot row changed and the list wants a repaint.
    bool Follow(HWND list, UINT message, int rowUnderPointer);
    int Row() const { return row_; }
    void Forget() { row_ = -1; }

private:
    int row_ = -1;
    bool leaveAsked_ = false;
};

// One row of a CIListBox.
struct ListBoxRecord {
    std::wstring text;
    // Carried for the caller; the list itself does not read it.
    int value = 0;
    // Cell in the image strip; a negative number draws none.
    int image = -1;
    // False draws the text embossed in grey. A change made through Record shows only after the
    // next repaint.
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
    // The list keeps ownership; the pointer is good until the row is deleted, and null means there
    // is no such row.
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
    // Sets the colour before each DrawRowText; the list's font is already selected by then.
    virtual void TextColour(HDC dc, int row);
    virtual std::wstring FitText(const std::wstring& text, int width);
    virtual std::unique_ptr<ListBoxRecord> NewRecord(const std::wstring& text, int value,
                                                     int image);
    virtual void UpdateExtent();
    virtual void Repaint();

    // In client coordinates; rows above the first visible one get a negative top.
    RECT ItemRect(int row) const;
    int FirstVisible() const { return static_cast<int>(Send(LB_GETTOPINDEX)); }
    int VisibleCount() const;

private:
    std::list<std::unique_ptr<ListBoxRecord>> records_;
    HIMAGELIST images_ = nullptr;
    COLORREF selection_ = palette::kLightListSelection;
    // -1 for none.
    int hotRow_ = -1;
    int rowHeight_ = 20;
    HFONT font_;
};
