// tomelo-gallery: one window per family of the skinned toolkit, showing its states.
//   tomelo-gallery.exe            shows the windows; closing the first one ends the program
//   tomelo-gallery.exe --shot DIR saves a PNG of each window into DIR and exits
//   --lang Chinese                the toolkit's own texts from that language pack (the pictures'
//                                 names then end in "_zh")
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <ole2.h>
#include <gdiplus.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app.h"
#include "base/handles.h"
#include "ids.h"
#include "store/language.h"
#include "ui/controls.h"
#include "ui/images.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "ui/msgbox.h"
#include "ui/progress.h"
#include "ui/rich.h"
#include "ui/scroll_skin.h"
#include "ui/size_dlg.h"
#include "ui/split.h"
#include "ui/toolkit.h"
#include "ui/wait_dlg.h"

namespace {

// Shows sample windows built from the toolkit's controls and, when a picture folder is given,
// saves them as PNG files. wWinMain walks a table of pages and gives a GalleryFrame a build
// callback, which runs while the dialog initialises and fills a Controls holder with child
// windows. Extra drawing goes through the frame's paintExtra callback at background painting.
// Shoot and the menu timer both end in SaveScreenRect, which shares the folder, name suffix and
// failure count kept in globals. Everything runs on one thread, so waits go through Pump to keep
// the windows painting and fading.
constexpr UINT kShotMessage = ids::msg::GalleryShot;

// Empty means the interactive run: wWinMain derives its shots switch from this string, and
// SaveScreenRect puts it in front of the file name.
std::wstring g_shotFolder;
std::wstring g_shotSuffix;  // "_zh" for the Chinese pictures
// Raised for a picture that could not be saved and for a menu that was not found open. The run
// goes on after a failure, and wWinMain turns a count above zero into exit code 1.
int g_failures = 0;

// ---- capturing ----

// The folder of this program, with a backslash at the end.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Adding 1 keeps the backslash: in "C:\apps\g.exe" the last one is at index 7, so 8 characters
    // remain, "C:\apps\". Without a backslash npos + 1 wraps to 0 and the result is an empty
    // string.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Keeps the thread's windows alive while the caller waits. Messages are dispatched from here, so
// window handlers, timers and paint callbacks can run before it returns.
void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    // The body comes before the test, so even a wait of 0 drains the queue once. The unsigned
    // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    do {
        MSG message;
        // The null window filter takes messages for all windows of this thread and also thread
        // messages, which have no window.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    } while (::GetTickCount() - start < milliseconds);
}

// The rectangle is in screen coordinates. With folder "out", name "lists" and suffix "_zh" the
// file is "out\lists_zh.png"; the folder must already exist, which wWinMain sees to.
void SaveScreenRect(const RECT& rect, const std::wstring& name) {
    tomelo::UniqueBitmap shot(ui::CaptureScreenRect(rect));
    if (!ui::SaveBitmapAsPng(shot.Get(), g_shotFolder + L"\\" + name + g_shotSuffix + L".png")) {
        ++g_failures;
    }
}

void Shoot(HWND window, const std::wstring& name) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    // The redraw above paints at once; this time lets posted messages and timer-driven drawing
    // settle. The rectangle is read afterwards, so it is the window's place at the moment of the
    // capture.
    Pump(300);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    SaveScreenRect(rect, name);
}

// ---- a frame with a painted extra ----

