// The pictures of the shelf view: the cover frame, the default cover, the selection image, the
// item button, the grid's download bar and the two state icon strips; and small copies of the
// book covers, made once and kept for painting.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "base/handles.h"
#include "service/download.h"
#include "ui/images.h"

namespace shelf {

class ShelfArt {
public:
    ShelfArt() = default;
    ShelfArt(const ShelfArt&) = delete;
    ShelfArt& operator=(const ShelfArt&) = delete;
    ~ShelfArt();

    // Loads every picture from the program's resources; false when one is missing.
    bool Load();

    const CImg& CoverFrame() const { return frame_; }      // nine parts, 9-pixel corners
    const CImg& DefaultCover() const { return cover_; }    // books without a cover
    const CImg& Selection() const { return selection_; }   // the size of a grid item
    const CImg& ItemButton() const { return button_; }     // normal and menu-open halves
    const CImg& ProgressBar() const { return progress_; }  // empty bar above, fill below
    HIMAGELIST StateIcons() const { return stateIcons_; }  // 18 x 18, the download list's
    HIMAGELIST TableIcons() const { return tableIcons_; }  // 22 x 22, the table's

    // Draws the nine-part frame so that it reaches 9 pixels beyond the rectangle on each side.
    // memory, when given, is a memory DC the caller keeps for the draws of a paint.
    void DrawFrameAround(HDC dc, const RECT& inner, HDC memory = nullptr) const;
    // Draws a picture at a constant opacity (0-255) over its own alpha.
    static void DrawFaded(HDC dc, const CImg& image, int x, int y, BYTE opacity);

private:
    CImg frame_;
    CImg cover_;
    CImg selection_;
    CImg button_;
    CImg progress_;
    HIMAGELIST stateIcons_ = nullptr;
    HIMAGELIST tableIcons_ = nullptr;
};

// Copies of the covers scaled into the cover box, as premultiplied device bitmaps, made on the
// window thread when a cover is first drawn and remade when a record's cover is replaced. Holds
// at most a few hundred (the least recently drawn go first).
class CoverThumbnails {
public:
    struct Thumbnail {
        HBITMAP bitmap = nullptr;
        int width = 0;
        int height = 0;
    };
    // The thumbnail of a book's current cover; an empty one when the cover does not draw.
    Thumbnail Get(int32_t bookId, const std::shared_ptr<Gdiplus::Bitmap>& cover);
    void Clear();
    size_t Size() const { return entries_.size(); }

    static constexpr size_t kCapacity = 300;

private:
    struct Entry {
        std::weak_ptr<Gdiplus::Bitmap> source;
        const Gdiplus::Bitmap* raw = nullptr;
        tomelo::UniqueBitmap bitmap;
        int width = 0;
        int height = 0;
        std::list<int32_t>::iterator use;
    };
    std::unordered_map<int32_t, Entry> entries_;
    std::list<int32_t> uses_;  // most recently drawn first
};

// The size a picture of width x height is drawn at inside the box: its own size when it fits,
// otherwise scaled down keeping its proportions.
SIZE FitInBox(int width, int height, int boxWidth, int boxHeight);

}  // namespace shelf
