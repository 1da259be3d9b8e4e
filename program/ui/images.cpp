#include "ui/images.h"

#include <algorithm>
#include <climits>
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
    record->block.Reset(::GlobalAlloc(GMEM_FIXED, length));
    if (!record->block) {
        return nullptr;
    }
    std::memcpy(reinterpret_cast<void*>(record->block.Get()), bytes, length);
    if (FAILED(::CreateStreamOnHGlobal(record->block.Get(), FALSE, record->stream.Put()))) {
        return nullptr;
    }
    record->length = length;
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
    auto record = StreamOver(bytes, length);
    if (record) {
        record->fromOutside = true;
    }
    return record;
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
    Destroy();
    if (!record || !ui::EnsureGdiplus()) {
        return false;
    }
    if (record->fromOutside &&
        !ui::PictureFits(reinterpret_cast<const void*>(record->block.Get()), record->length)) {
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
    tomelo::MemoryDc memory(::CreateCompatibleDC(dc));
    return DrawVia(memory.Get(), dc, destination, source);
}

bool CImg::DrawVia(HDC memoryDc, HDC dc, const RECT& destination, const RECT& source) const {
    if (IsNull() || memoryDc == nullptr) {
        return false;
    }
    tomelo::SelectedObject selected(memoryDc, bitmap_.Get());
    return DrawSelected(memoryDc, dc, destination, source);
}

bool CImg::DrawSelected(HDC memoryDc, HDC dc, const RECT& destination, const RECT& source) const {
    const int dw = destination.right - destination.left;
    const int dh = destination.bottom - destination.top;
    const int sw = source.right - source.left;
    const int sh = source.bottom - source.top;
    if (IsNull() || memoryDc == nullptr || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    if (hasAlpha_) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        return ::AlphaBlend(dc, destination.left, destination.top, dw, dh, memoryDc, source.left,
                            source.top, sw, sh, blend) != FALSE;
    }
    const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    const BOOL ok = ::StretchBlt(dc, destination.left, destination.top, dw, dh, memoryDc,
                                 source.left, source.top, sw, sh, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    return ok != FALSE;
}

bool CImg::Draw(HDC dc, int x, int y) const {
    return Draw(dc, RECT{x, y, x + width_, y + height_}, RECT{0, 0, width_, height_});
}

namespace ui {
namespace {

uint32_t BigEndian16(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 8 | at[1];
}
uint32_t BigEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}
uint32_t LittleEndian16(const uint8_t* at) {
    return static_cast<uint32_t>(at[1]) << 8 | at[0];
}
uint32_t LittleEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[3]) << 24 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[1]) << 8 | at[0];
}

bool Declared(uint32_t width, uint32_t height, uint64_t pixels, DeclaredPicture& picture) {
    if (width == 0 || height == 0) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels = pixels;
    return true;
}

bool ReadPng(const uint8_t* bytes, size_t length, DeclaredPicture& picture) {
    // The signature, then the first chunk, which must be IHDR: width and height.
    if (length < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        return false;
    }
    const uint32_t width = BigEndian32(bytes + 16);
    const uint32_t height = BigEndian32(bytes + 20);
    return Declared(width, height, uint64_t{width} * height, picture);
}

bool ReadJpeg(const uint8_t* bytes, size_t length, DeclaredPicture& picture) {
    // Segments after the start marker up to the frame header (SOF0 to SOF15 but for DHT, JPG and
    // DAC); the scan before any frame header, or the end, leaves the size unknown.
    size_t at = 2;
    while (at + 4 <= length) {
        if (bytes[at] != 0xFF) {
            return false;
        }
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;  // a fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return false;
        }
        const size_t segment = BigEndian16(bytes + at + 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (segment < 7 || at + 9 > length) {
                return false;
            }
            const uint32_t height = BigEndian16(bytes + at + 5);
            const uint32_t width = BigEndian16(bytes + at + 7);
            return Declared(width, height, uint64_t{width} * height, picture);
        }
        if (segment < 2) {
            return false;
        }
        at += 2 + segment;
    }
    return false;
}