class GalleryFrame : public CxSizeDlg {
public:
    GalleryFrame(std::wstring title, int width, int height, bool resizable = false)
        : title_(std::move(title)), width_(width), height_(height) {
        resizable_ = resizable ? 1 : 0;
    }
    // Called from OnInitDialog, when the frame has its window and final size. It must therefore be
    // set before CreateModeless; an empty one leaves the frame bare.
    std::function<void(GalleryFrame&)> build;
    // Called again at each background painting, so whatever it captures by reference has to
    // outlive the frame's window.
    std::function<void(HDC)> paintExtra;
    // Runs once the frame shows (before its picture is taken).
    std::function<void()> afterShow;
    // Left false in a picture run, where frames are closed one after another and a WM_QUIT would
    // land in the queue that Pump is draining.
    bool quitOnClose = false;
    // The frame's menus (its system menu and the popups it opens) drawn by the toolkit, as the
    // main window's are.
    CIMainMenu* menus = nullptr;

protected:
    // The order matters: the base class sets up first, the window then gets its size, the controls
    // are created inside it, and the fade starts last so that they are there when the frame
    // appears.
    bool OnInitDialog() override {
        CxSizeDlg::OnInitDialog();
        CaptionLabel().SetText(title_);
        ::SetWindowTextW(Hwnd(), title_.c_str());
        ::SetWindowPos(Hwnd(), nullptr, 20, 20, width_, height_, SWP_NOZORDER);
        if (build) {
            build(*this);
        }
        StartFadeIn();
        return true;
    }
    // Draws from back to front: body, two nested outlines, the page's extra, then the frame itself
    // on top. For 600 by 430 the outer outline starts at 4, 21 and measures 592 by 405, which
    // leaves 4 pixels at the right and bottom; the inner one lies one pixel further in.
    void PaintBackground(HDC dc, int w, int h) override {
        ui::FillSolid(dc, RECT{0, 0, w, h}, palette::kDialogBody);
        ui::FrameSolid(dc, 4, 21, w - 8, h - 25, palette::kFrameOutline);
        ui::FrameSolid(dc, 5, 22, w - 10, h - 27, palette::kFrameShadow);
        if (paintExtra) {
            paintExtra(dc);
        }
        PaintFrame(w, h, dc);
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        LRESULT result = 0;
        // The toolkit menu gets the first look, because the measure and draw requests of
        // owner-drawn items are sent to the window that owns the menu. What it handles does not
        // reach the base class.
        if (menus != nullptr && menus->HandleMenuMessage(message, wparam, lparam, result)) {
            return result;
        }
        // WM_NCDESTROY is the last message a window gets. There is no return here: the base class
        // still needs the message to finish with the window.
        if (message == WM_NCDESTROY && quitOnClose) {
            ::PostQuitMessage(0);
        }
        // This matches WM_USER alone. The WM_USER + 1 handed to the tray icon in wWinMain is a
        // different message and goes on to the base class.
        if (message == WM_USER) {
            return 1;  // splitters may move
        }
        return CxSizeDlg::HandleMessage(message, wparam, lparam);
    }
    void OnCancel() override { EndDialog(IDCANCEL); }

private:
    std::wstring title_;
    int width_;
    int height_;
};

// Every control a window holds lives here for the window's life.
struct Controls {
    // The objects are on the heap, so references returned by Add stay valid when the vector grows.
    std::vector<std::unique_ptr<tomelo::Window>> windows;
    CIRadArr radios;
    CIHeaderCtrl header;
    // T must derive from tomelo::Window and have a default constructor. The cast back to T holds
    // because the last element was created as a T on the line before it. The object has no window
    // yet; the caller creates that.
    template <typename T>
    T& Add() {
        windows.push_back(std::make_unique<T>());
        return static_cast<T&>(*windows.back());
    }
};

// The frame keeps ownership of the font, so callers must not delete it. Controls do not inherit
// their parent's font, which is why the builders pass this one on with WM_SETFONT.
HFONT FrameFont(HWND frame) {
    return reinterpret_cast<HFONT>(::SendMessageW(frame, WM_GETFONT, 0, 0));
}

// The height is fixed at 14 pixels, enough for one line. The returned reference lets the caller go
// on styling the label, as the alignment samples do; ownership stays with controls. Colours are
// COLORREF values, with blue in the highest of the three bytes.
CIStaticEx& Label(Controls& controls, HWND frame, const std::wstring& text, int x, int y, int w,
                  COLORREF colour = 0xB4B4B4) {
    auto& label = controls.Add<CIStaticEx>();
    label.CreateLabel(frame, text, x, y, w, 14);
    label.Send(WM_SETFONT, reinterpret_cast<WPARAM>(FrameFont(frame)), FALSE);
    label.SetTextColour(colour);
    return label;
}

// ---- the windows ----

