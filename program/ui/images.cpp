/*
 * Moves images between resources, memory, GDI+ and GDI bitmaps. Encoded bytes are first copied
 * into a memory block with a stream over it, and GDI+ decodes from that stream. CImg then copies
 * the decoded pixels into a 32-bit section of its own, which plain GDI calls can draw and Pixel
 * can read directly. The helpers at the end go the other way, from the screen to a bitmap and from
 * a bitmap to a PNG file.
 */
#include "ui/images.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "ui/toolkit.h"

namespace {

std::unique_ptr<StreamRecord> StreamOver(const void* bytes, size_t length) {
    if (bytes == nullptr || length == 0) {
        return nullptr;
    }
    auto record = std::make_unique<StreamRecord>();
    // Fixed memory makes the handle itself the address, so the bytes can be copied in without
    // locking.
    record->block.Reset(::GlobalAlloc(GMEM_FIXED, length));
    if (!record->block) {
        return nullptr;
    }
    std::memcpy(reinterpret_cast<void*>(record->block.Get()), bytes, length);
    // FALSE leaves the block to the record instead of the stream, so the record must outlive every
    // use of the stream.
    if (FAILED(::CreateStreamOnHGlobal(record->block.Get(), FALSE, record->stream.Put()))) {
        return nullptr;
    }
    return record;
}

}  // namespace

std::unique_ptr<StreamRecord> ResourceStream(UINT id, const wchar_t* type, HMODULE module) {
    if (module == nullptr) {
        module = ::GetModuleHandleW(nullptr);
    }
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (resource == nullptr) {
        return nullptr;
    }
    const DWORD size = ::SizeofResource(module, resource);
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    // Resource memory is only borrowed and needs no release; StreamOver copies it and returns null
    // if it is missing or empty.
    return StreamOver(bytes, size);
}

std::unique_ptr<StreamRecord> MemoryStream(const void* bytes, size_t length) {
    return StreamOver(bytes, length);
}

IBmpBase::IBmpBase(std::unique_ptr<StreamRecord> record) : record_(std::move(record)) {}

namespace {

// Lets GDI+ start inside an initialiser list, before the Gdiplus::Bitmap constructor runs. The
// IBmpBase part must already be built, because the stream is read from it.
IStream* StartAndStream(const IBmpBase& base) {
    ui::EnsureGdiplus();
    return base.Stream();
}

}  // namespace

IBmp::IBmp(std::unique_ptr<StreamRecord> record)
    : IBmpBase(std::move(record)), Gdiplus::Bitmap(StartAndStream(*this), FALSE) {}

bool CImg::Load(std::unique_ptr<StreamRecord> record) {
    // Clearing first means a failed load leaves an empty image, not the previous one.
    Destroy();
    if (!record || !ui::EnsureGdiplus()) {
        return false;
    }
    Gdiplus::Bitmap decoded(record->stream.Get(), FALSE);
    if (decoded.GetLastStatus() != Gdiplus::Ok || !FromGdiplus(decoded)) {
        return false;
    }
    Adopt(std::move(record));
    return true;
}

bool CImg::LoadFromBitmap(HBITMAP bitmap) {
    Destroy();
    if (bitmap == nullptr || !ui::EnsureGdiplus()) {
        return false;
    }
    Gdiplus::Bitmap decoded(bitmap, nullptr);
    return decoded.GetLastStatus() == Gdiplus::Ok && FromGdiplus(decoded);
}

bool CImg::FromGdiplus(Gdiplus::Bitmap& bitmap) {
    const int width = static_cast<int>(bitmap.GetWidth());
    const int height = static_cast<int>(bitmap.GetHeight());
    if (width <= 0 || height <= 0) {
        return false;
    }
    void* bits = nullptr;
    tomelo::UniqueBitmap section(ui::CreateDib32(width, height, &bits));
    if (!section) {
        return false;
    }
    Gdiplus::BitmapData data{};
    data.Width = width;
    data.Height = height;
    // A positive stride of four bytes per pixel writes rows from the top down, the order in which
    // Pixel indexes them.
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = bits;
    Gdiplus::Rect all(0, 0, width, height);
    // The user buffer flag makes GDI+ convert straight into the section's memory, so no second
    // copy is needed.
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                        PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
        return false;
    }
    bitmap.UnlockBits(&data);
    // Members change only after every step has succeeded. The pixel pointer refers to memory owned
    // by the section, so both must be replaced together.
    bitmap_ = std::move(section);
    bits_ = static_cast<DWORD*>(bits);
    width_ = width;
    height_ = height;
    // Taken from the source format, since the converted copy has an alpha channel in either case.
    hasAlpha_ = Gdiplus::IsAlphaPixelFormat(bitmap.GetPixelFormat()) != FALSE;
    return true;
}

void CImg::Destroy() {
    bitmap_.Reset();
    bits_ = nullptr;
    width_ = height_ = 0;
    hasAlpha_ = false;
    Adopt(nullptr);
}

DWORD CImg::Pixel(int x, int y) const {
    if (bits_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    // Pixels are premultiplied. With width 10, x 3 and y 2 read index 23; the cast keeps the
    // product out of int range limits.
    return bits_[static_cast<size_t>(y) * width_ + x];
}

bool CImg::Draw(HDC dc, const RECT& destination, const RECT& source) const {
    if (IsNull()) {
        return false;
    }
    const int dw = destination.right - destination.left;
    const int dh = destination.bottom - destination.top;
    const int sw = source.right - source.left;
    const int sh = source.bottom - source.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    tomelo::MemoryDc memory(::CreateCompatibleDC(dc));
    tomelo::SelectedObject selected(memory.Get(), bitmap_.Get());
    if (hasAlpha_) {
        // AlphaBlend expects premultiplied colours here, which is why FromGdiplus asks for PARGB.
        // The constant 255 leaves the pixel's own alpha as the only factor.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        return ::AlphaBlend(dc, destination.left, destination.top, dw, dh, memory.Get(),
                            source.left, source.top, sw, sh, blend) != FALSE;
    }
    // The mode belongs to the caller's DC, so it is put back after the stretch.
    const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    const BOOL ok = ::StretchBlt(dc, destination.left, destination.top, dw, dh, memory.Get(),
                                 source.left, source.top, sw, sh, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    return ok != FALSE;
}

bool CImg::Draw(HDC dc, int x, int y) const {
    return Draw(dc, RECT{x, y, x + width_, y + height_}, RECT{0, 0, width_, height_});
}

namespace ui {

// GDI+ must already be running; otherwise the size query fails and the result is false.
bool PngEncoderClsid(CLSID& clsid) {
    UINT count = 0;
    UINT size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) {
        return false;
    }
    // The size is in bytes and exceeds count times the structure size, because the strings the
    // entries point to share this buffer.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) {
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool SaveBitmapAsPng(HBITMAP bitmap, const std::wstring& path) {
    CLSID clsid{};
    if (bitmap == nullptr || !PngEncoderClsid(clsid)) {
        return false;
    }
    Gdiplus::Bitmap image(bitmap, nullptr);
    return image.Save(path.c_str(), &clsid, nullptr) == Gdiplus::Ok;
}

// Coordinates are relative to the primary screen's corner and can be negative on other monitors.
// The caller owns the returned bitmap; an empty rectangle gives null.
HBITMAP CaptureScreenRect(const RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    if (bitmap != nullptr) {
        HDC memory = ::CreateCompatibleDC(screen);
        // The old object is selected back before the DC is deleted, so the bitmap is free for the
        // caller to use.
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

}  // namespace ui
