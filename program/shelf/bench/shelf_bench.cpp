// The shelf views at scale: a synthetic shelf of 5,000 books with covers for 1,000 of them on
// disk, and the same at 1,000 books (200 covers) to show that no step grows faster than the
// shelf. Each step is timed against its platform floor in the same run:
//   fill       Fill from shelf (the cached reply decoded, records, category rows, every row
//              shown) — a bare list view filled with the same rows by direct messages
//   covers     Load covers — GDI+ loading the same covers from memory in a bare loop
//   switch     grid to table and back, each repainted — a bare list view switched likewise
//   sort       by title and by pages — a bare list view sorted by the same column texts, its
//              keys read once, the other way each time as a header click does
//   repaint    one full repaint of the grid — the same covers and texts drawn with bare GDI
// (the suite's benchmark, TOMELO_SHELF_BENCH=1 program_shelf_tests, measures the sorts and the
// repaint against floors that also draw the cover frames, in the grid's face)
// Each step alternates with its floor, run by run, so that the machine's load falls on both.
// Times are medians of the runs (default 5; the short switch and sort steps three times as
// many), in milliseconds. The working set after the covers were loaded is shown too.
// A third argument adds books from this computer (the local shelf) beside the service's, that
// many at the largest size and a fifth of it at the smaller one, each with a cover:
//   shelf_bench.exe [runs] [books] [local books]
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/app.h"
#include "base/com.h"
#include "base/handles.h"
#include "base/window.h"
#include "book_writer.h"
#include "payload_writer.h"
#include "service/client.h"
#include "service/library_memory.h"
#include "service/session.h"
#include "service/shelf_sync.h"
#include "shelf/bench/bench_support.h"
#include "shelf/local_shelf.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_views.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "ui/toolkit.h"

namespace {

using benchsupport::CoverPng;
using benchsupport::MeasurePair;
using benchsupport::Median;
using benchsupport::Now;
using benchsupport::ShelfItems;

namespace writer = tomelo::writer;

// Handles what is already queued and returns when nothing is left, so that the messages from
// creating and moving windows do not fall into the first timed step.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Replaces an existing file. True means that the whole size was written in the single call; a
// short write counts as a failure.
bool WriteAll(const std::wstring& path, const void* bytes, size_t size) {
    tomelo::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.Get(), bytes, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

// The views need an owner to report to. Here the requests are ignored, and MainWindow is the one
// function with a real answer, so window must be set before the views are created.
struct Owner : shelf::ShelfViewsOwner {
    HWND window = nullptr;
    void OpenBook(int32_t) override {}
    void DownloadRequested(int32_t) override {}
    void ShowBookMenu(int32_t, POINT) override {}
    void SetShelfHeading(const std::wstring&) override {}
    void RunCommand(UINT) override {}
    HWND MainWindow() const override { return window; }
};

// A bare report/icon list view with the same rows, filled and sorted by direct messages.
struct BareList {
    HWND list = nullptr;
    HIMAGELIST items = nullptr;
    BareList(HWND parent, const RECT& rect) {
        list = ::CreateWindowExW(0, WC_LISTVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL |
                                     LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                                 rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
        items = ImageList_Create(130, 180, ILC_COLOR32, 1, 1);
        ::SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(items));
        const wchar_t* titles[] = {L"Title", L"Author", L"Last read",
                                   L"Added", L"Pages",  L"Status"};
        for (int c = 0; c < 6; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 120;
            column.pszText = const_cast<wchar_t*>(titles[c]);
            ::SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        }
    }
    ~BareList() {
        ::DestroyWindow(list);
        ImageList_Destroy(items);
    }
    void Fill(const std::vector<ShelfRecordPtr>& records) {
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            std::wstring texts[6] = {(*record)->Title(),
                                     (*record)->Author(),
                                     L"",
                                     L"",
                                     std::to_wstring((*record)->Pages()),
                                     L"Not downloaded"};
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = ListView_GetItemCount(list);
            item.pszText = texts[0].data();
            item.lParam = item.iItem;  // the row's number: the index of its sort key
            const int row = static_cast<int>(
                ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            for (int c = 1; c < 6; ++c) {
                LVITEMW cell{};
                cell.iSubItem = c;
                cell.pszText = texts[c].data();
                ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
            }
        }
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    }
    void Clear() { ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); }
    void SetStyle(DWORD type) {
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        const LONG style = ::GetWindowLongW(list, GWL_STYLE) & ~(LVS_TYPEMASK | LVS_AUTOARRANGE);
        ::SetWindowLongW(list, GWL_STYLE, style | type | (type == LVS_ICON ? LVS_AUTOARRANGE : 0));
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(list, nullptr, TRUE);
        ::UpdateWindow(list);
    }
    // The column's keys read once (by the row's item data), compared in the sort; each sort of
    // a column the other way from the last.
    std::vector<std::wstring> keys;
    std::vector<int> numbers;
    bool ascending[6] = {true, true, true, true, true, true};
    bool descending = false;
    bool byNumber = false;
    static int CALLBACK Compare(LPARAM first, LPARAM second, LPARAM sort) {
        const auto* self = reinterpret_cast<const BareList*>(sort);
        const size_t a = static_cast<size_t>(first);
        const size_t b = static_cast<size_t>(second);
        int order = 0;
        if (self->byNumber) {
            order =
                self->numbers[a] < self->numbers[b] ? -1 : (self->numbers[a] > self->numbers[b]);
        } else {
            order = self->keys[a].compare(self->keys[b]);
        }
        return self->descending ? -order : order;
    }
    void Sort(int column, bool numbersColumn) {
        const int count = ListView_GetItemCount(list);
        keys.assign(static_cast<size_t>(count), std::wstring());
        numbers.assign(static_cast<size_t>(count), 0);
        byNumber = numbersColumn;
        descending = !ascending[column];
        ascending[column] = !ascending[column];
        wchar_t text[260];
        for (int row = 0; row < count; ++row) {
            LVITEMW item{};
            item.mask = LVIF_PARAM | LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 260;
            text[0] = L'\0';
            ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            const size_t at = static_cast<size_t>(item.lParam);
            if (numbersColumn) {
                numbers[at] = _wtoi(text);
            } else {
                keys[at] = text;
            }
        }
        ::SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(this),
                       reinterpret_cast<LPARAM>(Compare));
    }
};