void BuildControls(GalleryFrame& frame, Controls& c) {
    HWND w = frame.Hwnd();
    Label(c, w, L"Image buttons (strip 183): normal, focus, disabled; all seven cells below", 16,
          30, 520);
    const wchar_t* names[] = {L"OK", L"Default", L"Disabled"};
    // A step of 96 with a width of 80 puts the buttons at x 16, 112 and 208 with gaps of 16. One
    // stays normal, the second is given the focus and the third is disabled.
    for (int i = 0; i < 3; ++i) {
        auto& button = c.Add<CIButton>();
        button.CreateButton(w, 300 + i, names[i], 16 + i * 96, 50, 80, 20);
        button.SetImages(palette::kWhite, ui::kBitmapButton, palette::kBlack);
        if (i == 2) {
            button.Enable(false);
        }
        if (i == 1) {
            ::SetFocus(button.Hwnd());
        }
    }
    Label(c, w, L"Check boxes (strip 192)", 16, 110, 200);
    for (int i = 0; i < 3; ++i) {
        auto& box = c.Add<CICheckBox>();
        box.CreateBox(w, 320 + i,
                      i == 0   ? L"Share"
                      : i == 1 ? L"Shared"
                               : L"Locked",
                      16 + i * 110, 128, 104, 34);
        box.Send(WM_SETFONT, reinterpret_cast<WPARAM>(FrameFont(w)), FALSE);
        box.SetImages(IDB_CHECK_SHARE, i != 0);
        if (i == 2) {
            ::EnableWindow(box.Hwnd(), FALSE);
            // Disabling a window blocks user input, not calls from code, so the box can still be
            // checked here to show the locked and checked state.
            box.SetCheck(true);
        }
    }
    Label(c, w, L"Radio group (strip 261)", 360, 110, 160);
    // These are plain system buttons without a C++ object of their own: they are not in the
    // Controls list and are destroyed with the frame. For a child window the menu argument carries
    // the control id, here 340 to 342.
    for (int i = 0; i < 3; ++i) {
        HWND radio =
            ::CreateWindowExW(0, L"BUTTON",
                              i == 0   ? L"Title"
                              : i == 1 ? L"Author"
                                       : L"Text",
                              WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 360, 128 + i * 20, 120, 16, w,
                              reinterpret_cast<HMENU>(340 + i), nullptr, nullptr);
        ::SendMessageW(radio, WM_SETFONT, reinterpret_cast<WPARAM>(FrameFont(w)), FALSE);
    }
    // The ids must match the 340 + i given to the buttons above, and the buttons have to exist by
    // now. The group object lives in Controls so that it lasts beyond this function.
    c.radios.Bind(w, {340, 341, 342});
    c.radios.Init(IDB_RADIO, palette::kBlack, 1);

    Label(c, w, L"Edits: digits only, file name, locked", 16, 196, 300);
    const wchar_t* texts[] = {L"2024", L"My book", L"read only"};
    const unsigned filters[] = {CIEdit::kDigits, CIEdit::kFileName, CIEdit::kLocked};
    for (int i = 0; i < 3; ++i) {
        auto& edit = c.Add<CIEdit>();
        edit.CreateEdit(w, 350 + i, 20 + i * 130, 218, 110, 18);
        ::SetWindowTextW(edit.Hwnd(), texts[i]);
        edit.SetFilters(filters[i]);
    }
    Label(c, w, L"Labels: left, centred, right, with background", 16, 250, 320);
    for (int i = 0; i < 4; ++i) {
        auto& label = Label(c, w, L"Label", 16 + i * 110, 270, 100, palette::kWhite);
        // Gives -1, 0, 1, 1 for the four labels: left, centred, right, and right again for the one
        // that also gets a background.
        label.SetAlignment(i == 0 ? -1 : i == 1 ? 0 : 1);
        if (i == 3) {
            label.SetBackground(0x505050);
        }
    }
    auto& link = c.Add<CILink>();
    link.CreateLink(w, L"www.example.org", 16, 296, 160, 18);
    link.Setup(L"http://www.example.org/", palette::kDialogBody,
               ui::MakeFont(L"Microsoft Sans Serif", 15, true), 0x00A5FF, 0xE0C080);

    Label(c, w, L"Bars: image bar 37/200, wait bar, segmented, endless", 16, 326, 400);
    auto& bar = c.Add<CIProgressCtrl>();
    bar.CreateBar(w, 16, 346, 259, 22);
    bar.SetBarImage(ui::kBitmapWaitBar);
    bar.SetTextColour(palette::kWhite);
    bar.SetRange(0, 200);
    bar.SetPos(37);
    auto& wait = c.Add<CxWaitPrg>();
    wait.CreateBar(w, 290, 346, 259, 22);
    wait.SetBarImage(ui::kBitmapWaitBar);
    wait.SetRange(0, 100);
    // The position and the text are set independently, so they have to be kept in step by hand:
    // 12.5 of 19.6 is 63.8 percent, shown as 64.
    wait.SetPos(64);
    ::SetWindowTextW(wait.Hwnd(), L"64%  12.5MB / 19.6MB");
    auto& smooth = c.Add<CISmoothProgressCtrl>();
    smooth.CreateBar(w, 16, 380, 259, 20);
    smooth.SetBarImage(ui::kBitmapEndlessBar);
    smooth.Place(-1, -1, -1, 20);
    smooth.SetRange(0, 100);
    smooth.SetPos(45);
    auto& endless = c.Add<CDGProgCtrl>();
    endless.CreateEndless(w, 290, 380, 259, 22);
    endless.Start();

    // Captures nothing, so it has no lifetime to mind; the strip is loaded for each painting and
    // released after it. Cells are 80 wide in the strip but placed 82 apart: the seventh is read
    // from x 480 and drawn from 508 to 588, still inside the 600 wide frame.
    frame.paintExtra = [](HDC dc) {
        tomelo::UniqueBitmap strip(ui::LoadSkinBitmap(ui::kBitmapButton));
        for (int cell = 0; cell < 7; ++cell) {
            ui::BlitBitmap(dc, 16 + cell * 82, 82, 80, 20, strip.Get(), cell * 80, 0);
        }
    };
}