// Skips GIF data sub-blocks (a size byte, that many bytes) up to their terminator; false when
// the buffer ends first.
bool SkipGifBlocks(const uint8_t* bytes, size_t length, size_t& at) {
    while (at < length) {
        const size_t size = bytes[at++];
        if (size == 0) {
            return true;
        }
        if (size > length - at) {
            return false;
        }
        at += size;
    }
    return false;
}

bool ReadGif(const uint8_t* bytes, size_t length, DeclaredPicture& picture) {
    if (length < 13) {
        return false;
    }
    const uint32_t screenWidth = LittleEndian16(bytes + 6);
    const uint32_t screenHeight = LittleEndian16(bytes + 8);
    size_t at = 13;
    if (bytes[10] & 0x80) {
        at += size_t{3} << ((bytes[10] & 7) + 1);  // the global colour table
    }
    // Every frame decodes onto a canvas of the screen's size, or of the frame's where it is
    // larger.
    uint32_t width = screenWidth;
    uint32_t height = screenHeight;
    uint64_t pixels = 0;
    while (at < length && bytes[at] != 0x3B) {
        if (bytes[at] == 0x21) {  // an extension: its label, then its blocks
            at += 2;
            if (!SkipGifBlocks(bytes, length, at)) {
                break;
            }
        } else if (bytes[at] == 0x2C) {  // an image descriptor
            if (at + 10 > length) {
                break;
            }
            const uint32_t right = LittleEndian16(bytes + at + 1) + LittleEndian16(bytes + at + 5);
            const uint32_t bottom = LittleEndian16(bytes + at + 3) + LittleEndian16(bytes + at + 7);
            width = std::max(width, right);
            height = std::max(height, bottom);
            pixels += uint64_t{std::max(screenWidth, right)} * std::max(screenHeight, bottom);
            const uint8_t flags = bytes[at + 9];
            at += 10;
            if (flags & 0x80) {
                at += size_t{3} << ((flags & 7) + 1);  // the local colour table
            }
            ++at;  // the code size
            if (at > length || !SkipGifBlocks(bytes, length, at)) {
                break;
            }
        } else {
            break;
        }
    }
    return pixels > 0 && Declared(width, height, pixels, picture);
}

bool ReadBmp(const uint8_t* bytes, size_t length, DeclaredPicture& picture) {
    if (length < 26) {
        return false;
    }
    const uint32_t header = LittleEndian32(bytes + 14);
    if (header == 12) {  // the old core header: 16-bit sizes
        const uint32_t width = LittleEndian16(bytes + 18);
        const uint32_t height = LittleEndian16(bytes + 20);
        return Declared(width, height, uint64_t{width} * height, picture);
    }
    if (header < 40 || length < 26) {
        return false;
    }
    const auto width = static_cast<int32_t>(LittleEndian32(bytes + 18));
    const auto height = static_cast<int32_t>(LittleEndian32(bytes + 22));  // < 0: top down
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return false;
    }
    const auto rows = static_cast<uint32_t>(height < 0 ? -height : height);
    return Declared(static_cast<uint32_t>(width), rows, uint64_t(width) * rows, picture);
}

