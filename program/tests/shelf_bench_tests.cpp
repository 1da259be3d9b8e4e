// Shelf views benchmark (run with TOMELO_SHELF_BENCH=1, skipped otherwise; not a timed test): a
// shelf of 5,000 books (English and Chinese titles, covers for 1,000), each step alternating run
// by run with its floor in the same run:
//   sort by title, by pages   the table's header click, against a bare report list view of the
//                             same rows sorted by the same column, its keys read once (one read
//                             a row before the sort, the comparison on the keys), and, as a
//                             header click does, the other way each time (the list's merge sort
//                             costs far more on a reversed order than on a sorted one);
//   grid repaint              one full repaint of the grid, against a bare paint of the same
//                             items into an off-screen bitmap copied to the window: background,
//                             each visible item's cover (or the default cover) and its frame,
//                             its title and author in the grid's face, from texts in hand.
// Prints the medians in milliseconds and the ratios.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "service/download.h"
#include "shelf/bench/bench_support.h"
#include "shelf/shelf_art.h"
#include "shelf/shelf_text.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "ui/toolkit.h"

namespace {

using benchsupport::MeasurePair;
using benchsupport::Median;
using benchsupport::Now;

using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

// Also the row count the test asserts after the fill. BenchShelf gives every fifth book a cover,
// so 5000 makes 1000 covers.
constexpr int kBooks = 5000;

// Builds the rows from the index alone, with nothing random, so each launch of the benchmark sorts
// and paints the same shelf.
std::vector<ShelfRecordPtr> BenchShelf() {
    const wchar_t* words[] = {L"Lighthouse", L"River",    L"Garden",  L"Winter",  L"Stars",
                              L"Report",     L"Mountain", L"Harbour", L"Letters", L"Algorithms"};
    const wchar_t* chinese[] = {L"山中岁月", L"城市与河流", L"小熊的冬天", L"算法入门",
                                L"科技前沿"};
    std::vector<std::shared_ptr<Gdiplus::Bitmap>> covers;
    // Eight bitmaps are enough: the records share them by pointer. In each colour channel the
    // remainder is taken before the base is added, so red for variant 5 is 40 + 185 % 180 = 45,
    // and no channel can pass 255.
    for (int variant = 0; variant < 8; ++variant) {
        const std::string png = shelftest::SolidPng(
            300, 400,
            RGB(40 + variant * 37 % 180, 60 + variant * 53 % 160, 80 + variant * 71 % 150));
        covers.push_back(CoverOfBytes(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    }
    std::vector<ShelfRecordPtr> records;
    for (int i = 0; i < kBooks; ++i) {
        // Every fourth title is Chinese. Book 1 becomes "The Harbour of Winter 1" (words 7 and 3),
        // book 3 takes chinese[3] followed by its number. The trailing index keeps all titles
        // distinct, so a title sort has no ties.
        const std::wstring title = i % 4 == 3
                                       ? std::wstring(chinese[i % 5]) + L" " + std::to_wstring(i)
                                       : std::wstring(L"The ") + words[(i * 7) % 10] + L" of " +
                                             words[(i * 3) % 10] + L" " + std::to_wstring(i);
        // The ids run from 1000 to 5999 and the shifted byte cycles through 1, 2, 4 and 8. The
        // value 8 + (i * 37) % 700 stays within 8 to 707 and repeats every 700 books, so equal
        // values do occur.
        ShelfRecordPtr record = Book(1000 + i, title, static_cast<uint8_t>(1 << (i % 4)),
                                     L"Category " + std::to_wstring(i % 40), 8 + (i * 37) % 700,
                                     L"Author " + std::to_wstring(i % 300));
        if (i % 5 == 0) {
            // Dividing by 5 first makes neighbouring covered books differ: books 0, 5 and 35 take
            // covers 0, 1 and 7, and book 40 starts again at 0.
            record->SetCover(covers[static_cast<size_t>(i / 5) % covers.size()]);
        }
        records.push_back(record);
    }
    return records;
}

// A bare report list view with the same rows, its item data the row's number at the fill.
struct BareList {
    HWND list = nullptr;
    // Both key arrays are indexed by an item's lParam, not by its present row, because the sort
    // moves the rows while it reads the keys.
    std::vector<std::wstring> titles;
    std::vector<long long> pages;
    // The direction the next sort of each column will take, not that of the last one. Sort reads
    // the flag and then flips it.
    bool ascending[shelf::kShelfColumnCount] = {true, true, true, true, true, true};
    bool descending = false;  // of the sort under way
    BareList(HWND parent, const RECT& rect, const shelf::CeView& view) {
        // Created without WS_VISIBLE, so it stays hidden until the test shows it. The rectangle
        // must be in the parent's client coordinates.
        list = ::CreateWindowExW(0, WC_LISTVIEWW, L"",
                                 WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                 rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
        // The columns have to exist before the fill, since the cell texts below are set by subitem
        // number.
        for (int c = 0; c < shelf::kShelfColumnCount; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            column.cx = 120;
            ::SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        }
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        for (int row = 0; row < view.RowCount(); ++row) {
            // Not const, because pszText is a writable pointer. The list view keeps its own copy
            // of the text, so the string may go at the end of the pass.
            std::wstring title = view.Cell(row, 0);
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = row;
            item.pszText = title.data();
            // This number stays with the item wherever a sort moves it, and is what the comparison
            // functions receive.
            item.lParam = row;
            ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            // Starts at 1 because the text of column 0 went in with the item itself.
            for (int c = 1; c < shelf::kShelfColumnCount; ++c) {
                std::wstring text = view.Cell(row, c);
                LVITEMW cell{};
                cell.iSubItem = c;
                cell.pszText = text.data();
                ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
            }
        }
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    }
    ~BareList() { ::DestroyWindow(list); }

    // Reads each row's key once, then sorts on the keys, each time the other way.
    void Sort(int column, bool numbers) {
        // The first sort of a column finds true, so it runs ascending and leaves false. The second
        // finds false, runs descending and leaves true.
        descending = !ascending[column];
        ascending[column] = !ascending[column];
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        // Sized to the item count, which covers every lParam from 0 to count - 1. Both arrays are
        // reset, though only one is filled for a given column.
        titles.assign(static_cast<size_t>(count), std::wstring());
        pages.assign(static_cast<size_t>(count), 0);
        wchar_t text[512];
        for (int row = 0; row < count; ++row) {
            LVITEMW item{};
            item.mask = LVIF_PARAM | LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 512;
            // Clears the previous row's text, so that it can't be taken for this row's key if the
            // message writes nothing.
            text[0] = L'\0';
            ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            // After an earlier sort the row and the lParam differ: if row 0 now holds the item
            // filled as row 42, its key goes to slot 42.
            const auto at = static_cast<size_t>(item.lParam);
            if (numbers) {
                // Gives 0 for a cell that doesn't start with a number, and stops at the first
                // character that isn't a digit.
                pages[at] = std::wcstoll(text, nullptr, 10);
            } else {
                titles[at] = text;
            }
        }
        ::SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this),
                       reinterpret_cast<LPARAM>(numbers ? ComparePages : CompareTitles));
    }
    // Static because the list view calls it as a plain function; the object arrives through the
    // third argument. The order is by code unit, not by locale, so the titles starting with "The"
    // come before the Chinese ones.
    static int CALLBACK CompareTitles(LPARAM a, LPARAM b, LPARAM self) {
        const auto* bare = reinterpret_cast<const BareList*>(self);
        const int order =
            bare->titles[static_cast<size_t>(a)].compare(bare->titles[static_cast<size_t>(b)]);
        // Only the sign counts, so negating it reverses the order and leaves ties at 0.
        return bare->descending ? -order : order;
    }
    static int CALLBACK ComparePages(LPARAM a, LPARAM b, LPARAM self) {
        const auto* bare = reinterpret_cast<const BareList*>(self);
        const long long x = bare->pages[static_cast<size_t>(a)];
        const long long y = bare->pages[static_cast<size_t>(b)];
        // Compared rather than subtracted, since a long long difference might not fit in the int
        // that is returned.
        const int order = x < y ? -1 : (x > y ? 1 : 0);
        return bare->descending ? -order : order;
    }
};

// The bare paint of the grid's visible items, from what it was given.
struct BareGrid {
    // Holds all that varies from item to item, so that Paint does no look-ups, scaling or text
    // shortening of its own.
    struct Item {
        RECT icon;
        std::wstring title;
        std::wstring author;
        // Borrowed, as nothing here deletes it: the bitmap has to stay valid until the last Paint.
        // When it is null, coverSize isn't read.
        HBITMAP cover;  // null: the default cover
        SIZE coverSize;
    };
    std::vector<Item> items;
    // Has to be loaded before Paint, which takes the frame and the default cover from it.
    shelf::ShelfArt art;
    // Also borrowed. The caller keeps the font alive for as long as Paint may run.
    HFONT font = nullptr;

    // Composes the whole client area in memory and copies it over once at the end. It draws
    // straight to the window's DC, outside WM_PAINT.
    void Paint(HWND target) {
        RECT client{};
        ::GetClientRect(target, &client);
        tomelo::WindowDc screen(target);
        tomelo::MemoryDc memory(::CreateCompatibleDC(screen.Get()));
        // Made compatible with the screen DC, because a fresh memory DC holds a monochrome bitmap
        // and would give a monochrome buffer. Locals are destroyed in reverse order, so the
        // selection declared next ends before this bitmap goes.
        tomelo::UniqueBitmap buffer(
            ::CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
        tomelo::SelectedObject selected(memory.Get(), buffer.Get());
        tomelo::UniqueBrush brush(::CreateSolidBrush(RGB(19, 19, 19)));
        ::FillRect(memory.Get(), &client, brush.Get());
        tomelo::SelectedObject chosenFont(memory.Get(), font);
        ::SetBkMode(memory.Get(), TRANSPARENT);
        ::SetTextColor(memory.Get(), RGB(255, 255, 255));
        tomelo::MemoryDc source(::CreateCompatibleDC(screen.Get()));
        // Uses the source's own alpha, with the constant alpha at its full 255. AC_SRC_ALPHA
        // expects 32-bit sources with premultiplied colour.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        const CImg& frame = art.CoverFrame();
        const CImg& fallback = art.DefaultCover();
        for (const Item& item : items) {
            const int width = item.icon.right - item.icon.left;
            if (item.cover != nullptr) {
                // Centres the cover in the icon: with a width of 150 and a cover 90 wide, x is 30
                // pixels from the left edge.
                const int x = item.icon.left + (width - item.coverSize.cx) / 2;
                const int y = item.icon.top + 23;
                // One source DC serves the cover and then the frame. The bitmap it started with is
                // kept here and put back after the last blend.
                HGDIOBJ old = ::SelectObject(source.Get(), item.cover);
                ::AlphaBlend(memory.Get(), x, y, item.coverSize.cx, item.coverSize.cy, source.Get(),
                             0, 0, item.coverSize.cx, item.coverSize.cy, blend);
                // The frame's nine parts, 9-pixel corners, the middles stretched.
                ::SelectObject(source.Get(), frame.Handle());
                const int c = 9;
                const int fw = frame.Width();
                const int fh = frame.Height();
                // The frame's outer box is the cover grown by 9 pixels on each side, so mw and mh
                // come out as the cover's own size. With x = 30 and a cover 90 wide, l = 21, r =
                // 129 and mw = 129 - 21 - 18 = 90.
                const int l = x - c;
                const int t = y - c;
                const int r = x + item.coverSize.cx + c;
                const int b = y + item.coverSize.cy + c;
                const int mw = r - l - 2 * c;
                const int mh = b - t - 2 * c;
                // Each row holds the target x, y, width and height, then the same four for the
                // source. The centre has no row, so nothing is blended over the cover itself.
                const int parts[8][8] = {
                    {l, t, c, c, 0, 0, c, c},
                    {l + c, t, mw, c, c, 0, fw - 2 * c, c},
                    {r - c, t, c, c, fw - c, 0, c, c},
                    {l, t + c, c, mh, 0, c, c, fh - 2 * c},
                    {r - c, t + c, c, mh, fw - c, c, c, fh - 2 * c},
                    {l, b - c, c, c, 0, fh - c, c, c},
                    {l + c, b - c, mw, c, c, fh - c, fw - 2 * c, c},
                    {r - c, b - c, c, c, fw - c, fh - c, c, c},
                };
                for (const auto& p : parts) {
                    ::AlphaBlend(memory.Get(), p[0], p[1], p[2], p[3], source.Get(), p[4], p[5],
                                 p[6], p[7], blend);
                }
                ::SelectObject(source.Get(), old);
            } else {
                // The default cover is drawn at its own size and without the frame, at the same
                // distance from the icon's top.
                HGDIOBJ old = ::SelectObject(source.Get(), fallback.Handle());
                ::AlphaBlend(memory.Get(), item.icon.left + (width - fallback.Width()) / 2,
                             item.icon.top + 23, fallback.Width(), fallback.Height(), source.Get(),
                             0, 0, fallback.Width(), fallback.Height(), blend);
                ::SelectObject(source.Get(), old);
            }
            // Two bands 14 pixels high with one pixel between them: for a bottom of 200 the title
            // takes 171 to 185 and the author 186 to 200. DT_NOPREFIX keeps an ampersand in a
            // title from turning into an underline.
            RECT line{item.icon.left, item.icon.bottom - 29, item.icon.right,
                      item.icon.bottom - 15};
            ::DrawTextW(memory.Get(), item.title.c_str(), static_cast<int>(item.title.size()),
                        &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
            line = RECT{item.icon.left, item.icon.bottom - 14, item.icon.right, item.icon.bottom};
            ::DrawTextW(memory.Get(), item.author.c_str(), static_cast<int>(item.author.size()),
                        &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
        }
        ::BitBlt(screen.Get(), 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
    }
};

// A ratio above 1 means the shelf's own step took longer than its floor. A floor of zero prints
// 0.00 instead of dividing by it.
void Print(const char* step, double ours, double floor) {
    std::printf("  %-24s %8.2f ms   floor %8.2f ms   ratio %5.2f\n", step, ours, floor,
                floor > 0 ? ours / floor : 0.0);
}

}  // namespace

TEST(ShelfBenchmark, SortsAndTheGridRepaintAt5000BooksAgainstTheirFloors) {
    wchar_t flag[8] = {};
    // The call returns 0 when the variable is unset or empty. Any other value runs the benchmark,
    // even "0".
    if (::GetEnvironmentVariableW(L"TOMELO_SHELF_BENCH", flag, 8) == 0) {
        GTEST_SKIP() << "set TOMELO_SHELF_BENCH=1 to run the shelf views benchmark";
    }
    ShelfBed bed;
    ShelfTestWindow window(bed.services);
    window.views.FillFromShelf(BenchShelf());
    shelf::CeView& view = window.views.View();
    // BareList copies its rows from the view, so a short fill would shrink both sides without
    // showing in the figures.
    ASSERT_EQ(view.RowCount(), kBooks);
    // The window rectangle is in screen coordinates, while a child is placed in its parent's
    // client coordinates; hence the mapping of both corners.
    RECT place{};
    ::GetWindowRect(view.Hwnd(), &place);
    ::MapWindowPoints(nullptr, window.Hwnd(), reinterpret_cast<POINT*>(&place), 2);
    // Filled before any sort, so both lists start from the same row order. Being declared after
    // the window, it is destroyed before its parent.
    BareList bare(window.Hwnd(), place, view);
    // The two lists occupy the same place, so one is hidden before the other is shown.
    auto showOurs = [&] {
        ::ShowWindow(bare.list, SW_HIDE);
        ::ShowWindow(view.Hwnd(), SW_SHOW);
        ::UpdateWindow(window.Hwnd());
    };
    auto showBare = [&] {
        ::ShowWindow(view.Hwnd(), SW_HIDE);
        ::ShowWindow(bare.list, SW_SHOW);
        ::UpdateWindow(window.Hwnd());
    };
    const int runs = 15;
    // The 5 repeats the cover interval in BenchShelf; the two have to change together.
    std::printf("shelf views, %d books, %d covers, median of %d runs\n", kBooks, kBooks / 5, runs);

    // Sorts, as tables.
    auto ourTable = [&] {
        showOurs();
        window.views.SetTableMode();
        ::UpdateWindow(view.Hwnd());
    };
    // The arguments are a preparation and a step for the shelf, then the same pair for the floor.
    // In the result, first is the shelf's time and second the floor's.
    const auto title = MeasurePair(
        runs, ourTable, [&] { view.SortByColumn(shelf::kTitleColumn); }, showBare,
        [&] { bare.Sort(shelf::kTitleColumn, false); });
    // Here the floor parses its keys to numbers, since as text "100" would sort before "20".
    const auto pages = MeasurePair(
        runs, ourTable, [&] { view.SortByColumn(shelf::kPagesColumn); }, showBare,
        [&] { bare.Sort(shelf::kPagesColumn, true); });

    // The grid: the covers of the first screen made once, the bare items taken from the view
    // before the timing.
    showOurs();
    window.views.SetGridMode();
    ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    BareGrid grid;
    ASSERT_TRUE(grid.art.Load());
    tomelo::UniqueFont gridFont(ui::MakeFont(L"宋体", 12));
    grid.font = gridFont.Get();
    // Kept apart from the view, and alive past the timing below, as the grid items hold only the
    // bitmap handles obtained through it.
    shelf::CoverThumbnails thumbnails;
    // A half-open range: last is one past the final visible row.
    const auto [first, last] = view.VisibleGridRows();
    for (int row = first; row < last; ++row) {
        // The sorts have reordered the rows, so the record is found by its book id and not by the
        // row number.
        const ShelfRecordPtr record = window.views.Records().Find(view.BookOfRow(row));
        ASSERT_TRUE(record);
        const shelf::CoverThumbnails::Thumbnail thumbnail =
            thumbnails.Get(record->BookId(), record->Cover());
        // The texts are shortened and the rectangles fetched here, once, which keeps that work out
        // of the floor's time.
        grid.items.push_back({view.IconRect(row), shelf::ShortenForDisplay(record->Title()),
                              shelf::ShortenForDisplay(record->Author()), thumbnail.bitmap,
                              SIZE{thumbnail.width, thumbnail.height}});
    }
    // Nothing needs preparing, as both sides paint the same visible window. RDW_UPDATENOW makes
    // the paint happen inside the call; without it the call would only mark the area and return.
    const auto repaint = MeasurePair(
        runs, [] {},
        [&] { ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); },
        [] {}, [&] { grid.Paint(view.Hwnd()); });

    Print("sort by title", title.first, title.second);
    Print("sort by pages", pages.first, pages.second);
    Print("grid repaint", repaint.first, repaint.second);
    // Recorded as properties for the test report. No ratio is asserted, so a slow machine can't
    // fail the test.
    RecordProperty("sort_title_ratio", std::to_string(title.first / title.second));
    RecordProperty("sort_pages_ratio", std::to_string(pages.first / pages.second));
    RecordProperty("grid_repaint_ratio", std::to_string(repaint.first / repaint.second));
}
