// Page-turn benchmark (run with TOMELO_PAGE_BENCH=1, skipped otherwise; not a timed test): a book
// of 4 KB pages, each of 40 styled runs (Latin and Chinese, six faces, five sizes, colours) with
// two pictures. Measured alternately, turn by turn, in the same run:
//   turn   the reader's page command, from the command to the page view drawn;
//   floor  a bare rich edit of the same size and text area given the same runs as one RTF
//          stream (drawing suspended, sizes in whole half-points as RTF has them, each face by
//          its name) and the two pictures inserted after it, then drawn; the page and its
//          pictures read with the book reader, the pictures decoded with GDI+.
// At the default zoom (18 twips a point) and at 20, where every size is whole half-points.
// Prints the medians (and quartiles) in milliseconds and the ratio turn / floor.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <richedit.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/com.h"
#include "base/handles.h"
#include "ids.h"
#include "reader/book_file.h"
#include "reader/image_data_object.h"
#include "reader_support.h"
#include "shelf/bench/bench_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

namespace {

using benchsupport::Now;

using readertest::ReaderBed;

constexpr int kPages = 4;
constexpr int kRunsPerPage = 40;

tomelo::writer::Book BenchBook() {
    using tomelo::writer::Fragment;
    tomelo::writer::Book book;
    const char* faces[] = {"Times New Roman", "Arial", "SimSun", "宋体", "Courier New", "Tahoma"};
    for (int s = 0; s < 12; ++s) {
        book.styles.push_back({static_cast<uint8_t>(10 + s % 5 * 2),
                               static_cast<uint32_t>(0x101010 * (s % 8) + 0x000040 * (s % 3)),
                               s % 4 == 0, faces[s % 6]});
    }
    book.images = {readertest::MakePng(240, 160, RGB(60, 110, 170)),
                   readertest::MakePng(180, 120, RGB(170, 90, 40))};
    const std::string latin =
        "The lighthouse keeper climbed the narrow stairs each evening, trimmed the wick and "
        "lit the lamp above the grey sea ";
    const std::string chinese = "山中岁月，静水流深，灯下是写了一半的信，窗外的雨停了。";
    for (int p = 0; p < kPages; ++p) {
        tomelo::writer::Page page;
        for (int r = 0; r < kRunsPerPage; ++r) {
            if (r % 4 == 0) page.segments.emplace_back();
            const uint16_t style = static_cast<uint16_t>((r + p) % 12);
            const bool chineseRun = style % 6 == 2 || style % 6 == 3;
            page.segments.back().fragments.push_back(
                Fragment::Text(style, (chineseRun ? chinese : latin) + " "));
            if (r == 12 || r == 28) {
                page.segments.back().fragments.push_back(
                    Fragment::Image(static_cast<uint16_t>(r == 12 ? 0 : 1), 0, 0));
            }
        }
        book.pages.push_back(std::move(page));
    }
    return book;
}

// RTF for a text: its own characters escaped, paragraph marks, the rest as \u.
void AppendRtfText(std::string& rtf, const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c == L'\\' || c == L'{' || c == L'}') {
            rtf += '\\';
            rtf += static_cast<char>(c);
        } else if (c == L'\r') {
            rtf += "\\par ";
        } else if (c >= 0x20 && c < 0x7F) {
            rtf += static_cast<char>(c);
        } else {
            rtf += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
        }
    }
}

// The bare rich edit: the page as one RTF stream, the pictures after it.
class Floor {
public:
    Floor(HWND parent, const RECT& place, const RECT& textArea, const std::wstring& bookPath)
        : path_(bookPath) {
        rich_ = ::CreateWindowExW(0, L"RichEdit20W", L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                  place.left, place.top, place.right - place.left,
                                  place.bottom - place.top, parent, nullptr, nullptr, nullptr);
        ::SendMessageW(rich_, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
        ::SendMessageW(rich_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&textArea));
    }
    ~Floor() { ::DestroyWindow(rich_); }
    HWND Window() const { return rich_; }

