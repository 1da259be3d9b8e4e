/*
 * Loads the shelf's pictures and icon strips from the program's resources, draws a stretchable
 * frame and faded pictures, and keeps small copies of book covers ready for painting.
 * ShelfArt::Load has to run before the drawing has anything to show; a picture that is missing is
 * skipped when drawn. CoverThumbnails scales a cover with FitInBox on first use and then serves
 * the same bitmap, tracking use in a list whose front is the most recent and whose back is dropped
 * when the cache is full.
 */
#include "shelf/shelf_art.h"

#include <algorithm>

#include "ids.h"
#include "ui/toolkit.h"

namespace shelf {

namespace {

// Cuts a horizontal strip into square cells; a strip 180 wide with cells of 18 makes room for 10.
// The image list takes copies of the pixels, so the strip may go at the end, while the list itself
// is the caller's to destroy.
HIMAGELIST MaskedList(UINT bitmapId, int cell) {
    tomelo::UniqueBitmap strip(ui::LoadSkinBitmap(bitmapId));
    if (!strip) {
        return nullptr;
    }
    const SIZE size = ui::BitmapSize(strip.Get());
    HIMAGELIST list =
        ImageList_Create(cell, cell, ILC_COLOR32 | ILC_MASK, std::max(1L, size.cx / cell), 1);
    if (list != nullptr) {
        ImageList_AddMasked(list, strip.Get(), palette::kMagentaKey);
    }
    return list;
}

bool LoadPicture(CImg& image, UINT id, const wchar_t* type) {
    return image.Load(ResourceStream(id, type));
}

}  // namespace

ShelfArt::~ShelfArt() {
    if (stateIcons_ != nullptr) ImageList_Destroy(stateIcons_);
    if (tableIcons_ != nullptr) ImageList_Destroy(tableIcons_);
}

bool ShelfArt::Load() {
    // Each later call stands before "&& ok", so one failed picture does not keep the others from
    // loading.
    bool ok = LoadPicture(frame_, IDR_COVER_FRAME, L"PNG");
    ok = LoadPicture(cover_, IDR_DEFAULT_COVER, L"PNG") && ok;
    ok = LoadPicture(selection_, IDR_SHELF_SELECTION, L"IMG") && ok;
    ok = LoadPicture(button_, IDR_SHELF_ITEM_BUTTON, L"PNG") && ok;
    ok = LoadPicture(progress_, IDR_SHELF_PROGRESS, L"PNG") && ok;
    // Created only when absent, so calling Load again does not leak the lists that the destructor
    // frees.
    if (stateIcons_ == nullptr) stateIcons_ = MaskedList(IDB_LIST_ICONS, 18);
    if (tableIcons_ == nullptr) tableIcons_ = MaskedList(IDB_TABLE_STATES, 22);
    return ok && stateIcons_ != nullptr && tableIcons_ != nullptr;
}

void ShelfArt::DrawFrameAround(HDC dc, const RECT& inner, HDC memory) const {
    if (frame_.IsNull()) {
        return;
    }
    // Declared before the selection and so destroyed after it: the bitmap is out of the DC before
    // the DC goes. A caller painting many frames can pass its own DC and spare creating one each
    // time.
    tomelo::MemoryDc own(memory == nullptr ? ::CreateCompatibleDC(dc) : nullptr);
    const HDC via = memory != nullptr ? memory : own.Get();
    tomelo::SelectedObject selected(via, frame_.Handle());  // once for the eight parts
    constexpr int c = 9;                                    // corner size
    const int w = frame_.Width();
    const int h = frame_.Height();
    const int left = inner.left - c;
    const int top = inner.top - c;
    const int right = inner.right + c;
    const int bottom = inner.bottom + c;
    // For an inner area 100 wide at x 20, left is 11, right is 129 and the middle is 118 - 18 =
    // 100. Corners keep their size, the sides stretch, and the inner area is not painted.
    const int middleW = std::max(0, (right - left) - 2 * c);
    const int middleH = std::max(0, (bottom - top) - 2 * c);
    auto part = [&](int x, int y, int dw, int dh, int sx, int sy, int sw, int sh) {
        if (dw > 0 && dh > 0 && sw > 0 && sh > 0) {
            frame_.DrawSelected(via, dc, RECT{x, y, x + dw, y + dh},
                                RECT{sx, sy, sx + sw, sy + sh});
        }
    };
    part(left, top, c, c, 0, 0, c, c);
    part(left + c, top, middleW, c, c, 0, w - 2 * c, c);
    part(right - c, top, c, c, w - c, 0, c, c);
    part(left, top + c, c, middleH, 0, c, c, h - 2 * c);
    part(right - c, top + c, c, middleH, w - c, c, c, h - 2 * c);
    part(left, bottom - c, c, c, 0, h - c, c, c);
    part(left + c, bottom - c, middleW, c, c, h - c, w - 2 * c, c);
    part(right - c, bottom - c, c, c, w - c, h - c, c, c);
}

// The opacity applies to the whole picture, on top of its own alpha where it has one.
void ShelfArt::DrawFaded(HDC dc, const CImg& image, int x, int y, BYTE opacity) {
    if (image.IsNull()) {
        return;
    }
    tomelo::MemoryDc source(::CreateCompatibleDC(dc));
    tomelo::SelectedObject selected(source.Get(), image.Handle());
    BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity,
                        static_cast<BYTE>(image.HasAlpha() ? AC_SRC_ALPHA : 0)};
    ::AlphaBlend(dc, x, y, image.Width(), image.Height(), source.Get(), 0, 0, image.Width(),
                 image.Height(), blend);
}

