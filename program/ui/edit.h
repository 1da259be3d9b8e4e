// CIEdit: the edit with its own colours, borders and typing filters.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "base/window.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// Edit with its own colours, a two-line border for single-line edits and typing filters.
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
    // Whether a typed character passes the filters.
    bool Accepts(wchar_t character) const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    void PaintBorder();
    unsigned filters_ = 0;
    COLORREF text_ = ui::kBlack;
    COLORREF background_ = ui::kWhite;
    tomelo::UniqueBrush brush_{::CreateSolidBrush(ui::kWhite)};
};
