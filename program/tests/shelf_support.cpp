/*
 * Builds the surroundings of a shelf test, from an account with an open shelf document to a window
 * with the four views laid out, and draws the books and pictures they show. A bed comes first,
 * because the window's views are created from its services and report back to the window itself.
 * Covers are painted with GDI+, turned into PNG bytes in memory and read back from those bytes.
 * The toolkit's text source is shared by everything that runs, so a bed sets it when made and
 * clears it when it goes.
 */
#include "shelf_support.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include "base/com.h"
#include "base/handles.h"
#include "ui/images.h"
#include "ui/toolkit.h"

namespace shelftest {

// The services only point into the service bed and the document, both members of the same object,
// so they are usable just as long as the bed lives.
ShelfBed::ShelfBed(const std::string& baseAddress) : service(baseAddress) {
    ui::SetToolkitTextSource([this](int n) { return service.Text(n); });
    services.context = &service.Context();
    services.document = &document;
    services.texts = service.Context().texts;
    OpenAccount(L"1001");
}

ShelfBed::~ShelfBed() {
    // The installed lambda holds this bed's address and must not outlive it.
    ui::SetToolkitTextSource({});
    document.CloseShelf();
}

// After a sign-in the session already holds the id and is left alone; a different id is set first.
// The document is closed before it is opened again, so one bed can move from account to account.
void ShelfBed::OpenAccount(const std::wstring& id) {
    if (service.Session().UserId() != id) {
        service.Session().SetUserId(id);
    }
    document.CloseShelf();
    document.OpenOrCreateShelf(service.ProgramFolder(), id);
}

ShelfTestWindow::ShelfTestWindow(const shelf::ShelfServices& services, int width, int height) {
    // Shown without activation: activating a window and destroying an active one cost about
    // two seconds each under Wine without a window manager.
    Create(nullptr, L"Tomelo shelf", WS_POPUP | WS_CLIPCHILDREN, 0,
           RECT{20, 20, 20 + width, 20 + height});
    // The views need an existing parent window, and Layout needs the views' windows, hence the
    // order of these calls.
    views.Create(Hwnd(), services, *this);
    Layout();
    ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
    ::UpdateWindow(Hwnd());
}

ShelfTestWindow::~ShelfTestWindow() {
    // The children go first, while their objects are whole.
    Destroy();
}

// Keeps a margin of 8 pixels at the edges. In a client area of 980 x 660 the shelf view is 756 x
// 520 and ends at 528; the download list runs from 534 to 652, where the filters end too.
void ShelfTestWindow::Layout() {
    const SIZE client = ui::ClientSize(Hwnd());
    ::MoveWindow(views.Commands().Hwnd(), 8, 8, 200, 110, TRUE);
    ::MoveWindow(views.Filters().Hwnd(), 8, 126, 200, client.cy - 134, TRUE);
    ::MoveWindow(views.View().Hwnd(), 216, 8, client.cx - 224, client.cy - 140, TRUE);
    ::MoveWindow(views.Downloads().Hwnd(), 216, client.cy - 126, client.cx - 224, 118, TRUE);
}

// The condition is tested before the time, so one that already holds returns true without running
// a message. The unsigned difference stays right when the tick count wraps to zero.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) return false;
        testsupport::PumpMessages(10);
    }
    return true;
}

// The record's constructor takes its arguments in another order: kind and pages come before the
// texts, and the category comes last.
ShelfRecordPtr Book(int32_t id, const std::wstring& title, uint8_t kind,
                    const std::wstring& category, int32_t pages, const std::wstring& author) {
    return std::make_shared<ShelfRecord>(id, kind, pages, title, author, category);
}

// Saves into a memory stream and copies the bytes out. The stream owns its memory block and frees
// it on release, so the copy is made while the stream is alive.
std::string PngOf(Gdiplus::Bitmap& bitmap) {
    CLSID png{};
    ui::PngEncoderClsid(png);
    tomelo::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    bitmap.Save(stream.Get(), &png, nullptr);
    HGLOBAL memory = nullptr;
    ::GetHGlobalFromStream(stream.Get(), &memory);
    STATSTG stat{};
    // The length comes from the stream, since the memory block may be larger than what was
    // written.
    stream->Stat(&stat, STATFLAG_NONAME);
    const char* bytes = static_cast<const char*>(::GlobalLock(memory));
    std::string result(bytes, bytes + stat.cbSize.QuadPart);
    ::GlobalUnlock(memory);
    return result;
}

