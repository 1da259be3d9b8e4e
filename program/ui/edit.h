// CIEdit: the edit with its own colours, borders and typing filters.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "base/window.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// Edit with its own colours, a two-line border for single-line edits and typing filters. The
// border of a single-line edit is its own two-pixel non-client frame: an outer line (top-left and
// bottom-right colours) and an inner one. Multi-line edits draw none (their owners frame them).
class CIEdit : public tomelo::Window, public CIontrlPos {
public:
    enum Filter : unsigned { kLocked = 1, kFileName = 2, kDigits = 4 };

    ~CIEdit() override;
    bool CreateEdit(HWND parent, UINT id, int x, int y, int width, int height,
                    DWORD style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    // Subclasses an existing edit; its height shrinks by 2 pixels.
    bool AttachEdit(HWND edit);
    void SetFilters(unsigned filters) { filters_ = filters; }
    void SetColours(COLORREF text, COLORREF background);
    // The border lines: the palette's kEditOuter* and kEditInner at first.
    void SetBorderColours(COLORREF outerTopLeft, COLORREF outerBottomRight, COLORREF innerTopLeft,
                          COLORREF innerBottomRight);
    // Both lines in one colour (the sign-in page's 43, 43, 43).
    void SetBorderColour(COLORREF colour) { SetBorderColours(colour, colour, colour, colour); }
    // Width of the border on each side (0 for a multi-line edit).
    int BorderWidth() const;
    // Whether a typed character passes the filters.
    bool Accepts(wchar_t character) const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    bool SingleLine() const;
    void FrameChanged();
    void PaintBorder(HDC dc);
    unsigned filters_ = 0;
    COLORREF text_ = palette::kEditText;
    COLORREF background_ = palette::kEditBack;
    COLORREF border_[4] = {palette::kEditOuterTopLeft, palette::kEditOuterBottomRight,
                           palette::kEditInner, palette::kEditInner};
    tomelo::UniqueBrush brush_{::CreateSolidBrush(palette::kEditBack)};
};
