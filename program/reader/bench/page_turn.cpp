// Page-turn benchmark of the reading view (not a test). Under Wine:
//   build/win64/wine-run build/win64/bin/reader_page_bench.exe [turns] [parts]
// (build the target reader_page_bench first; "parts" prints where a turn's time goes)
// A book of 4 KB pages, each of 40 styled runs (Latin and Chinese, six faces, colours and sizes)
// with two pictures. Measured, interleaved in the same run:
//   turn   the reader's page command, from the command to the page view fully drawn;
//   floor  a bare rich edit of the same size and text area filled with the same runs and
//          pictures by direct messages (drawing suspended once), the page and its pictures read
//          with read_page and read_image, the pictures decoded with GDI+.
// Prints the medians (and quartiles) in milliseconds and the ratio turn / floor.
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <ole2.h>
#include <richedit.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/com.h"
#include "base/handles.h"
#include "book_writer.h"
#include "reader/book_file.h"
#include "reader/image_data_object.h"
#include "reader/reader_pane.h"
#include "service/library_memory.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "shell/text.h"
#include "store/shelf_document.h"
#include "ui/toolkit.h"

namespace {

// The loops walk these pages in turn (1, 2, 3, 4, 1, ...), so two rounds in a row never show the
// same page.
constexpr int kPages = 4;
// BenchBook puts four runs in a segment, which makes ten segments on each page.
constexpr int kRunsPerPage = 40;
// Both controls side by side on the 1280 x 1024 screen of the test display.
constexpr int kWidth = 620;
constexpr int kHeight = 560;

// Draws a gradient picture and returns it encoded as PNG, by way of a memory stream. GDI+ must
// have been started before the call.
tomelo::writer::Bytes Png(int width, int height, COLORREF colour) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
    {
        // The inner block ends the Graphics object before the bitmap is saved, so all drawing has
        // reached the bitmap by then.
        Gdiplus::Graphics graphics(&bitmap);
        Gdiplus::LinearGradientBrush brush(
            Gdiplus::Point(0, 0), Gdiplus::Point(width, height),
            Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)),
            Gdiplus::Color(255, 240, 240, 240));
        graphics.FillRectangle(&brush, 0, 0, width, height);
    }
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // The size in bytes exceeds count times the structure size, because the strings the entries
    // point to lie in the same block. Hence a byte buffer and not a vector of ImageCodecInfo.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    CLSID png{};
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(codecs[i].MimeType) == L"image/png") png = codecs[i].Clsid;
    }
    tomelo::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    bitmap.Save(stream.Get(), &png, nullptr);
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free; only the size is wanted.
    stream->Stat(&stat, STATFLAG_NONAME);
    tomelo::writer::Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Save leaves the stream position behind the written data; without going back to the start,
    // Read would find nothing.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

// Builds the book both sides show: twelve styles, two pictures and four pages. The content is
// fixed, so separate runs of the benchmark measure the same work.
tomelo::writer::Book BenchBook() {
    using tomelo::writer::Fragment;
    tomelo::writer::Book book;
    const char* faces[] = {"Times New Roman", "Arial", "SimSun", "宋体", "Courier New", "Tahoma"};
    // Sizes cycle through 10, 12, 14, 16 and 18, faces through the six names. For s = 5 the colour
    // is 0x505050 + 0x80 = 0x5050D0 and the face is "Tahoma".
    for (int s = 0; s < 12; ++s) {
        book.styles.push_back({static_cast<uint8_t>(10 + s % 5 * 2),
                               static_cast<uint32_t>(0x101010 * (s % 8) + 0x000040 * (s % 3)),
                               s % 4 == 0, faces[s % 6]});
    }
    book.images = {Png(240, 160, RGB(60, 110, 170)), Png(180, 120, RGB(170, 90, 40))};
    const std::string latin =
        "The lighthouse keeper climbed the narrow stairs each evening, trimmed the wick and "
        "lit the lamp above the grey sea ";
    const std::string chinese = "山中岁月，静水流深，灯下是写了一半的信，窗外的雨停了。";
    for (int p = 0; p < kPages; ++p) {
        tomelo::writer::Page page;
        for (int r = 0; r < kRunsPerPage; ++r) {
            // Run 0 opens the first segment, so back() below has an element from the start.
            if (r % 4 == 0) page.segments.emplace_back();
            // Adding the page number shifts the styles: run 0 has style 0 on the first page and
            // style 1 on the second, so the pages differ.
            const uint16_t style = static_cast<uint16_t>((r + p) % 12);
            // Positions 2 and 3 of the face list are the two names of SimSun, so styles 2, 3, 8
            // and 9 carry the Chinese text.
            const bool chineseRun = style % 6 == 2 || style % 6 == 3;
            std::string text = chineseRun ? chinese : latin;
            page.segments.back().fragments.push_back(Fragment::Text(style, text + " "));
            // Both numbers are multiples of four, so each picture follows the first run of its
            // segment, with three more text runs behind it.
            if (r == 12 || r == 28) {
                page.segments.back().fragments.push_back(
                    Fragment::Image(static_cast<uint16_t>(r == 12 ? 0 : 1), 0, 0));
            }
        }
        book.pages.push_back(std::move(page));
    }
    book.chapters = {{1, 0, "One"}, {3, 0, "Two"}};
    return book;
}

