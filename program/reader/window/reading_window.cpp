/*
 * Builds and runs the stand-alone reading window by joining a skinned frame to a ReaderPane.
 * OnInitDialog creates the band's controls, hands the pane a setup in which this window is both
 * event sink and header, and then lays everything out. Commands from buttons, keys and the popup
 * menus all end in ReaderPane::HandleCommand, and the pane answers through the header calls that
 * read and write the page box, the count and the labels. Layout and PaintBackground share the same
 * offsets from the right edge, so a control that moves in one must move in the other.
 */
#include "reader/window/reading_window.h"

#include "resources/ids.h"
#include "store/language.h"
#include "ui/toolkit.h"

namespace {

// Client pixels. The band covers y 21 to 71 and the panes start 8 below it, at 79. Layout puts the
// band's controls at fixed heights between 30 and 64, so moving the band means changing those too.
constexpr int kBandTop = 21;
constexpr int kBandHeight = 50;
constexpr int kPaneTop = 79;
constexpr int kMargin = 13;
constexpr int kBookmarksHeight = 170;

}  // namespace

CReadingWindow::CReadingWindow(const ReaderSetup& setup) : setup_(setup) {
    resizable_ = 1;
    // setup_ is a copy, so pointing its events here leaves the caller's setup as it was.
    setup_.events = this;
}

CReadingWindow::~CReadingWindow() = default;

// The fallback serves two cases: no language pack in the setup, and a pack that gives an empty
// text for the id.
std::wstring CReadingWindow::Text(TextId id, const wchar_t* fallback) const {
    std::wstring text = setup_.texts != nullptr ? setup_.texts->LangText(Number(id)) : L"";
    return text.empty() ? std::wstring(fallback) : text;
}