struct Host : tomelo::Window {
    // The window has to be visible, as a hidden one would not paint and the repaint and switch
    // steps would measure nothing. It is shown without taking the focus.
    Host() {
        Create(nullptr, L"shelf bench", WS_POPUP | WS_CLIPCHILDREN, 0, RECT{10, 10, 1010, 710});
        ::ShowWindow(Hwnd(), SW_SHOWNOACTIVATE);
    }
};

// The medians of one shelf size in milliseconds, with each step beside its floor. The switch has
// two floors, one per direction.
struct Results {
    int books = 0;
    double fill = 0, fillFloor = 0;
    double covers = 0, coversFloor = 0;
    double toTable = 0, toGrid = 0, switchFloorReport = 0, switchFloorIcon = 0;
    double sortTitle = 0, sortTitleFloor = 0, sortPages = 0, sortPagesFloor = 0;
    double repaint = 0, repaintFloor = 0;
    double workingSetMb = 0;  // after the covers were loaded
};

Results RunScale(int books, int localBooks, int runs, const std::wstring& programFolder,
                 AccountSession& session, const LanguagePacks& texts) {
    Results results;
    results.books = books;
    ServiceContext context;
    context.programFolder = programFolder;
    context.session = &session;
    context.texts = &texts;
    const std::wstring folder = context.UserFolder();
    CreateFolderPath(folder);

    // The cached shelf reply and a book file with a cover for every fifth book.
    const std::vector<writer::ShelfItem> items = ShelfItems(books);
    const writer::Bytes payload = writer::ShelfPayload(1, items);
    WriteAll(folder + L"shelf.res", payload.data(), payload.size());
    std::vector<writer::Bytes> coverBytes;
    for (int variant = 0; variant < 8; ++variant) coverBytes.push_back(CoverPng(variant));
    std::vector<const writer::Bytes*> diskCovers;
    for (int i = 0; i < books; i += 5) {
        writer::Book book;
        book.cover = coverBytes[static_cast<size_t>(i / 5) % coverBytes.size()];
        writer::Page page;
        page.segments.push_back({{writer::Fragment::Text(0, "page")}});
        book.pages.push_back(page);
        book.styles.push_back(writer::Style{});
        const writer::Bytes file = writer::WriteBook(book);
        WriteAll(folder + std::to_wstring(items[static_cast<size_t>(i)].bookid) + L".tomelo",
                 file.data(), file.size());
        diskCovers.push_back(&coverBytes[static_cast<size_t>(i / 5) % coverBytes.size()]);
    }

    // The local shelf: its list and a book file with a cover for each of its books.
    if (localBooks > 0) {
        shelf::LocalShelfFile local;
        for (int i = 0; i < localBooks; ++i) {
            const int32_t id = -1 - i;
            writer::Book book;
            book.cover = coverBytes[static_cast<size_t>(i) % coverBytes.size()];
            writer::Page page;
            page.segments.push_back({{writer::Fragment::Text(0, "page")}});
            book.pages.push_back(page);
            book.styles.push_back(writer::Style{});
            const writer::Bytes file = writer::WriteBook(book);
            WriteAll(folder + std::to_wstring(id) + L".tomelo", file.data(), file.size());
            diskCovers.push_back(&coverBytes[static_cast<size_t>(i) % coverBytes.size()]);
            local.books.push_back(shelf::LocalBook{id, 1, L"2024-05-01 10:00:00",
                                                   L"Local book " + std::to_wstring(i + 1), L"Me",
                                                   L"C:\\books\\" + std::to_wstring(i)});
        }
        local.nextId = -1 - localBooks;
        shelf::SaveLocalShelf(shelf::LocalShelfPath(folder), local);
    }

    ShelfDocument document;
    document.OpenOrCreateShelf(programFolder, session.UserId());
    // The downloaded books have their entries, as a real account's document does.
    const std::wstring created = L"2024-05-01 10:00:00";
    const int downloaded = 0;
    for (int i = 0; i < books; i += 5) {
        document.SetDownloadEntry(static_cast<int>(items[static_cast<size_t>(i)].bookid), &created,
                                  &downloaded, &created);
    }
    shelf::ShelfServices services;
    services.context = &context;
    services.document = &document;
    services.texts = &texts;
    Host host;
    Owner owner;
    owner.window = host.Hwnd();
    const RECT area{216, 8, 992, 692};
    shelf::ShelfViews views;
    views.Create(host.Hwnd(), services, owner);
    ::MoveWindow(views.View().Hwnd(), area.left, area.top, area.right - area.left,
                 area.bottom - area.top, TRUE);
    ::MoveWindow(views.Filters().Hwnd(), 8, 126, 200, 560, TRUE);
    Pump();

    shelf::CeView& view = views.View();
    BareList bare(host.Hwnd(), area);
    ::ShowWindow(bare.list, SW_HIDE);
    // Which of the two lists is on screen (the other hidden), repainted before a timed step.
    auto showOurs = [&] {
        ::ShowWindow(bare.list, SW_HIDE);
        ::ShowWindow(view.Hwnd(), SW_SHOW);
        ::UpdateWindow(host.Hwnd());
    };
    auto showBare = [&] {
        ::ShowWindow(view.Hwnd(), SW_HIDE);
        ::ShowWindow(bare.list, SW_SHOW);
        ::UpdateWindow(host.Hwnd());
    };

    // Fill from shelf: decode the cache, make the records, category rows, every row shown.
    std::vector<ShelfRecordPtr> records;
    std::tie(results.fill, results.fillFloor) = MeasurePair(
        runs,
        [&] {
            views.FillFromShelf({});
            showOurs();
        },
        [&] {
            LoadShelfCache(context,
                           [&](const ShelfList& list) { records = shelf::RecordsOfShelf(list); });
            views.FillFromShelf(records);
        },
        [&] {
            bare.Clear();
            showBare();
        },
        [&] { bare.Fill(views.Records().Records()); });
    views.FillFromShelf(records);
    showOurs();

    // Load covers.
    std::tie(results.covers, results.coversFloor) = MeasurePair(
        runs, nullptr,
        [&] {
            shelf::CoverPassSteps steps;
            steps.coverLoaded = [&](int32_t id) { view.RedrawBook(id); };
            shelf::LoadCovers(context, views.Records(), false, steps);
        },
        nullptr,
        [&] {
            for (const writer::Bytes* bytes : diskCovers) {
                IStream* stream =
                    ::SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size()));
                std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
                stream->Release();
                if (bitmap->GetWidth() == 0) std::printf("bad cover\n");
            }
        });
    PROCESS_MEMORY_COUNTERS memory{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
    results.workingSetMb = static_cast<double>(memory.WorkingSetSize) / (1024.0 * 1024.0);

    // One full repaint of the grid (the covers of the first screen made once before), against
    // the same items drawn with bare GDI calls (background, each visible item's cover thumbnail
    // blended and its two texts) into an off-screen bitmap copied to the window.
    ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    {
        const auto [first, last] = view.VisibleGridRows();
        Gdiplus::Bitmap source(84, 112, PixelFormat32bppPARGB);
        HBITMAP thumbnail = nullptr;
        source.GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &thumbnail);
        tomelo::UniqueBitmap owned(thumbnail);
        const HWND target = view.Hwnd();
        std::tie(results.repaint, results.repaintFloor) = MeasurePair(
            runs, nullptr,
            [&] { ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); },
            nullptr,
            [&] {
                RECT client{};
                ::GetClientRect(target, &client);
                tomelo::WindowDc screen(target);
                tomelo::MemoryDc memoryDc(::CreateCompatibleDC(screen.Get()));
                tomelo::UniqueBitmap buffer(
                    ::CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
                tomelo::SelectedObject selected(memoryDc.Get(), buffer.Get());
                tomelo::UniqueBrush brush(::CreateSolidBrush(RGB(19, 19, 19)));
                ::FillRect(memoryDc.Get(), &client, brush.Get());
                tomelo::MemoryDc cover(::CreateCompatibleDC(screen.Get()));
                tomelo::SelectedObject picture(cover.Get(), thumbnail);
                ::SetBkMode(memoryDc.Get(), TRANSPARENT);
                for (int row = first; row < last; ++row) {
                    RECT icon = view.IconRect(row);
                    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                    ::AlphaBlend(memoryDc.Get(), icon.left + 46, icon.top + 23, 84, 112,
                                 cover.Get(), 0, 0, 84, 112, blend);
                    const std::wstring title = view.Cell(row, 0);
                    const std::wstring author = view.Cell(row, 1);
                    RECT line{icon.left, icon.bottom - 29, icon.right, icon.bottom - 15};
                    ::DrawTextW(memoryDc.Get(), title.c_str(), -1, &line,
                                DT_CENTER | DT_SINGLELINE);
                    line = RECT{icon.left, icon.bottom - 14, icon.right, icon.bottom};
                    ::DrawTextW(memoryDc.Get(), author.c_str(), -1, &line,
                                DT_CENTER | DT_SINGLELINE);
                }
                ::BitBlt(screen.Get(), 0, 0, client.right, client.bottom, memoryDc.Get(), 0, 0,
                         SRCCOPY);
            });
    }

    // Switching, both ways, each repainted; a bare list view switched likewise. These steps
    // take tens of milliseconds: three times the runs.
    bare.Clear();
    bare.Fill(views.Records().Records());
    std::tie(results.toTable, results.switchFloorReport) = MeasurePair(
        3 * runs,
        [&] {
            showOurs();
            views.SetGridMode();
            ::UpdateWindow(view.Hwnd());
        },
        [&] {
            views.SetTableMode();
            ::UpdateWindow(view.Hwnd());
        },
        [&] {
            showBare();
            bare.SetStyle(LVS_ICON);
        },
        [&] { bare.SetStyle(LVS_REPORT); });
    std::tie(results.toGrid, results.switchFloorIcon) = MeasurePair(
        3 * runs,
        [&] {
            showOurs();
            views.SetTableMode();
            ::UpdateWindow(view.Hwnd());
        },
        [&] {
            views.SetGridMode();
            ::UpdateWindow(view.Hwnd());
        },
        [&] {
            showBare();
            bare.SetStyle(LVS_REPORT);
        },
        [&] { bare.SetStyle(LVS_ICON); });

    // Sorting by title and by pages; the bare list sorted by the same column texts.
    // Both as tables (the header's clicks sort), a bare report list view as the floor.
    auto showOurTable = [&] {
        showOurs();
        views.SetTableMode();
        ::UpdateWindow(view.Hwnd());
    };
    auto showBareReport = [&] {
        showBare();
        bare.SetStyle(LVS_REPORT);
    };
    std::tie(results.sortTitle, results.sortTitleFloor) = MeasurePair(
        3 * runs, showOurTable, [&] { view.SortByColumn(shelf::kTitleColumn); }, showBareReport,
        [&] { bare.Sort(0, false); });
    std::tie(results.sortPages, results.sortPagesFloor) = MeasurePair(
        3 * runs, showOurTable, [&] { view.SortByColumn(shelf::kPagesColumn); }, showBareReport,
        [&] { bare.Sort(4, true); });
    showOurs();
    views.FillFromShelf({});
    document.CloseShelf();
    return results;
}