// Milliseconds from the performance counter; only differences between two calls mean something. At
// 10,000,000 ticks per second, 25,000 ticks are 2.5 ms.
double Now() {
    static LARGE_INTEGER frequency{};
    // The frequency does not change while the system runs, so one query is enough.
    if (frequency.QuadPart == 0) ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Empties the message queue and returns without waiting. It runs between the timed spans, so that
// messages left over from one control are not charged to the other.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// The bare rich edit: the same page by direct messages.
class Floor {
public:
    Floor(HWND parent, const std::wstring& bookPath, COLORREF background)
        : path_(bookPath), background_(background) {
        rich_ = ::CreateWindowExW(0, L"RichEdit20W", L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                  0, 0, kWidth, kHeight, parent, nullptr, nullptr, nullptr);
        ::SendMessageW(rich_, EM_SETBKGNDCOLOR, 0, background);
        // The same insets as those of CBodyView (120 at the sides, 50 above, 5 below), giving 120,
        // 50, 500, 555. They must stay equal, or lines would wrap differently in the two controls.
        RECT text{120, 50, kWidth - 120, kHeight - 5};
        ::SendMessageW(rich_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));
    }
    HWND Window() const { return rich_; }
    double filled = 0;  // when the last Show had filled the control (before its paint)

    // Opens and reads the book anew on every call, so the file work is part of the floor's time,
    // then fills the control with drawing off and paints it before returning.
    void Show(int pageNumber) {
        reader::BookFile book;
        book.Open(path_);
        reader::BookStyles styles;
        reader::BookPageRecord page;
        book.ReadStyles(styles);
        book.ReadPage(pageNumber, page);
        ::SendMessageW(rich_, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(rich_, EM_SETSEL, 0, -1);
        ::SendMessageW(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        // The text, with its picture objects, has been removed just above, so the bitmaps are
        // destroyed only after the control has let go of those objects.
        pictures_.clear();
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        // Only the masked attributes are set; effects such as bold are left as they are, as in
        // CBodyView::AppendRun.
        format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET;
        format.bCharSet = DEFAULT_CHARSET;
        const BookPage& decoded = page.Page();
        for (uint16_t s = 0; s < decoded.segment_count; ++s) {
            const BookSegment& segment = decoded.segments[s];
            for (uint16_t f = 0; f < segment.fragment_count; ++f) {
                const BookFragment& fragment = segment.fragments[f];
                // Type 0 is a picture and its index counts images; for other fragments the index
                // counts styles.
                if (fragment.type == 0) {
                    reader::BookBytes bytes;
                    book.ReadImage(fragment.index, bytes);
                    InsertPicture(bytes.Data(), bytes.Size());
                    continue;
                }
                // BenchBook uses only style numbers 0 to 11, all of them in its table, so the
                // fallback of RenderPage has no counterpart here.
                const BookStyle* style = styles.At(fragment.index);
                const std::wstring face = Utf8ToWide(style->font_name);
                ::lstrcpynW(format.szFaceName, face.c_str(), LF_FACESIZE);
                // 18 equals CBodyView::kDefaultZoom: size 10 gives 180 twips, or 9 points.
                format.yHeight = style->size * 18;
                format.crTextColor = style->colour;
                ::SendMessageW(rich_, EM_SETCHARFORMAT, SCF_SELECTION,
                               reinterpret_cast<LPARAM>(&format));
                const std::wstring text = Utf8ToWide(fragment.text);
                ::SendMessageW(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
            }
            ::lstrcpynW(format.szFaceName, L"SimSun", LF_FACESIZE);
            // The line feed's height, equal to CBodyView::kLineFeedTwips.
            format.yHeight = 180;
            format.crTextColor = 0;
            ::SendMessageW(rich_, EM_SETCHARFORMAT, SCF_SELECTION,
                           reinterpret_cast<LPARAM>(&format));
            ::SendMessageW(rich_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r"));
        }
        ::SendMessageW(rich_, EM_SETSEL, 0, 0);
        ::SendMessageW(rich_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(rich_, nullptr, TRUE);
        // Taken before UpdateWindow forces the paint, so the caller can split the call into
        // filling and painting.
        filled = Now();
        ::UpdateWindow(rich_);
    }

private:
    // Decodes a picture with GDI+ and inserts it at the end of the text as a device bitmap.
    void InsertPicture(const uint8_t* bytes, int32_t size) {
        IStream* raw = ::SHCreateMemStream(bytes, static_cast<UINT>(size));
        auto owned = tomelo::ComPtr<IStream>::Adopt(raw);
        Gdiplus::Bitmap bitmap(owned.Get());
        HBITMAP device = nullptr;
        bitmap.GetHBITMAP(Gdiplus::Color(255, 255, 255, 255), &device);
        // The list takes over the bitmap before the insertion and keeps it until the next Show.
        pictures_.emplace_back(device);
        GETTEXTLENGTHEX query{GTL_NUMCHARS | GTL_PRECISE, 1200};
        // The exact number of characters is also the position after the last one, so the empty
        // range below is the end of the text.
        LONG end = static_cast<LONG>(
            ::SendMessageW(rich_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query), 0));
        CHARRANGE at{end, end};
        ::SendMessageW(rich_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
        CImageDataObject::InsertBitmap(rich_, device);
    }

    std::wstring path_;
    COLORREF background_;
    HWND rich_ = nullptr;
    std::vector<tomelo::UniqueBitmap> pictures_;
};

// Times in milliseconds; low and high are the lower and upper quartile.
struct Stats {
    double median, low, high;
};

// Takes the times by value, so sorting leaves the caller's order alone. The list must not be
// empty. With 30 times it picks the sorted elements 15, 7 and 22, without averaging neighbours.
Stats Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {times[n / 2], times[n / 4], times[n * 3 / 4]};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Without an argument 30 turns are measured. A smaller number than 4, or text that is no
    // number (which _wtoi reads as 0), becomes 4.
    const int turns = argc > 1 ? std::max(4, _wtoi(argv[1])) : 30;
    ::OleInitialize(nullptr);
    InstallLibraryAllocator();
    // Has to come before BenchBook, whose pictures are drawn and encoded with GDI+.
    ui::EnsureGdiplus();

    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    const std::wstring programFolder = std::wstring(temp) + L"tomelo-page-bench-" +
                                       std::to_wstring(::GetCurrentProcessId()) + L"\\";
    const std::wstring userFolder = ShelfDocument::UserFolder(programFolder, L"bench");
    CreateFolderPath(userFolder);
    const tomelo::writer::Book content = BenchBook();
    const tomelo::writer::Bytes bytes = tomelo::writer::WriteBook(content);
    // Floor opens this file by its path; the pane gets the user folder and the book number 1.
    const std::wstring bookPath = userFolder + L"1.tomelo";
    ReplaceFileContents(bookPath, bytes.data(), bytes.size());
    // Counts the first page only, in bytes of UTF-8, where a Chinese character takes three. The
    // closing report prints it as the page size.
    size_t pageText = 0;
    for (const auto& segment : content.pages[0].segments) {
        for (const auto& fragment : segment.fragments) pageText += fragment.text.size();
    }

    ShelfDocument shelf;
    shelf.OpenOrCreateShelf(programFolder, L"bench");
    ShelfRecordList records;
    records.Fill({std::make_shared<ShelfRecord>(1, 1, kPages, L"Bench", L"", L"")});

    tomelo::Window host;
    // Room for both controls with a gap of 10 pixels: 2 * 620 + 10 = 1250 wide.
    host.Create(nullptr, L"page bench", WS_POPUP | WS_CLIPCHILDREN, 0,
                RECT{0, 0, 2 * kWidth + 10, kHeight});
    ::ShowWindow(host.Hwnd(), SW_SHOWNOACTIVATE);
    ReaderPane pane;
    ReaderSetup setup;
    setup.shelf = &shelf;
    setup.records = &records;
    setup.userFolder = userFolder;
    pane.Create(host.Hwnd(), setup);
    pane.PlacePages(RECT{0, 0, kWidth, kHeight});
    pane.Show(true);
    pane.OpenBook(1, true);
    Floor floor(host.Hwnd(), bookPath, RGB(255, 255, 255));
    ::MoveWindow(floor.Window(), kWidth + 10, 0, kWidth, kHeight, TRUE);
    // Handles what creating and opening left in the queue, so that the first round does not pay
    // for it.
    Pump();

    if (argc > 2 && std::wstring(argv[2]) == L"parts") {
        // Where a turn's time goes: the last page stored, the page rendered, the note strip,
        // the paint; the floor's fill and paint.
        std::vector<double> store, render, notes, paint, fill, bare;
        for (int i = 0; i < turns + 2; ++i) {
            const int page = 1 + i % kPages;
            const double t0 = Now();
            shelf.SetLastPage(1, page);
            const double t1 = Now();
            reader::BookFile book;
            book.Open(bookPath);
            CBodyView::PageLook look;
            look.lineFeedFace = L"SimSun";
            {
                // The block ends the pause before t2 is read. RenderPage holds a pause of its own,
                // which nests in this one, so drawing comes back on here and the paint itself
                // falls between t3 and t4.
                CBodyView::DrawingPause pause(pane.PageView());
                pane.PageView().RenderPage(book, page, look);
            }
            const double t2 = Now();
            // With no notes and an empty strip this returns at once, so it shows the cost of a
            // page without notes.
            pane.NoteStrip().ShowNoteTexts({}, L"SimSun");
            const double t3 = Now();
            ::UpdateWindow(pane.PageView().Hwnd());
            const double t4 = Now();
            Pump();
            const double t5 = Now();
            floor.Show(page);
            const double t6 = Now();
            Pump();
            // The first two rounds only warm up and are dropped, which leaves exactly the
            // requested number of samples.
            if (i >= 2) {
                store.push_back(t1 - t0);
                render.push_back(t2 - t1);
                notes.push_back(t3 - t2);
                paint.push_back(t4 - t3);
                fill.push_back(floor.filled - t5);
                bare.push_back(t6 - floor.filled);
            }
        }
        std::printf(
            "reader: store %.2f render %.2f notes %.2f paint %.2f | floor: fill %.2f "
            "paint %.2f\n",
            Of(store).median, Of(render).median, Of(notes).median, Of(paint).median,
            Of(bare).median, Of(fill).median);
        return 0;
    }
    std::vector<double> turn;
    std::vector<double> bare;
    for (int i = 0; i < turns + 2; ++i) {
        const int page = 1 + i % kPages;
        // The clock starts before the page number is written, so filling the page box counts as
        // part of the turn.
        double start = Now();
        ::SetWindowTextW(pane.PageBoxWindow(), std::to_wstring(page).c_str());
        // The command carries no page number; it is passed through the box filled above. The
        // direct call keeps the message queue out of the measurement.
        pane.HandleCommand(ids::cmd::GoToBoxPage);
        ::UpdateWindow(pane.PageView().Hwnd());
        // UpdateWindow has painted the page synchronously by now. Without it the paint would wait
        // for Pump and go unmeasured.
        const double turnTime = Now() - start;
        Pump();
        start = Now();
        floor.Show(page);
        const double floorTime = Now() - start;
        Pump();
        if (i >= 2) {  // the first turns warm the fonts and caches
            turn.push_back(turnTime);
            bare.push_back(floorTime);
        }
    }
    const Stats t = Of(turn);
    const Stats f = Of(bare);
    std::printf("page: %zu bytes of text in %d runs, 2 pictures; %d turns each\n", pageText,
                kRunsPerPage, turns);
    std::printf("turn  (command to page drawn): median %.2f ms (quartiles %.2f-%.2f)\n", t.median,
                t.low, t.high);
    std::printf("floor (bare rich edit)       : median %.2f ms (quartiles %.2f-%.2f)\n", f.median,
                f.low, f.high);
    // Above 1 the reader is slower than the bare control: medians of 6 ms and 4 ms give 1.50.
    std::printf("ratio turn / floor: %.2f\n", t.median / f.median);

    ::DestroyWindow(host.Hwnd());
    // The pane was set up with a pointer to the shelf, so its windows go first.
    shelf.CloseShelf();
    ::OleUninitialize();
    return 0;
}
