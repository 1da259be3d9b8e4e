// What the program's benchmarks share (the hand-run tools and the suites' benchmark modes): the
// clock, the median, a step timed against its floor turn by turn, and the synthetic shelf with its
// covers. Header only, so that each benchmark keeps its own target.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/com.h"
#include "book_writer.h"
#include "payload_writer.h"

namespace benchsupport {

// Milliseconds of the performance counter.
inline double Now() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs a step and its floor alternately, runs times each (each after its untimed prepare, which
// may be empty), so that a change of the machine's load falls on both; the two medians.
inline std::pair<double, double> MeasurePair(int runs, const std::function<void()>& prepare,
                                             const std::function<void()>& step,
                                             const std::function<void()>& floorPrepare,
                                             const std::function<void()>& floorStep) {
    std::vector<double> ours;
    std::vector<double> floors;
    for (int run = 0; run < runs; ++run) {
        if (prepare) prepare();
        double start = Now();
        step();
        ours.push_back(Now() - start);
        if (floorPrepare) floorPrepare();
        start = Now();
        floorStep();
        floors.push_back(Now() - start);
    }
    return {Median(ours), Median(floors)};
}

// The synthetic shelf: mixed English and Chinese titles, 40 categories, the four kinds; book ids
// from 1000.
inline std::vector<tomelo::writer::ShelfItem> ShelfItems(int books) {
    std::vector<tomelo::writer::ShelfItem> items;
    const char* words[] = {"Lighthouse", "River",    "Garden",  "Winter",  "Stars",
                           "Report",     "Mountain", "Harbour", "Letters", "Algorithms"};
    const char* chinese[] = {"山中岁月", "城市与河流", "小熊的冬天", "算法入门", "科技前沿"};
    const uint8_t kinds[] = {1, 2, 4, 8, 3};
    for (int i = 0; i < books; ++i) {
        tomelo::writer::ShelfItem item;
        item.bookid = static_cast<uint32_t>(1000 + i);
        item.pages = static_cast<uint16_t>(8 + (i * 37) % 700);
        item.kind = kinds[i % 5];
        item.title = (i % 4 == 3) ? std::string(chinese[i % 5]) + " " + std::to_string(i)
                                  : std::string("The ") + words[(i * 7) % 10] + " of " +
                                        words[(i * 3) % 10] + " " + std::to_string(i);
        item.author = std::string("Author ") + std::to_string(i % 300);
        item.category = std::string("Category ") + std::to_string(i % 40);
        items.push_back(std::move(item));
    }
    return items;
}

// GDI+'s PNG encoder (GDI+ started by the caller).
inline CLSID PngEncoder() {
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, encoders);
    CLSID png{};
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(encoders[i].MimeType) == L"image/png") png = encoders[i].Clsid;
    }
    return png;
}

// A 300 x 400 cover as PNG bytes, a colour of its own per variant: a gradient, a panel and a disc.
inline tomelo::writer::Bytes CoverPng(int variant) {
    Gdiplus::Bitmap bitmap(300, 400, PixelFormat24bppRGB);
    {
        Gdiplus::Graphics g(&bitmap);
        const BYTE r = static_cast<BYTE>(40 + variant * 37 % 180);
        const BYTE gr = static_cast<BYTE>(60 + variant * 53 % 160);
        const BYTE b = static_cast<BYTE>(80 + variant * 71 % 150);
        Gdiplus::LinearGradientBrush gradient(Gdiplus::Point(0, 0), Gdiplus::Point(0, 400),
                                              Gdiplus::Color(r, gr, b), Gdiplus::Color(16, 16, 16));
        g.FillRectangle(&gradient, 0, 0, 300, 400);
        Gdiplus::SolidBrush paper(Gdiplus::Color(245, 240, 230));
        g.FillRectangle(&paper, 40, 110, 220, 90);
        g.FillEllipse(&paper, 110, 250, 80, 80);
    }
    tomelo::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    const CLSID png = PngEncoder();
    bitmap.Save(stream.Get(), &png, nullptr);
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    ::GetHGlobalFromStream(stream.Get(), &memory);
    const auto* bytes = static_cast<const uint8_t*>(::GlobalLock(memory));
    tomelo::writer::Bytes result(bytes, bytes + stat.cbSize.QuadPart);
    ::GlobalUnlock(memory);
    return result;
}

}  // namespace benchsupport