// Keeps the proportions and never enlarges. For 600 x 800 in a box of 100 x 120, 80000 exceeds
// 72000, so the height decides and the result is 90 x 120. The floor of 1 keeps very thin pictures
// from vanishing.
SIZE FitInBox(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0) {
        return SIZE{0, 0};
    }
    if (width <= boxWidth && height <= boxHeight) {
        return SIZE{width, height};
    }
    // The smaller of the two scales, in 64-bit arithmetic.
    const long long byWidth = static_cast<long long>(height) * boxWidth;  // height at full width
    if (byWidth <= static_cast<long long>(boxHeight) * width) {
        return SIZE{boxWidth, std::max(1L, static_cast<LONG>(byWidth / width))};
    }
    return SIZE{std::max(1L, static_cast<LONG>(static_cast<long long>(width) * boxHeight / height)),
                boxHeight};
}

CoverThumbnails::Thumbnail CoverThumbnails::Get(int32_t bookId,
                                                const std::shared_ptr<Gdiplus::Bitmap>& cover) {
    if (!cover) {
        return {};
    }
    auto found = entries_.find(bookId);
    if (found != entries_.end()) {
        Entry& entry = found->second;
        // The address alone is not enough, as a new bitmap may be given the address of a freed
        // one; the expired weak reference shows that case.
        if (entry.raw == cover.get() && !entry.source.expired()) {
            uses_.splice(uses_.begin(), uses_, entry.use);
            return Thumbnail{entry.bitmap.Get(), entry.width, entry.height};
        }
        // The cover has changed: the old entry leaves both containers before scaling, so a failure
        // below leaves no outdated picture behind.
        uses_.erase(entry.use);
        entries_.erase(found);
    }
    const SIZE size =
        FitInBox(static_cast<int>(cover->GetWidth()), static_cast<int>(cover->GetHeight()),
                 kCoverBoxWidth, kCoverBoxHeight);
    if (size.cx <= 0 || size.cy <= 0) {
        return {};
    }
    Gdiplus::Bitmap scaled(size.cx, size.cy, PixelFormat32bppPARGB);
    {
        // The inner scope ends the Graphics object before the bitmap is read out, so the drawing
        // is complete by then.
        Gdiplus::Graphics graphics(&scaled);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        graphics.DrawImage(cover.get(), 0, 0, size.cx, size.cy);
    }
    HBITMAP bitmap = nullptr;
    if (scaled.GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &bitmap) != Gdiplus::Ok ||
        bitmap == nullptr) {
        return {};
    }
    // The id was removed above if it was present, so this makes room for a new entry.
    if (entries_.size() >= kCapacity && !uses_.empty()) {
        entries_.erase(uses_.back());
        uses_.pop_back();
    }
    uses_.push_front(bookId);
    Entry& entry = entries_[bookId];
    entry.source = cover;
    entry.raw = cover.get();
    entry.bitmap.Reset(bitmap);
    entry.width = size.cx;
    entry.height = size.cy;
    entry.use = uses_.begin();
    // The handle stays with the entry: callers must not delete it or keep it beyond a later Get or
    // Clear.
    return Thumbnail{bitmap, size.cx, size.cy};
}

void CoverThumbnails::Clear() {
    // Both go together, since each entry holds a position in the list.
    entries_.clear();
    uses_.clear();
}

}  // namespace shelf