std::string SolidPng(int width, int height, COLORREF colour, BYTE alpha) {
    ui::EnsureGdiplus();
    Gdiplus::Bitmap bitmap(width, height,
                           alpha == 255 ? PixelFormat24bppRGB : PixelFormat32bppARGB);
    {
        // The inner block ends the drawing before the bitmap is encoded.
        Gdiplus::Graphics graphics(&bitmap);
        // Source copy stores the colour with its alpha as given instead of blending it with the
        // pixels beneath.
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(alpha, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        graphics.FillRectangle(&brush, 0, 0, width, height);
    }
    return PngOf(bitmap);
}

namespace {

// Takes red from the high byte, unlike a COLORREF: 0x2E5C8A gives red 46, green 92, blue 138.
Gdiplus::Color Colour(uint32_t rgb, BYTE alpha = 255) {
    return Gdiplus::Color(alpha, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// All positions are fixed for a bitmap of 300 x 400.
void Paint(Gdiplus::Bitmap& cover, uint32_t rgb, const std::wstring& title, int variant) {
    Gdiplus::Graphics g(&cover);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    Gdiplus::LinearGradientBrush gradient(Gdiplus::Point(0, 0), Gdiplus::Point(0, 400), Colour(rgb),
                                          Colour(0x101010));
    g.FillRectangle(&gradient, 0, 0, 300, 400);
    Gdiplus::SolidBrush paper(Colour(0xF5F0E6));
    g.FillRectangle(&paper, 20, 20, 260, 4);
    g.FillRectangle(&paper, 20, 376, 260, 4);
    g.FillRectangle(&paper, 40, 110, 220, 90);
    // The disc grows around a fixed centre at (150, 290): variant 0 is 80 pixels wide, variant 4
    // is 104.
    g.FillEllipse(&paper, 110 - variant * 3, 250 - variant * 3, 80 + variant * 6, 80 + variant * 6);
    Gdiplus::FontFamily family(L"SimSun");
    Gdiplus::Font font(&family, 26, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush ink(Colour(rgb));
    // The text area lies inside the panel, 8 pixels in from its sides and 4 from its top and
    // bottom.
    g.DrawString(title.c_str(), -1, &font, Gdiplus::RectF(48, 114, 204, 82), &format, &ink);
}

// A cover in the service's style: a gradient, two rules, a panel with the title, a disc; kept as
// the program keeps a cover read from a book file.
std::shared_ptr<Gdiplus::Bitmap> DrawCover(uint32_t rgb, const std::wstring& title, int variant) {
    Gdiplus::Bitmap drawn(300, 400, PixelFormat32bppARGB);
    Paint(drawn, rgb, title, variant);
    const std::string png = PngOf(drawn);
    return CoverOfBytes(reinterpret_cast<const uint8_t*>(png.data()), png.size());
}

}  // namespace

std::vector<ShelfRecordPtr> DemoShelf() {
    ui::EnsureGdiplus();
    struct Demo {
        int32_t id;
        const wchar_t* title;
        const wchar_t* author;
        uint8_t kind;
        const wchar_t* category;
        int32_t pages;
        uint32_t colour;
        bool cover;
    };
    const Demo demo[] = {
        {1, L"The Lighthouse Keeper", L"Margaret Hale", 1, L"Classics", 24, 0x2E5C8A, true},
        {2, L"山中岁月", L"林清远", 1, L"Essays", 24, 0x4F7F3A, true},
        {3, L"Modern Gardening Monthly", L"Green Leaf Press", 2, L"Lifestyle", 16, 0x7FA33C, true},
        {4, L"科技前沿 第12期", L"未来科技编辑部", 2, L"Science & Technology", 16, 0x3A3F8F, true},
        {5, L"Quarterly Report Template", L"Northwind Ltd.", 4, L"Reports", 12, 0x6B6B6B, false},
        {6, L"算法入门讲义", L"陈思远", 4, L"Computing", 40, 0x8F3A3A, true},
        {7, L"The Cat Who Painted Stars", L"Ellie Moon", 8, L"Picture books", 18, 0xC9772E, true},
        {8, L"小熊的冬天", L"王小雨", 8, L"Stories", 20, 0x2E8A7F, false},
        {9, L"Poems of the Four Seasons and the Long Evenings", L"Various", 1, L"Poetry", 64,
         0x8A2E6B, true},
        {10, L"城市与河流：一部关于水的文化史", L"周明", 1, L"Essays", 320, 0x35606F, true},
    };
    std::vector<ShelfRecordPtr> records;
    int variant = 0;
    for (const Demo& book : demo) {
        auto record = Book(book.id, book.title, book.kind, book.category, book.pages, book.author);
        if (book.cover) {
            // Cuts at the first space from index 12 on, so "The Lighthouse Keeper" becomes "The
            // Lighthouse". Without such a space, as in a title of four characters, the whole title
            // stays.
            const std::wstring shortTitle =
                std::wstring(book.title).substr(0, std::wstring(book.title).find(L' ', 12));
            // The counter moves only for books with a cover, so the five disc sizes take turns
            // among those: book 6 gets variant 4 and book 7 starts again at 0.
            record->SetCover(DrawCover(book.colour, shortTitle, variant++ % 5));
        }
        records.push_back(record);
    }
    // Book 6 is on its way: half of it has arrived.
    records[5]->SetDownloadState(kDownloading);
    records[5]->SetTotalBytes(3 * 1024 * 1024);
    records[5]->SetReceivedBytes(1536 * 1024);
    return records;
}

// Copies the screen area of the window, not its own drawing, so the window has to be visible,
// painted and uncovered beforehand.
bool SaveWindowShot(HWND window, const std::wstring& path) {
    ui::EnsureGdiplus();
    RECT rect{};
    ::GetWindowRect(window, &rect);
    tomelo::UniqueBitmap bitmap(ui::CaptureScreenRect(rect));
    return ui::SaveBitmapAsPng(bitmap.Get(), path);
}

}  // namespace shelftest