// Averages the source pixels each target pixel covers. Bytes is the source's bytes per pixel;
// Alpha: how its fourth byte counts (0: none, opaque; 1: straight alpha; 2: premultiplied).
template <int Bytes, int Alpha>
void AverageInto(const Gdiplus::BitmapData& source, int width, int height,
                 const Gdiplus::BitmapData& target, int reducedWidth, int reducedHeight) {
    for (int y = 0; y < reducedHeight; ++y) {
        const int top = y * height / reducedHeight;
        const int bottom = std::max(top + 1, (y + 1) * height / reducedHeight);
        auto* row = static_cast<uint8_t*>(target.Scan0) + static_cast<ptrdiff_t>(y) * target.Stride;
        for (int x = 0; x < reducedWidth; ++x) {
            const int left = x * width / reducedWidth;
            const int right = std::max(left + 1, (x + 1) * width / reducedWidth);
            uint32_t sum[4] = {};
            for (int sy = top; sy < bottom; ++sy) {
                const uint8_t* pixel = static_cast<const uint8_t*>(source.Scan0) +
                                       static_cast<ptrdiff_t>(sy) * source.Stride + Bytes * left;
                for (int sx = left; sx < right; ++sx, pixel += Bytes) {
                    if constexpr (Alpha == 1) {
                        const uint32_t alpha = pixel[3];
                        sum[0] += (pixel[0] * alpha + 127) / 255;
                        sum[1] += (pixel[1] * alpha + 127) / 255;
                        sum[2] += (pixel[2] * alpha + 127) / 255;
                        sum[3] += alpha;
                    } else {
                        sum[0] += pixel[0];
                        sum[1] += pixel[1];
                        sum[2] += pixel[2];
                        sum[3] += Alpha == 2 ? pixel[3] : 255;
                    }
                }
            }
            const uint32_t count = static_cast<uint32_t>((bottom - top) * (right - left));
            for (int channel = 0; channel < 4; ++channel) {
                row[4 * x + channel] = static_cast<uint8_t>((sum[channel] + count / 2) / count);
            }
        }
    }
}

}  // namespace

bool ReadDeclaredPicture(const void* data, size_t length, DeclaredPicture& picture) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || length < 4) {
        return false;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (length >= 8 && std::memcmp(bytes, kPng, 8) == 0) {
        return ReadPng(bytes, length, picture);
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return ReadJpeg(bytes, length, picture);
    }
    if (length >= 6 &&
        (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0)) {
        return ReadGif(bytes, length, picture);
    }
    if (bytes[0] == 'B' && bytes[1] == 'M') {
        return ReadBmp(bytes, length, picture);
    }
    return false;
}

bool PictureFits(const void* bytes, size_t length, uint64_t maxPixels) {
    DeclaredPicture picture;
    return ReadDeclaredPicture(bytes, length, picture) && picture.pixels <= maxPixels;
}

std::unique_ptr<Gdiplus::Bitmap> ReducedCopy(Gdiplus::Bitmap& picture, int reducedWidth,
                                             int reducedHeight) {
    const int width = static_cast<int>(picture.GetWidth());
    const int height = static_cast<int>(picture.GetHeight());
    if (width <= 0 || height <= 0 || reducedWidth <= 0 || reducedHeight <= 0) {
        return nullptr;
    }
    auto reduced =
        std::make_unique<Gdiplus::Bitmap>(reducedWidth, reducedHeight, PixelFormat32bppPARGB);
    if (reduced->GetLastStatus() != Gdiplus::Ok) {
        return nullptr;
    }
    // Read in its own format where the averaging knows it, otherwise converted.
    Gdiplus::PixelFormat format = picture.GetPixelFormat();
    if (format != PixelFormat24bppRGB && format != PixelFormat32bppRGB &&
        format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) {
        format = PixelFormat32bppPARGB;
    }
    Gdiplus::Rect whole(0, 0, width, height);
    Gdiplus::BitmapData source{};
    if (picture.LockBits(&whole, Gdiplus::ImageLockModeRead, format, &source) != Gdiplus::Ok) {
        return nullptr;
    }
    Gdiplus::Rect part(0, 0, reducedWidth, reducedHeight);
    Gdiplus::BitmapData target{};
    if (reduced->LockBits(&part, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &target) !=
        Gdiplus::Ok) {
        picture.UnlockBits(&source);
        return nullptr;
    }
    switch (format) {
        case PixelFormat24bppRGB:
            AverageInto<3, 0>(source, width, height, target, reducedWidth, reducedHeight);
            break;
        case PixelFormat32bppRGB:
            AverageInto<4, 0>(source, width, height, target, reducedWidth, reducedHeight);
            break;
        case PixelFormat32bppARGB:
            AverageInto<4, 1>(source, width, height, target, reducedWidth, reducedHeight);
            break;
        default:
            AverageInto<4, 2>(source, width, height, target, reducedWidth, reducedHeight);
            break;
    }
    reduced->UnlockBits(&target);
    picture.UnlockBits(&source);
    return reduced;
}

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
