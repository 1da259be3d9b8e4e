// Image strips cut into equal cells, and window regions cut from a cell.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "ui/toolkit.h"

// A bitmap strip cut into rows and columns of equal cells.
class CImageListEx {
public:
    CImageListEx() = default;
    virtual ~CImageListEx() = default;

    bool LoadStrip(UINT bitmapId, int rows, int columns);
    // Takes over the bitmap.
    bool LoadStrip(HBITMAP bitmap, int rows, int columns);
    virtual void DrawCell(HDC dc, int row, int column, COLORREF key, int x, int y) const;
    // A separate bitmap holding one cell.
    HBITMAP CellBitmap(HDC reference, int row, int column) const;

    HBITMAP Strip() const { return strip_.Get(); }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int Columns() const { return columns_; }

private:
    tomelo::UniqueBitmap strip_;
    int rows_ = 0;
    int columns_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
};

// The region of a bitmap's rectangle without the pixels whose red, green and blue all lie between
// the key's component k and min(255, 2k) (for black: the black pixels). Coordinates start at 0.
HRGN RegionFromCell(HBITMAP bitmap, const RECT& cell, COLORREF key);