bool CReadingWindow::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    const std::wstring caption = Text(TextId::TabReading, L"Reading");
    // The caption label is what the skinned frame shows; the window text set next is what Windows
    // uses for the taskbar and window switching.
    CaptionLabel().SetText(caption);
    ::SetWindowTextW(frame, caption.c_str());
    band_.Reset(ui::LoadSkinBitmap(IDB_HEADER_BAND));
    const HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));

    // Buttons start at 0,0 because Layout places them. Layout repeats their sizes, so a new size
    // has to be changed in both places.
    auto button = [&](CIButton& control, UINT id, UINT bitmap, int width, int height, TextId tip,
                      const wchar_t* fallback) {
        control.CreateButton(frame, id, L"", 0, 0, width, height);
        control.SetImages(palette::kWhite, bitmap, palette::kBlack);
        control.SetTooltip(Text(tip, fallback).c_str());
    };
    button(previous_, ids::cmd::PagePrevious, IDB_PAGE_PREVIOUS, 19, 19, TextId::PreviousPage,
           L"Previous page");
    button(next_, ids::cmd::PageNext, IDB_PAGE_NEXT, 19, 19, TextId::NextPage, L"Next page");
    button(zoomOut_, ids::cmd::ZoomOut, IDB_ZOOM_OUT, 29, 27, TextId::ZoomOut, L"Zoom out");
    button(zoomIn_, ids::cmd::ZoomIn, IDB_ZOOM_IN, 29, 27, TextId::ZoomIn, L"Zoom in");
    button(addBookmark_, ids::cmd::AddBookmark, IDB_READER_BOOKMARK, 29, 27,
           TextId::BookmarkCaption, L"Bookmark");
    button(addNote_, ids::cmd::NewNote, IDB_READER_NOTE, 29, 27, TextId::NoteCaption, L"New note");

    pageBox_.CreateEdit(frame, ReaderPane::kPageBoxId, 0, 0, 43, 14,
                        WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_AUTOHSCROLL);
    pageBox_.SetColours(palette::kWhite, palette::kReadingField);
    pageBox_.SetFilters(CIEdit::kDigits);
    pageCount_.CreateLabel(frame, L"", 0, 0, 40, 14);
    pageCount_.SetTextColour(palette::kReadingDimText);
    // WM_SETFONT does not pass ownership, so the font stays in a member for as long as the label
    // draws with it.
    titleFont_.Reset(
        ui::MakeFont(Text(TextId::InterfaceFont, L"SimSun").c_str(), 16, false, FW_BOLD));
    title_.CreateLabel(frame, L"", 0, 0, 100, 18);
    title_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.Get()), FALSE);
    title_.SetTextColour(palette::kWhite);
    author_.CreateLabel(frame, L"", 0, 0, 100, 14);
    author_.SetTextColour(palette::kReadingDimText);
    bookmarksLabel_.CreateLabel(frame, Text(TextId::TabBookmarks, L"Bookmarks"), 0, 0, 100, 14);
    bookmarksLabel_.SetTextColour(palette::kReadingCaptionText);
    contentsLabel_.CreateLabel(frame, Text(TextId::TabContents, L"Contents"), 0, 0, 100, 14);
    contentsLabel_.SetTextColour(palette::kReadingCaptionText);
    // title_ is left out because it has its own bold font; these four take the dialog's.
    for (CIStaticEx* label : {&pageCount_, &author_, &bookmarksLabel_, &contentsLabel_}) {
        label->Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    menu_.SetMenuImages(ui::kBitmapMenuColumn);

    // The header is set on a local copy just before the pane is created; the events were already
    // set in the constructor.
    ReaderSetup setup = setup_;
    setup.header = this;
    pageBox_.onEnter = [this] { pane_.GoToBoxPage(); };
    pane_.Create(frame, setup);
    pane_.Show(true);

    ::SetWindowPos(frame, nullptr, 40, 40, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // Laid out explicitly, so the controls get their places even if the resize above changed
    // nothing and sent no WM_SIZE.
    const SIZE client = ui::ClientSize(frame);
    Layout(client.cx, client.cy);
    StartFadeIn();
    return true;
}

bool CReadingWindow::Layout(int width, int height) {
    // previous_ is the first control OnInitDialog creates, so a null handle means a size arrived
    // before there was anything to place.
    if (!CxSizeDlg::Layout(width, height) || previous_.Hwnd() == nullptr) {
        return false;
    }
    // Band controls hang from the right edge. At w = 1000 the page buttons stand at 605 and 624,
    // touching each other, and the title runs from 17 to 584, clear of them. Below w = 433 the
    // title's width would turn negative, so it is held at 0.
    const int w = width;
    const int h = height;
    // The tool band: page controls and zoom on the right, the book on the left.
    ::MoveWindow(previous_.Hwnd(), w - 395, 37, 19, 19, TRUE);
    ::MoveWindow(next_.Hwnd(), w - 376, 37, 19, 19, TRUE);
    ::MoveWindow(pageBox_.Hwnd(), w - 349, 41, 42, 14, TRUE);
    ::MoveWindow(pageCount_.Hwnd(), w - 297, 41, 40, 14, TRUE);
    ::MoveWindow(addBookmark_.Hwnd(), w - 252, 35, 29, 27, TRUE);
    ::MoveWindow(addNote_.Hwnd(), w - 220, 35, 29, 27, TRUE);
    ::MoveWindow(zoomOut_.Hwnd(), w - 178, 35, 29, 27, TRUE);
    ::MoveWindow(zoomIn_.Hwnd(), w - 146, 35, 29, 27, TRUE);
    ::MoveWindow(title_.Hwnd(), kMargin + 4, 30, std::max(0, w - 420 - kMargin), 18, TRUE);
    ::MoveWindow(author_.Hwnd(), kMargin + 4, 50, std::max(0, w - 420 - kMargin), 14, TRUE);
    // The left pane: bookmarks above the contents.
    const int left = kMargin;
    ::MoveWindow(bookmarksLabel_.Hwnd(), left + 2, kPaneTop, kLeftPaneWidth, 14, TRUE);
    ::MoveWindow(pane_.Bookmarks().Hwnd(), left, kPaneTop + 18, kLeftPaneWidth, kBookmarksHeight,
                 TRUE);
    // 79 + 18 + 170 + 10 = 277, so the tree itself starts at 295 and gets 392 pixels when h is
    // 700.
    const int contentsTop = kPaneTop + 18 + kBookmarksHeight + 10;
    ::MoveWindow(contentsLabel_.Hwnd(), left + 2, contentsTop, kLeftPaneWidth, 14, TRUE);
    ::MoveWindow(pane_.Contents().Hwnd(), left, contentsTop + 18, kLeftPaneWidth,
                 std::max(0, h - contentsTop - 18 - kMargin), TRUE);
    // The page with its notes.
    const int pageLeft = left + kLeftPaneWidth + 10;
    pane_.PlacePages(RECT{pageLeft, kPaneTop, w - kMargin, h - kMargin});
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
    return true;
}

// What is drawn here depends on the width and height, which is why Layout invalidates the whole
// client area with erasing.
void CReadingWindow::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, RECT{0, 0, w, h}, palette::kDialogBody);
    if (band_) {
        const SIZE band = ui::BitmapSize(band_.Get());
        ui::StretchBitmap(dc, 4, kBandTop, w - 8, kBandHeight, band_.Get(), 0, 0, band.cx, band.cy);
    }
    // The page number field around the box.
    ui::FillSolid(dc, w - 354, 36, 52, 22, palette::kReadingField);
    // At w = 1000 the field spans 646 to 698 and the page box Layout places spans 651 to 693,
    // leaving 5 pixels on either side.
    ui::FrameSolid(dc, w - 354, 36, 52, 22, palette::kReadingPageFieldFrame);
    // A thin dark frame around the page and the panes, as the lists have.
    const RECT page = ui::RectInParent(pane_.PageView().Hwnd());
    // The left and top come from the page view, but the right and bottom from the margins, so that
    // the frame encloses the whole area given to PlacePages, not just the page view.
    ui::FrameSolid(dc, page.left - 1, page.top - 1, w - kMargin - page.left + 2,
                   h - kMargin - page.top + 2, palette::kFrameShadow);
    // Drawn last, since the body fill above covers the entire client area.
    PaintFrame(w, h, dc);
}

