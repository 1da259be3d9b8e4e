/*
 * Cuts a bitmap into equal cells, draws or copies single cells, and turns a cell into a window
 * region. Loading a strip fixes the cell size that the drawing methods use to find a cell's
 * pixels. The region builder works apart from the strip class: it copies the rectangle into
 * readable pixels, collects the runs that do not match the key, and builds the region from them.
 */
#include "ui/image_strip.h"

#include <cstring>
#include <vector>

bool CImageListEx::LoadStrip(UINT bitmapId, int rows, int columns) {
    return LoadStrip(ui::LoadSkinBitmap(bitmapId), rows, columns);
}

bool CImageListEx::LoadStrip(HBITMAP bitmap, int rows, int columns) {
    // Ownership passes here before any check, so the previous strip is released even when the load
    // fails.
    strip_.Reset(bitmap);
    const SIZE size = ui::BitmapSize(bitmap);
    if (bitmap == nullptr || rows <= 0 || columns <= 0) {
        rows_ = columns_ = cellWidth_ = cellHeight_ = 0;
        return false;
    }
    rows_ = rows;
    columns_ = columns;
    // Whole division drops a remainder: 100 pixels in 3 columns give cells of 33, and the last
    // pixel column is not used.
    cellWidth_ = size.cx / columns;
    cellHeight_ = size.cy / rows;
    return true;
}

void CImageListEx::DrawCell(HDC dc, int row, int column, COLORREF key, int x, int y) const {
    // Row 1, column 2 of 16 by 16 cells is read from x 32, y 16.
    ui::BlitBitmap(dc, x, y, cellWidth_, cellHeight_, strip_.Get(), column * cellWidth_,
                   row * cellHeight_, key);
}

HBITMAP CImageListEx::CellBitmap(HDC reference, int row, int column) const {
    if (!strip_ || cellWidth_ <= 0) {
        return nullptr;
    }
    // Made from the reference DC because a fresh memory DC holds a monochrome bitmap. The caller
    // owns the result.
    HBITMAP cell = ::CreateCompatibleBitmap(reference, cellWidth_, cellHeight_);
    tomelo::MemoryDc dc(::CreateCompatibleDC(reference));
    {
        tomelo::SelectedObject selected(dc.Get(), cell);
        DrawCell(dc.Get(), row, column, ui::kNoColour, 0, 0);
    }
    return cell;
}

HRGN RegionFromCell(HBITMAP bitmap, const RECT& cell, COLORREF key) {
    const int width = cell.right - cell.left;
    const int height = cell.bottom - cell.top;
    if (bitmap == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    // The cell as top-down 32-bit pixels.
    void* bits = nullptr;
    tomelo::UniqueBitmap copy(ui::CreateDib32(width, height, &bits));
    if (!copy) {
        return nullptr;
    }
    {
        tomelo::MemoryDc target(::CreateCompatibleDC(nullptr));
        tomelo::SelectedObject selected(target.Get(), copy.Get());
        ui::BlitBitmap(target.Get(), 0, 0, width, height, bitmap, cell.left, cell.top);
    }
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    const int low[3] = {GetRValue(key), GetGValue(key), GetBValue(key)};
    int high[3];
    for (int i = 0; i < 3; ++i) {
        // A key component of 100 accepts 100 to 200; one of 200 would reach 400 and is capped at
        // 255.
        high[i] = low[i] * 2 > 255 ? 255 : low[i] * 2;
    }
    auto keyed = [&](DWORD pixel) {
        // These pixels hold red in bits 16 to 23, whereas a COLORREF holds it in the low byte, so
        // the components are unpacked separately.
        const int c[3] = {static_cast<int>((pixel >> 16) & 0xFF),
                          static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)};
        for (int i = 0; i < 3; ++i) {
            if (c[i] < low[i] || c[i] > high[i]) {
                return false;
            }
        }
        return true;
    };
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && keyed(pixels[y * width + x])) {
                ++x;
            }
            // Each run is half open: in a row of five where only pixels 0 and 3 match the key, the
            // runs are 1 to 3 and 4 to 5.
            const int start = x;
            while (x < width && !keyed(pixels[y * width + x])) {
                ++x;
            }
            if (x > start) {
                runs.push_back(RECT{start, y, x, y + 1});
            }
        }
    }
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(runs.size());
    header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, width, height};
    if (!runs.empty()) {
        memcpy(data.data() + sizeof(RGNDATAHEADER), runs.data(), runs.size() * sizeof(RECT));
    }
    return ::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                             reinterpret_cast<const RGNDATA*>(data.data()));
}