void BuildLists(GalleryFrame& frame, Controls& c) {
    HWND w = frame.Hwnd();
    auto& list = c.Add<CIListCtrl>();
    list.CreateList(w, 400, 16, 32, 420, 200);
    list.InsertColumn(0, L"Title", 170);
    list.InsertColumn(1, L"Author", 110);
    list.InsertColumn(2, L"Size and state of the download", 120);
    list.SetImageStrip(ui::kBitmapListIcons);
    // The header object belongs to Controls rather than to the list, so it must stay there for as
    // long as the list uses it.
    list.UseHeader(c.header);
    const wchar_t* titles[] = {L"A Tale of Two Cities and a rather long title", L"Moby Dick",
                               L"Walden", L"Pride and Prejudice", L"Middlemarch"};
    for (int row = 0; row < 5; ++row) {
        list.InsertRow(row, titles[row], row + 1);
        list.SetCell(row, 1, row % 2 ? L"Melville" : L"Dickens");
        list.SetCell(row, 2, L"1.2MB");
    }
    // Sets the hover look directly, since no mouse pointer rests on the row.
    list.SetHotRow(1);

    auto& box = c.Add<CIListBox>();
    box.CreateListBox(w, 401, 450, 32, 180, 200);
    box.SetImageStrip(ui::kBitmapListIcons);
    const wchar_t* rows[] = {L"Bookmark on page 12", L"Bookmark on page 40",
                             L"A note that is far too long for this box", L"Inactive row"};
    for (int i = 0; i < 4; ++i) {
        box.AddRow(rows[i], i, 10 + i);
    }
    // Index 3 is the last of the four rows added above, so this has to follow the loop. With row 1
    // selected and row 2 hot below, the four rows show four different states.
    box.Record(3)->active = false;
    box.Send(LB_SETCURSEL, 1);
    box.SetHotRow(2);

    auto& tree = c.Add<CITreeCtrl>();
    tree.CreateTree(w, 402, 16, 244, 250, 170);
    tree.SetImages(ui::kBitmapListIcons, ui::kBitmapTreeGlyphs);
    HTREEITEM part = tree.AddItem(nullptr, L"Part One", 0, 0);
    tree.AddItem(part, L"Chapter 1: Loomings", 2, 2);
    HTREEITEM second = tree.AddItem(part, L"Chapter 2: The Carpet-Bag", 2, 2, 0x0000C0);
    tree.AddItem(second, L"Section", 2, 2);
    tree.AddItem(nullptr, L"Part Two", 0, 0);
    // Expanding has an effect only once the item has children, so it follows the inserts. The
    // second chapter is not expanded, which leaves its "Section" child hidden.
    tree.Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(part));
    tree.Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(second));

    auto& split = c.Add<CISplit>();
    split.CreateSplit(w, 403, 280, 244, 8, 170, CISplit::Orientation::Vertical);
    split.SetPicture(IDR_SPLIT_VERTICAL);
    auto& splitH = c.Add<CISplit>();
    splitH.CreateSplit(w, 404, 300, 244, 330, 9, CISplit::Orientation::Horizontal);
    splitH.SetPicture(IDR_SPLIT_HORIZONTAL);
}

void BuildRich(GalleryFrame& frame, Controls& c) {
    HWND w = frame.Hwnd();
    auto& rich = c.Add<CIRichEdit>();
    rich.CreateRichEdit(w, 500, 16, 32, 488, 300);
    rich.Send(EM_SETBKGNDCOLOR, 0, palette::kDialogBody);
    // Face and colour are set before the text they are meant for; each later change applies to the
    // next Append, giving one control several differently formatted runs.
    rich.SetFace(L"宋体", 240);
    rich.SetTextColour(0x7CCEFF);
    rich.Append(L"Chapter One\n");
    rich.SetFace(L"宋体", 180);
    rich.SetTextColour(palette::kWhite);
    rich.Append(
        L"Call me Ishmael. Some years ago, never mind how long precisely, having little "
        L"money in my purse.\n");
    rich.SetTextColour(0xA0A0A0);
    rich.Append(L"中文段落：书架上的书。\n");
    // The bitmap stays owned by this function and is released when it returns; the control is
    // handed just the raw handle.
    tomelo::UniqueBitmap picture(ui::LoadSkinBitmap(IDB_LAST_BOOK_PANEL));
    rich.InsertPicture(picture.Get());
    rich.Append(L"\n");
    rich.SetTextColour(0x60C060);
    rich.Append(L"See http://www.example.org/ for more.\n");
}