    void Show(int pageNumber, int zoom) {
        reader::BookFile book;
        book.Open(path_);
        reader::BookStyles styles;
        reader::BookPageRecord page;
        book.ReadStyles(styles);
        book.ReadPage(pageNumber, page);
        ::SendMessageW(rich_, WM_SETREDRAW, FALSE, 0);
        pictures_.clear();
        std::string fonts = "{\\fonttbl{\\f0\\fnil\\fcharset1 SimSun;}";
        for (uint16_t s = 0; s < styles.Count(); ++s) {
            fonts += "{\\f" + std::to_string(s + 1) + "\\fnil\\fcharset1 ";
            AppendRtfText(fonts, Utf8ToWide(styles.At(s)->font_name));
            fonts += ";}";
        }
        std::string colours = "{\\colortbl;\\red0\\green0\\blue0;";
        for (uint16_t s = 0; s < styles.Count(); ++s) {
            const COLORREF c = styles.At(s)->colour;
            colours += "\\red" + std::to_string(GetRValue(c)) + "\\green" +
                       std::to_string(GetGValue(c)) + "\\blue" + std::to_string(GetBValue(c)) + ";";
        }
        std::string body;
        std::vector<std::pair<LONG, uint16_t>> pictures;  // place, image
        LONG length = 0;
        const BookPage& decoded = page.Page();
        for (uint16_t s = 0; s < decoded.segment_count; ++s) {
            const BookSegment& segment = decoded.segments[s];
            for (uint16_t f = 0; f < segment.fragment_count; ++f) {
                const BookFragment& fragment = segment.fragments[f];
                if (fragment.type == 0) {
                    pictures.emplace_back(length++, fragment.index);
                    continue;
                }
                const BookStyle* style = styles.At(fragment.index);
                const std::wstring text = Utf8ToWide(fragment.text);
                body += "{\\f" + std::to_string(fragment.index + 1) + "\\fs" +
                        std::to_string(style->size * zoom / 10) + "\\cf" +
                        std::to_string(fragment.index + 2) + (style->italic ? "\\i" : "\\i0") +
                        "\\b0 ";
                AppendRtfText(body, text);
                body += "}";
                length += static_cast<LONG>(text.size());
            }
            body += "{\\f0\\fs18\\cf1\\i0\\b0\\par}";
            ++length;
        }
        const std::string rtf = "{\\rtf1\\ansi" + fonts + "}" + colours + "}" + body + "}";
        struct Source {
            const std::string* text;
            size_t at;
        } source{&rtf, 0};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
            auto* from = reinterpret_cast<Source*>(cookie);
            const size_t count =
                std::min<size_t>(static_cast<size_t>(size), from->text->size() - from->at);
            std::memcpy(buffer, from->text->data() + from->at, count);
            from->at += count;
            *done = static_cast<LONG>(count);
            return 0;
        };
        ::SendMessageW(rich_, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
        for (const auto& [at, image] : pictures) {
            reader::BookBytes bytes;
            book.ReadImage(image, bytes);
            auto owned = tomelo::ComPtr<IStream>::Adopt(
                ::SHCreateMemStream(bytes.Data(), static_cast<UINT>(bytes.Size())));
            Gdiplus::Bitmap bitmap(owned.Get());
            HBITMAP device = nullptr;
            bitmap.GetHBITMAP(Gdiplus::Color(255, 255, 255, 255), &device);
            pictures_.emplace_back(device);
            CHARRANGE place{at, at};
            ::SendMessageW(rich_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&place));
            CImageDataObject::InsertBitmap(rich_, device);
        }
        ::SendMessageW(rich_, EM_SETSEL, 0, 0);
        ::SendMessageW(rich_, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(rich_, nullptr, TRUE);
        ::UpdateWindow(rich_);
    }

private:
    std::wstring path_;
    HWND rich_ = nullptr;
    std::vector<tomelo::UniqueBitmap> pictures_;
};

struct Quartiles {
    double median, low, high;
};

Quartiles Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {times[n / 2], times[n / 4], times[n * 3 / 4]};
}

}  // namespace

TEST(PageTurnBenchmark, ThePageCommandAgainstOneRtfStreamIntoABareRichEdit) {
    wchar_t flag[8] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_PAGE_BENCH", flag, 8) == 0) {
        GTEST_SKIP() << "set TOMELO_PAGE_BENCH=1 to run the page-turn benchmark";
    }
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(ReaderBed::kBookId), BenchBook()));
    bed.AddRecord(ReaderBed::kBookId, kPages, L"Bench", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(ReaderBed::kBookId, true));
    // The floor lies over the page view, in its place, with the same text area.
    HWND view = pane.PageView().Hwnd();
    RECT place{};
    ::GetWindowRect(view, &place);
    ::MapWindowPoints(nullptr, bed.Host().Hwnd(), reinterpret_cast<POINT*>(&place), 2);
    RECT textArea{};
    ::SendMessageW(view, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&textArea));
    Floor floor(bed.Host().Hwnd(), place, textArea, bed.BookPath(ReaderBed::kBookId));
    testsupport::PumpMessages(20);

    const int turns = 30;
    std::printf("page turn, %d runs and 2 pictures, %d turns each\n", kRunsPerPage, turns);
    double ratio = 0;
    for (const int zoom : {18, 20}) {
        pane.PageView().SetZoom(zoom);
        std::vector<double> ours;
        std::vector<double> bare;
        for (int i = 0; i < turns + 2; ++i) {
            const int page = 1 + i % kPages;
            // Whichever is measured is the one on top, so that both draw on the screen.
            ::SetWindowPos(view, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            testsupport::PumpMessages(0);
            double start = Now();
            ::SetWindowTextW(pane.PageBoxWindow(), std::to_wstring(page).c_str());
            pane.HandleCommand(ids::cmd::GoToBoxPage);
            ::UpdateWindow(view);
            const double turn = Now() - start;
            ::SetWindowPos(floor.Window(), HWND_TOP, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            testsupport::PumpMessages(0);
            start = Now();
            floor.Show(page, zoom);
            const double floorTime = Now() - start;
            if (i >= 2) {  // the first turns warm the fonts and caches
                ours.push_back(turn);
                bare.push_back(floorTime);
            }
        }
        const Quartiles t = Of(ours);
        const Quartiles f = Of(bare);
        std::printf("zoom %d\n", zoom);
        std::printf("  turn  (command to page drawn): median %.2f ms (quartiles %.2f-%.2f)\n",
                    t.median, t.low, t.high);
        std::printf("  floor (one RTF stream, bare)  : median %.2f ms (quartiles %.2f-%.2f)\n",
                    f.median, f.low, f.high);
        std::printf("  ratio turn / floor: %.2f\n", t.median / f.median);
        if (zoom == 18) {
            ratio = t.median / f.median;
        }
    }
    RecordProperty("ratio", std::to_string(ratio));
}