// A step of 30 ms over a floor of 20 ms prints the ratio 1.50; a floor of 0 prints 0.00 instead of
// dividing by it.
void Print(const char* step, double ours, double floor) {
    std::printf("  %-26s %9.1f ms   floor %9.1f ms   ratio %5.2f\n", step, ours, floor,
                floor > 0 ? ours / floor : 0.0);
}

// The folder must end with a backslash, as names are appended directly. Contents go first, because
// RemoveDirectoryW takes an empty folder only.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    tomelo::FindHandle find(::FindFirstFileW((folder + L"*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            // These two entries name the folder itself and its parent; following them would never
            // end and would leave the tree to be removed.
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(folder + name + L"\\");
            } else {
                ::DeleteFileW((folder + name).c_str());
            }
        } while (::FindNextFileW(find.Get(), &data));
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    const int largest = argc > 2 ? std::max(1000, _wtoi(argv[2])) : 5000;
    const int localLargest = argc > 3 ? std::max(0, _wtoi(argv[3])) : 0;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    ui::EnsureGdiplus();
    InstallLibraryAllocator();

    tomelo::App app;
    app.SetProgramName(L"shelf_bench_" + std::to_wstring(::GetCurrentProcessId()));
    app.SetRegistryKey(L"TomeloBench");
    AccountSession session(app);
    session.SetUserId(L"4242");
    LanguagePacks texts;
    wchar_t module[MAX_PATH];
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring programFolder = module;
    programFolder.resize(programFolder.rfind(L'\\') + 1);
    texts.LoadPack(programFolder + L"lang\\English.xml");
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring work =
        std::wstring(temp) + L"shelf-bench-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    ::CreateDirectoryW(work.c_str(), nullptr);

    std::printf("shelf views under Wine, median of %d runs\n", runs);
    Results scales[2];
    const int sizes[2] = {largest / 5, largest};
    for (int i = 0; i < 2; ++i) {
        scales[i] = RunScale(sizes[i], i == 0 ? localLargest / 5 : localLargest, runs,
                             work + std::to_wstring(sizes[i]) + L"\\", session, texts);
        const Results& r = scales[i];
        std::printf("%d books, %d covers on disk, %d books from this computer\n", r.books,
                    r.books / 5, i == 0 ? localLargest / 5 : localLargest);
        Print("fill from shelf", r.fill, r.fillFloor);
        Print("load covers", r.covers, r.coversFloor);
        Print("switch grid -> table", r.toTable, r.switchFloorReport);
        Print("switch table -> grid", r.toGrid, r.switchFloorIcon);
        Print("sort by title", r.sortTitle, r.sortTitleFloor);
        Print("sort by pages", r.sortPages, r.sortPagesFloor);
        Print("full repaint of the grid", r.repaint, r.repaintFloor);
        std::printf("  working set after the covers %.0f MB\n", r.workingSetMb);
    }
    const Results& a = scales[0];
    const Results& b = scales[1];
    // Beside each step's growth its floor's: on a shared machine the load may change between
    // the two sizes, and a step grows faster than the shelf only when it outgrows its floor.
    std::printf("growth from %d to %d books (%.1f is linear): the step, its floor\n", a.books,
                b.books, a.books > 0 ? static_cast<double>(b.books) / a.books : 0.0);
    auto growth = [](const char* step, double small, double large, double floorSmall,
                     double floorLarge) {
        std::printf("  %-26s %5.2f   %5.2f\n", step, small > 0 ? large / small : 0.0,
                    floorSmall > 0 ? floorLarge / floorSmall : 0.0);
    };
    growth("fill from shelf", a.fill, b.fill, a.fillFloor, b.fillFloor);
    growth("load covers", a.covers, b.covers, a.coversFloor, b.coversFloor);
    growth("switch grid -> table", a.toTable, b.toTable, a.switchFloorReport, b.switchFloorReport);
    growth("switch table -> grid", a.toGrid, b.toGrid, a.switchFloorIcon, b.switchFloorIcon);
    growth("sort by title", a.sortTitle, b.sortTitle, a.sortTitleFloor, b.sortTitleFloor);
    growth("sort by pages", a.sortPages, b.sortPages, a.sortPagesFloor, b.sortPagesFloor);
    growth("full repaint of the grid", a.repaint, b.repaint, a.repaintFloor, b.repaintFloor);

    RemoveTree(work);
    app.WriteProfileString(AccountSession::kSection, nullptr, nullptr);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\TomeloBench\\" + app.ProgramName()).c_str());
    ::CoUninitialize();
    return 0;
}
