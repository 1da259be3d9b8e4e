// CITreeCtrl: the owner-drawn tree (the contents of a book).
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "base/handles.h"
#include "base/window.h"
#include "ui/position.h"
#include "ui/toolkit.h"

class CITreeCtrl : public tomelo::Window, public CIontrlPos {
public:
    CITreeCtrl();
    ~CITreeCtrl() override;
    bool CreateTree(HWND parent, UINT id, int x, int y, int width, int height);
    bool SetImages(UINT stripId, UINT glyphId, COLORREF transparent = palette::kMagentaKey,
                   int cellWidth = 18, int cellHeight = 18);
    // Takes both over.
    bool SetImages(HBITMAP strip, HBITMAP glyphs, COLORREF transparent = palette::kMagentaKey,
                   int cellWidth = 18, int cellHeight = 18);
    // Adds an item; its data is its text colour.
    HTREEITEM AddItem(HTREEITEM parent, const std::wstring& text, int image = 0,
                      int selectedImage = 0, COLORREF colour = palette::kBlack);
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