// The dark skinned scroll bars on the controls that carry them: the reading view's note strip
// (a rich edit with both bars), the details dialog's introduction boxes (multi-line edits) and
// the category tree. The tree's down arrow is shown hot.
void BuildScroll(GalleryFrame& frame, Controls& c) {
    HWND w = frame.Hwnd();
    Label(c, w, L"Note strip: rich edit, both bars", 16, 30, 300);
    auto& notes = c.Add<CIRichEdit>();
    notes.CreateRich(w, 600, 16, 48, 588, 91,
                     WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY);
    notes.Send(EM_SETBKGNDCOLOR, 0, palette::kNoteStripBack);
    notes.Send(EM_SETTARGETDEVICE, 0, 1);  // no wrapping: the lines run under the bar
    notes.SetFace(L"宋体", 180);
    notes.SetTextColour(0xB4B4B4);
    for (int i = 1; i <= 12; ++i) {
        notes.Append(L"Note " + std::to_wstring(i) +
                     L": a remark written beside the page, long enough to run past the strip's "
                     L"right edge so that the strip scrolls both ways.\n");
    }
    ui::AttachScrollSkin(notes.Hwnd());

    Label(c, w, L"Details boxes: multi-line edits", 16, 156, 300);
    std::wstring text;
    for (int i = 1; i <= 30; ++i) {
        // A multi-line edit control breaks lines at a carriage return and line feed pair, unlike
        // the rich edits here, which are given a bare line feed.
        text += L"Line " + std::to_wstring(i) + L" of the introduction.\r\n";
    }
    for (int i = 0; i < 2; ++i) {
        auto& box = c.Add<CIEdit>();
        box.CreateEdit(w, 610 + i, 16 + i * 200, 174, 184, 120,
                       WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY);
        box.Send(WM_SETFONT, reinterpret_cast<WPARAM>(FrameFont(w)), FALSE);
        box.SetColours(0xDCDCDC, palette::kDialogBody);
        ::SetWindowTextW(box.Hwnd(), text.c_str());
        // Scrolls the second box down 12 lines so that its thumb stands away from the top, while
        // the first box shows the starting position.
        if (i == 1) {
            box.Send(EM_LINESCROLL, 0, 12);
        }
        ui::AttachScrollSkin(box.Hwnd());
    }

    Label(c, w, L"Category tree", 420, 156, 180);
    auto& tree = c.Add<CITreeCtrl>();
    tree.CreateTree(w, 620, 420, 174, 184, 200);
    for (int i = 1; i <= 24; ++i) {
        tree.AddItem(TVI_ROOT, L"Category " + std::to_wstring(i));
    }
    ui::AttachScrollSkin(tree.Hwnd());
    // The mouse over the tree's down arrow: drawn hot.
    const HWND treeWindow = tree.Hwnd();
    // Captures the window handle by value, because the tree reference is local to this function.
    // wWinMain calls it after the fade in both kinds of run, so the user's real pointer moves in
    // the interactive one too.
    frame.afterShow = [treeWindow] {
        const ui::ScrollSkin* skin = ui::FindScrollSkin(treeWindow);
        if (skin == nullptr) {
            return;
        }
        const RECT bar = skin->BarRect(SB_VERT);
        // The middle of the bar, 8 pixels above its end, which is over the down arrow. A bar from
        // x 167 to 184 ending at y 200 gives 175, 192. The point is relative to the tree's window,
        // so the window's corner is added for the screen position of the cursor.
        POINT at{(bar.left + bar.right) / 2, bar.bottom - 8};
        RECT window{};
        ::GetWindowRect(treeWindow, &window);
        ::SetCursorPos(window.left + at.x, window.top + at.y);
        ::SendMessageW(skin->BarWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    };
}

// The popup is never opened here: paintExtra walks its items and plays the system's part by
// filling a draw request for each. The menu and rows are captured by reference and must outlive
// the frame's window.
void BuildMenu(GalleryFrame& frame, Controls&, CIMainMenu& menu, std::vector<RECT>& rows) {
    // The popup's rows drawn in place through the same measure and draw requests.
    menu.SetMenuImages(ui::kBitmapMenuColumn);
    HMENU popup = ::CreatePopupMenu();
    ::AppendMenuW(popup, MF_STRING, 32900, L"&Grid view");
    ::AppendMenuW(popup, MF_STRING, 32901, L"Table view");
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING, 32803, L"Sort by title");
    ::AppendMenuW(popup, MF_STRING | MF_GRAYED, 32808, L"Help (grayed)");
    ::AppendMenuW(popup, MF_STRING, 32898, L"中文");
    menu.MakeOwnerDrawn(popup);
    frame.paintExtra = [&menu, popup, &rows](HDC dc) {
        const int count = ::GetMenuItemCount(popup);
        int top = 40;
        const int x = 40;
        const int width = menu.WidestWidth();
        rows.clear();
        for (int i = 0; i < count; ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_ID | MIIM_DATA | MIIM_STATE;
            ::GetMenuItemInfoW(popup, i, TRUE, &info);
            // A separator is recognised by its id 0, so a command appended with id 0 would be
            // drawn 5 pixels high as well.
            const int height = info.wID == 0 ? 5 : 22;
            ui::Offscreen item(dc, width + 23, height);
            // Filled as the system fills it for WM_DRAWITEM: for a menu, hwndItem holds the menu
            // handle, and itemData returns the value stored with the item. Row 1 is presented as
            // selected; graying comes from the item's real state.
            DRAWITEMSTRUCT draw{};
            draw.CtlType = ODT_MENU;
            draw.itemID = info.wID;
            draw.itemAction = i == 1 ? ODA_SELECT : ODA_DRAWENTIRE;
            draw.itemState =
                (i == 1 ? ODS_SELECTED : 0) | ((info.fState & MFS_GRAYED) ? ODS_GRAYED : 0);
            draw.hwndItem = reinterpret_cast<HWND>(popup);
            draw.hDC = item.Dc();
            draw.rcItem = RECT{0, 0, width, height};
            draw.itemData = info.dwItemData;
            menu.DrawMenuItem(&draw);
            item.CopyTo(dc, x + 3, top);
            // Five text rows and a separator make 5 * 22 + 5 = 115, so top goes from 40 to 155.
            // The outer border below starts at 37 and is top - 34 = 121 high, ending at 158: three
            // pixels for the three nested lines on either side of the rows.
            top += height;
        }
        // The popup's border around the rows.
        ui::FrameSolid(dc, x, 37, width + 29, top - 34, palette::kFrameOutline);
        ui::FrameSolid(dc, x + 1, 38, width + 27, top - 36, palette::kCaptionBand);
        ui::FrameSolid(dc, x + 2, 39, width + 25, top - 38, palette::kFrameOutline);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, 0xB4B4B4);
        tomelo::SelectedObject font(dc, ui::SharedFont());
        const std::wstring chosen = L"Chosen text: " + menu.ChosenText();
        ui::DrawTextAt(dc, 40, top + 20, chosen);
    };
}