bool CReadingWindow::Open(int bookId) {
    if (!pane_.OpenBook(bookId, true)) {
        return false;
    }
    pane_.EnterReadingView();
    return true;
}

std::wstring CReadingWindow::PageBoxText() const {
    // One extra character makes room for the terminator, and the resize then cuts to what was
    // copied: "12" takes a buffer of 3 and ends as 2, an empty box a buffer of 1 and ends as 0.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(pageBox_.Hwnd())) + 1, L'\0');
    text.resize(static_cast<size_t>(
        ::GetWindowTextW(pageBox_.Hwnd(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void CReadingWindow::SetPageBoxText(const std::wstring& text) {
    ::SetWindowTextW(pageBox_.Hwnd(), text.c_str());
}

void CReadingWindow::SetPageCount(int count) {
    pageCount_.SetText(L"/" + std::to_wstring(count));
}

void CReadingWindow::ReaderBookOpened(int, bool) {
    // Both arguments are ignored. The size has not changed; running Layout again places the pages
    // anew and repaints everything.
    const SIZE client = ui::ClientSize(Hwnd());
    Layout(client.cx, client.cy);
}

void CReadingWindow::OpenContextMenu(HWND control) {
    const bool bookmarks = control == pane_.Bookmarks().Hwnd();
    if (!bookmarks && control != pane_.Contents().Hwnd()) {
        return;
    }
    HMENU popup = ::CreatePopupMenu();
    const int menu = bookmarks ? 6 : 4;
    // The pack numbers a menu's entries with separators counted, hence 0, 2, 3, 4 and 6 below,
    // with 1 and 5 taken by the separators.
    auto item = [&](int number, UINT command) {
        const std::wstring text =
            setup_.texts != nullptr ? setup_.texts->MenuText(menu, number) : L"";
        ::AppendMenuW(popup, MF_STRING, command, text.c_str());
    };
    auto separator = [&] { ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr); };
    if (bookmarks) {
        item(0, ids::cmd::GoToBookmark);
        separator();
        item(2, ids::cmd::AddBookmark);
        item(3, ids::cmd::RenameBookmark);
        item(4, ids::cmd::DeleteBookmark);
        separator();
        item(6, ids::cmd::NewNote);
    } else {
        item(0, ids::cmd::ExpandAll);
        item(1, ids::cmd::CollapseAll);
    }
    // While the popup is open, its WM_MEASUREITEM and WM_DRAWITEM come to this window as the
    // menu's owner, and HandleMessage passes them to menu_.
    menu_.MakeOwnerDrawn(popup);
    POINT at{};
    ::GetCursorPos(&at);
    ::SetForegroundWindow(Hwnd());
    // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND, so it must be passed on
    // by hand below; 0 means the menu was dismissed.
    const UINT command = ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, at.x,
                                          at.y, 0, Hwnd(), nullptr);
    ::DestroyMenu(popup);
    if (command != 0) {
        pane_.HandleCommand(command);
    }
}

void CReadingWindow::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CReadingWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        const UINT id = LOWORD(wparam);
        // Buttons, the page view's keys and Enter in the page box.
        const bool fromButton = lparam != 0 && HIWORD(wparam) == BN_CLICKED;
        // IDOK and IDCANCEL are kept from the pane, and an id the pane declines falls through to
        // the base class. Notifications other than clicks, such as an edit's changes, skip this
        // branch.
        if ((lparam == 0 || fromButton) && id != IDOK && id != IDCANCEL &&
            pane_.HandleCommand(id)) {
            return 0;
        }
        // The dialog manager turns Enter into IDOK. Only with the focus in the page box does it
        // mean "go to this page"; elsewhere it goes on to the base class.
        if (lparam == 0 && id == IDOK && ::GetFocus() == pageBox_.Hwnd()) {
            pane_.GoToBoxPage();
            return 0;
        }
    }
    switch (message) {
        case WM_USER:
            return 0;  // the contents tree reports its expansion
        case WM_CONTEXTMENU:
            OpenContextMenu(reinterpret_cast<HWND>(wparam));
            return 0;
        case WM_MEASUREITEM:
            // A false answer means the item is not one of menu_'s, and the message goes on to the
            // base class.
            if (menu_.MeasureMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam))) {
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (menu_.DrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) {
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}
