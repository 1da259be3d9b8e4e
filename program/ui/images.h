// Images made from bytes: resources of the program ("PNG", "IMG" and friends) or buffers that
// arrive at run time (covers, page pictures). The decoders may read the backing memory for as
// long as the image lives, so each image owns the block its stream was opened on.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <memory>
#include <string>

#include "base/com.h"
#include "base/handles.h"

// A fixed global block and a read stream opened on it (the stream does not own the block).
struct StreamRecord {
    tomelo::GlobalMemory block;
    tomelo::ComPtr<IStream> stream;
};

// The resource of the program's module with that number and type, copied into a new block;
// null when it is missing or cannot be loaded.
std::unique_ptr<StreamRecord> ResourceStream(UINT id, const wchar_t* type,
                                             HMODULE module = nullptr);
// A copy of a byte buffer; null for no bytes.
std::unique_ptr<StreamRecord> MemoryStream(const void* bytes, size_t length);

// Owns the block behind an image's stream; released after the decoded image.
class IBmpBase {
public:
    IBmpBase() = default;
    explicit IBmpBase(std::unique_ptr<StreamRecord> record);
    IBmpBase(const IBmpBase&) = delete;
    IBmpBase& operator=(const IBmpBase&) = delete;
    virtual ~IBmpBase() = default;

    IStream* Stream() const { return record_ ? record_->stream.Get() : nullptr; }
    bool HasBlock() const { return record_ && record_->block.Valid(); }

protected:
    void Adopt(std::unique_ptr<StreamRecord> record) { record_ = std::move(record); }

private:
    std::unique_ptr<StreamRecord> record_;
};

// A GDI+ bitmap decoded from a stream (no colour management). The block base comes first so
// that the bitmap is disposed of before its block is freed.
class IBmp : public IBmpBase, public Gdiplus::Bitmap {
public:
    // A null record gives a bitmap with a failed status.
    explicit IBmp(std::unique_ptr<StreamRecord> record);
    bool Ok() { return Stream() != nullptr && GetLastStatus() == Gdiplus::Ok; }
};

// A 32-bit DIB section image (premultiplied alpha) decoded through GDI+, with stretch drawing.
class CImg : public IBmpBase {
public:
    CImg() = default;
    ~CImg() override = default;

    // Decodes the stream and keeps its block; false (and an empty image) when it fails.
    bool Load(std::unique_ptr<StreamRecord> record);
    // Makes a copy of a device bitmap (no alpha).
    bool LoadFromBitmap(HBITMAP bitmap);
    void Destroy();

    bool IsNull() const { return !bitmap_.Valid(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasAlpha() const { return hasAlpha_; }
    HBITMAP Handle() const { return bitmap_.Get(); }
    // The stored (premultiplied) pixel, 0xAARRGGBB; 0 outside.
    DWORD Pixel(int x, int y) const;

    // Stretches the source rectangle into the destination, blending when the image has alpha.
    bool Draw(HDC dc, const RECT& destination, const RECT& source) const;
    bool Draw(HDC dc, int x, int y) const;

private:
    bool FromGdiplus(Gdiplus::Bitmap& bitmap);
    tomelo::UniqueBitmap bitmap_;
    DWORD* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool hasAlpha_ = false;
};

namespace ui {

// The GDI+ encoder of PNG pictures (GDI+ must be started); false when there is none.
bool PngEncoderClsid(CLSID& clsid);
// Writes the bitmap to the file as a PNG picture; false when it could not.
bool SaveBitmapAsPng(HBITMAP bitmap, const std::wstring& path);
// A copy of what the screen shows in the rectangle (screen coordinates); the caller owns it.
HBITMAP CaptureScreenRect(const RECT& rect);

}  // namespace ui