// ---- menus while they are open ----

// The picture of an open menu is taken from inside the menu's own loop: a timer finds the popup,
// saves the frame and the popup together and closes the menu.
HWND g_menuFrame = nullptr;
// Global, like the frame handle, because a timer procedure has no parameter through which the
// caller could pass its own data.
std::wstring g_menuShot;

// Runs although ShootOpenMenu is still blocked in open(), because the menu's modal loop dispatches
// timer messages. The timer would repeat, so it is stopped first. EndMenu is reached on failure as
// well; it ends the modal loop and lets open() return.
void CALLBACK SaveOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    // "#32768" is the system's window class for popup menus. The search covers the whole desktop,
    // hence the visibility check before the window is used.
    const HWND popup = ::FindWindowW(L"#32768", nullptr);
    RECT area{};
    ::GetWindowRect(g_menuFrame, &area);
    if (popup != nullptr && ::IsWindowVisible(popup)) {
        RECT menu{};
        ::GetWindowRect(popup, &menu);
        ::UnionRect(&area, &area, &menu);
        SaveScreenRect(area, g_menuShot);
    } else {
        ++g_failures;  // no menu to see
    }
    ::EndMenu();
}

// Opens a menu of the frame (open() runs the menu's loop) and saves it while it is open.
void ShootOpenMenu(HWND frame, const std::wstring& name, const std::function<void()>& open) {
    // Both globals must be set before open(), which does not return until the menu closes. The 400
    // milliseconds give the menu time to appear, and the short Pump afterwards clears up the
    // messages that closing it leaves behind.
    g_menuFrame = frame;
    g_menuShot = name;
    ::SetTimer(nullptr, 0, 400, &SaveOpenMenu);
    open();
    Pump(50);
}

// The frame's system menu, opened from its icon, and a popup like the shelf's sort menu, both
// drawn by the toolkit's menus.
void ShootMenusOpen(GalleryFrame& frame, CIMainMenu& menus, const LanguagePacks* texts) {
    const HWND w = frame.Hwnd();
    // From here the frame forwards its messages to the toolkit menu, which the owner-drawn items
    // need while a popup is open. The pointer is not owned and is cleared again at the end.
    frame.menus = &menus;
    POINT icon{10, 10};
    ::ClientToScreen(w, &icon);
    ShootOpenMenu(w, L"system_menu_open", [&] {
        ::SendMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(icon.x, icon.y));
    });
    // Fallback texts, used one by one where the language pack is absent or has an empty entry.
    // They are in the order of the numbers looped over below, which skip 3: number 4 goes with
    // index 3, "Sort by state".
    const wchar_t* english[] = {L"Sort by title", L"Sort by author", L"Sort by pages",
                                L"Sort by state", L"Sort by date",   L"Sort by category"};
    HMENU popup = ::CreatePopupMenu();
    int index = 0;
    for (int number : {0, 1, 2, 4, 5, 6}) {
        const std::wstring text = texts != nullptr ? texts->MenuText(2, number) : L"";
        ::AppendMenuW(popup, MF_STRING, ids::cmd::SortShelf,
                      text.empty() ? english[index] : text.c_str());
        ++index;
    }
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING, ids::cmd::SelectGrid, L"Grid");
    ::AppendMenuW(popup, MF_STRING | MF_GRAYED, ids::cmd::Help, L"Help");
    menus.MakeOwnerDrawn(popup);
    POINT at{60, 40};
    ::ClientToScreen(w, &at);
    ShootOpenMenu(w, L"sort_menu_open", [&] {
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, w,
                         nullptr);
    });
    ::DestroyMenu(popup);
    frame.menus = nullptr;
}

