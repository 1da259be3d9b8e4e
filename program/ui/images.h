// Images made from bytes: resources of the program ("PNG", "IMG" and friends) or buffers that
// arrive at run time (covers, page pictures). The decoders may read the backing memory for as
// long as the image lives, so each image owns the block its stream was opened on.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <string>

#include "base/com.h"
#include "base/handles.h"

// A fixed global block and a read stream opened on it (the stream does not own the block).
// Bytes from outside (a buffer that arrived at run time) are bounded before they are decoded;
// the program's own resources are not.
struct StreamRecord {
    tomelo::GlobalMemory block;
    tomelo::ComPtr<IStream> stream;
    size_t length = 0;
    bool fromOutside = false;
};

// The resource of the program's module with that number and type, copied into a new block;
// null when it is missing or cannot be loaded.
std::unique_ptr<StreamRecord> ResourceStream(UINT id, const wchar_t* type,
                                             HMODULE module = nullptr);
// A copy of a byte buffer that arrived at run time (an account picture, a cover); null for no
// bytes. CImg::Load decodes it only within the picture bounds (ui::PictureFits).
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

    // Decodes the stream and keeps its block; false (and an empty image) when it fails, and,
    // for bytes from outside, when their declared size is beyond the picture bounds (nothing is
    // decoded then).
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
    // The same through a memory DC the caller keeps for many draws (the picture is selected into
    // it for the draw and the DC's selection restored after).
    bool DrawVia(HDC memory, HDC dc, const RECT& destination, const RECT& source) const;
    // The same from a memory DC that has the picture selected already (many parts of one
    // picture drawn with one selection).
    bool DrawSelected(HDC memory, HDC dc, const RECT& destination, const RECT& source) const;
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

// What a picture costs to decode, read from its header alone: its size and the pixels all its
// frames decode to (an animated GIF decodes every frame).
struct DeclaredPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pixels = 0;
};
// The declared size of a PNG, JPEG, GIF or BMP picture, from the bytes before its pixel data;
// false for another format or a header that is cut short or names no size. Never reads past the
// buffer.
bool ReadDeclaredPicture(const void* bytes, size_t length, DeclaredPicture& picture);

// The most pixels one picture from outside may decode to (4096 x 4096, 64 MiB as 32-bit
// pixels): beyond it the decoder's time and memory grow past what a page, a cover or the
// account picture may cost (a 12000 x 12000 picture took the window ~50 s to decode).
constexpr uint64_t kMaxPicturePixels = 4096ull * 4096ull;
// Whether the bytes are a picture whose declared pixels are at most maxPixels; false for what
// cannot be bounded (an unknown format or a damaged header), which is then not decoded.
bool PictureFits(const void* bytes, size_t length, uint64_t maxPixels = kMaxPicturePixels);

// A copy of the bitmap reduced to width x height by averaging the source pixels each target pixel
// covers (premultiplied, so that transparent parts do not darken their edges); null when it
// cannot be made. Reading the source once costs about as much as drawing it reduced with
// interpolation would.
std::unique_ptr<Gdiplus::Bitmap> ReducedCopy(Gdiplus::Bitmap& source, int width, int height);

// The GDI+ encoder of PNG pictures (GDI+ must be started); false when there is none.
bool PngEncoderClsid(CLSID& clsid);
// Writes the bitmap to the file as a PNG picture; false when it could not.
bool SaveBitmapAsPng(HBITMAP bitmap, const std::wstring& path);
// A copy of what the screen shows in the rectangle (screen coordinates); the caller owns it.
HBITMAP CaptureScreenRect(const RECT& rect);

}  // namespace ui