// A message box that saves itself once it has faded in, then closes.
class ShotMsg : public CxMsg {
public:
    std::wstring name;

protected:
    // The message is posted, not sent, so the picture is taken from the dialog's modal loop after
    // initialisation has finished.
    bool OnInitDialog() override {
        const bool result = CxMsg::OnInitDialog();
        ::PostMessageW(Hwnd(), kShotMessage, 0, 0);
        return result;
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kShotMessage) {
            // Polls with Pump because the fade needs messages dispatched to advance; a plain sleep
            // would leave it standing still.
            while (Fade().Running()) {
                Pump(20);
            }
            Shoot(Hwnd(), name);
            Finish(1);
            return 0;
        }
        return CxMsg::HandleMessage(message, wparam, lparam);
    }
};

// In an interactive run each box waits for the user. In a picture run a ShotMsg is filled with the
// same data and closes itself, so DoModal returns unattended; its result is not used. The box
// texts are literals and do not change with the language option.
void ShowBoxes(bool shots) {
    struct Box {
        const wchar_t* name;
        const wchar_t* text;
        UINT icon;
        std::vector<std::wstring> buttons;
    };
    const Box boxes[] = {
        {L"msgbox_one_line", L"The book was downloaded.", IDI_MSG_INFORMATION, {L"OK"}},
        {L"msgbox_two_lines",
         L"Remove this book from the shelf?\nIts file is deleted as well.",
         IDI_MSG_QUESTION,
         {L"Yes", L"No"}},
        {L"msgbox_five_lines",
         L"The upload failed.\nServer reply: 500\nFile: report.pdf\nSize: 1.2MB\nTry again later.",
         IDI_MSG_WARNING,
         {L"Retry", L"Cancel"}},
        {L"msgbox_chinese", L"确定要删除这本书吗？", IDI_MSG_QUESTION, {L"确定", L"取消"}},
    };
    for (const Box& box : boxes) {
        if (!shots) {
            ShowMessage(nullptr, box.text, L"", box.icon, MB_ICONINFORMATION, box.buttons);
            continue;
        }
        ShotMsg message;
        message.name = box.name;
        message.SetCaption(ui::ToolkitText(1, L"Tomelo e-book shelf"));
        message.SetText(box.text);
        message.SetIcon(MessageIcon(box.icon));
        for (const auto& text : box.buttons) {
            message.AddButton(text);
        }
        message.DoModal(nullptr);
    }
}

void ShowWaits(bool shots) {
    // Two passes: the first shows a bar with a position, the second the endless one. The dialog is
    // ended within its pass, before the object goes out of scope.
    for (int endless = 0; endless < 2; ++endless) {
        CxWaitDlg wait;
        wait.SetIndeterminate(endless == 1);
        wait.CreateModeless(nullptr);
        if (endless == 0) {
            // The bar gets its position here and its text by a separate call, so the two must
            // agree: 2.1 of 5.6 is 37.5 percent.
            wait.SetProgress(37, 100);
            ::SetWindowTextW(wait.Bar().Hwnd(), L"37%  2.1MB / 5.6MB");
        }
        while (wait.Fade().Running()) {
            Pump(20);
        }
        if (shots) {
            Shoot(wait.Hwnd(), endless ? L"wait_endless" : L"wait_determinate");
        } else {
            Pump(2000);
        }
        wait.EndDialog(IDCANCEL);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring language;
    // Stops one short of the end because an option is read together with its following argument; a
    // trailing "--shot" without a folder is ignored. When an option is repeated the last value
    // wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"--shot") {
            g_shotFolder = argv[i + 1];
        }
        if (std::wstring(argv[i]) == L"--lang") {
            language = argv[i + 1];
        }
    }
    ::LocalFree(argv);
    const bool shots = !g_shotFolder.empty();
    if (shots) {
        ::CreateDirectoryW(g_shotFolder.c_str(), nullptr);
    }
    ::OleInitialize(nullptr);
    INITCOMMONCONTROLSEX common{sizeof(common), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&common);
    ui::EnsureGdiplus();
    // The toolkit's own texts (caption, tips, the wait dialog) from a language pack.
    LanguagePacks texts;
    // With language "Chinese" the path is the program's folder plus "lang\Chinese.xml". Without a
    // language, or when loading fails, the built-in texts are used.
    const bool packed =
        !language.empty() && texts.LoadPack(ProgramFolder() + L"lang\\" + language + L".xml");
    if (packed) {
        // The source refers to texts by reference, so texts must live as long as the toolkit may
        // ask for a string. It is declared ahead of the frames and is therefore destroyed after
        // them.
        ui::SetToolkitTextSource([&texts](int n) { return texts.LangText(n); });
        // Reached only when the pack was loaded. Pictures made with another language keep the
        // plain names and replace earlier ones in the same folder.
        if (language == L"Chinese") {
            g_shotSuffix = L"_zh";
        }
    }

    struct Page {
        const wchar_t* name;
        const wchar_t* title;
        int width;
        int height;
        // Selects the build callback in the switch below. Kinds 4 and 6 have none and are the
        // resizable frames; 6 also has its menus photographed instead of the bare window.
        int kind;
    };
    const Page pages[] = {
        {L"controls", L"Buttons, check boxes, radios, edits, labels, links, bars", 600, 430, 0},
        {L"lists", L"List, header, list box, tree, splitters", 650, 430, 1},
        {L"rich", L"Rich text: runs and a picture", 520, 350, 2},
        {L"menu", L"Owner-drawn menu", 260, 260, 3},
        {L"frame_resizable", L"Resizable frame", 400, 200, 4},
        {L"scroll_skin", L"Skinned scroll bars", 620, 410, 5},
        {L"menus_open", L"Menus while they are open", 420, 260, 6},
    };
    std::vector<std::unique_ptr<GalleryFrame>> frames;
    std::vector<std::unique_ptr<Controls>> controls;
    CIMainMenu menu;
    CIMainMenu openMenus;  // the menus opened on the screen
    openMenus.SetMenuImages(ui::kBitmapMenuColumn);
    std::vector<RECT> menuRows;
    CITrayIcon tray;
    for (const Page& page : pages) {
        auto frame = std::make_unique<GalleryFrame>(page.title, page.width, page.height,
                                                    page.kind == 4 || page.kind == 6);
        auto held = std::make_unique<Controls>();
        // Refers to the heap object, not to the unique_ptr, so the callbacks that capture it stay
        // valid after held is moved into the vector.
        Controls& c = *held;
        GalleryFrame* raw = frame.get();
        switch (page.kind) {
            case 0:
                frame->build = [&c](GalleryFrame& f) { BuildControls(f, c); };
                break;
            case 1:
                frame->build = [&c](GalleryFrame& f) { BuildLists(f, c); };
                break;
            case 2:
                frame->build = [&c](GalleryFrame& f) { BuildRich(f, c); };
                break;
            case 3:
                frame->build = [&c, &menu, &menuRows](GalleryFrame& f) {
                    BuildMenu(f, c, menu, menuRows);
                };
                break;
            case 5:
                frame->build = [&c](GalleryFrame& f) { BuildScroll(f, c); };
                break;
            default:
                break;
        }
        // Initialisation happens inside this call and runs the build callback, so the callback has
        // to be in place by now.
        frame->CreateModeless(nullptr);
        if (page.kind == 0) {
            tray.SetupTray(raw->Hwnd(), WM_USER + 1, L"Tomelo gallery", ui::kIconProgram, !shots);
        }
        // Waits until the frame has fully appeared, so that a picture does not catch it half
        // faded.
        while (raw->Fade().Running()) {
            Pump(20);
        }
        if (raw->afterShow) {
            raw->afterShow();
            Pump(100);
        }
        if (shots) {
            if (page.kind == 6) {
                ShootMenusOpen(*raw, openMenus, packed ? &texts : nullptr);
            } else {
                Shoot(raw->Hwnd(), page.name);
            }
            // Pictures are read from the screen and all frames open at the same place, so this one
            // has to go before the next is shown. The C++ object stays in frames until the end.
            raw->EndDialog(IDCANCEL);
        }
        frames.push_back(std::move(frame));
        controls.push_back(std::move(held));
    }
    ShowBoxes(shots);
    ShowWaits(shots);
    if (!shots) {
        // Closing the first frame posts the WM_QUIT that ends Run; closing another one leaves the
        // program running.
        frames.front()->quitOnClose = true;
        // The program's own loop: keys reach the dialog they belong to first.
        tomelo::App app;
        for (const auto& frame : frames) {
            app.AddModelessDialog(frame->Hwnd());
        }
        app.Run();
    }
    // Taken away before the frames, since the icon was set up with the first frame's window.
    tray.ShowTray(false);
    // Cleared by hand because the menu page's callback refers to menu and menuRows, which are
    // declared after frames and would otherwise be destroyed first. The control objects go second,
    // so they still exist while their parent frames are torn down, and both are gone before OLE is
    // closed.
    frames.clear();
    controls.clear();
    ::OleUninitialize();
    // An interactive run saves nothing, so it returns 0; a picture run returns 1 if at least one
    // picture failed.
    return g_failures == 0 ? 0 : 1;
}
