/*
 * Joins the shelf, the reader and the uploads in one frame and steers them by command numbers.
 * Buttons and menus end in OnCommand, which changes a view and, where visibility is affected, goes
 * through ShowPage; that sets the page, shows or hides its controls and finishes with LayoutPanes,
 * whose rectangles come from ComputeLayout. Menus carry no book id, so the id is parked in
 * menuBook_ or menuDownload_ until the command arrives. Start-up is split between OnInitDialog and
 * the posted PostStart. Closing runs in a fixed order: save, stop downloads, synchronise under a
 * watchdog, save again, start the updater, end the dialog.
 */
#include "main/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>

#include "ids.h"
#include "main/app.h"
#include "main/small_dialogs.h"
#include "service/account.h"
#include "service/shelf_sync.h"
#include "shelf/shelf_model.h"
#include "shell/files.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/msgbox.h"
#include "ui/toolkit.h"
#include "update/package_signature.h"

namespace {

// Colours of the header and panes (as 0x00BBGGRR).
constexpr COLORREF kFieldColour = RGB(29, 29, 29);
constexpr COLORREF kPaneColour = RGB(43, 43, 43);
constexpr COLORREF kHeaderBandColour = RGB(48, 48, 48);
constexpr COLORREF kAccountNameColour = RGB(230, 230, 230);
constexpr COLORREF kDimTextColour = RGB(160, 160, 160);

// The exit watchdog's timer and its period.
constexpr UINT_PTR kWatchdogTimer = 1;
constexpr UINT kWatchdogPeriod = 1000;
// The tick counter starts at 0 and is compared before it is raised, so six ticks take it to 6 and
// the seventh ends the process, about seven seconds after the timer was set.
constexpr int kWatchdogLastTick = 6;

// Places of the header's own pictures.
constexpr POINT kLogoAt{8, 1};
constexpr RECT kAccountFrame{16, 88, 16 + 44, 88 + 44};
constexpr RECT kAccountPlate{66, 99, 66 + 140, 99 + 22};
constexpr int kLastBookTop = 190;

// The window property set once the post-start step is over.
constexpr const wchar_t* kStartedProperty = L"TomeloStarted";

RECT Rect(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

// In a small window the layout formulas can give negative widths or heights; these become zero
// instead of reaching the platform. The move asks for no repaint, because LayoutPanes redraws the
// whole frame once after all its moves.
void Place(HWND window, const RECT& rect) {
    if (window != nullptr) {
        ::MoveWindow(window, rect.left, rect.top, std::max(0L, rect.right - rect.left),
                     std::max(0L, rect.bottom - rect.top), FALSE);
    }
}

void Place(HWND window, int x, int y, int width, int height) {
    Place(window, Rect(x, y, width, height));
}

// SW_SHOWNA shows a window without activating it, so switching pages does not pull the focus from
// one control to the next.
void Show(HWND window, bool shown) {
    if (window != nullptr) {
        ::ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    }
}

// Creates a plain button child for a radio group to bind.
HWND CreateRadioChild(HWND parent, UINT id, int x, int y, int width, int height) {
    // For a child window the menu argument carries the control id. PictureGroup::Add binds the
    // button by that id, so it must be the same number in both calls.
    return ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, width,
                             height, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
}

// A tooltip for a control that watches the control's mouse itself; the parent owns it (and
// destroys it with itself).
void AddTip(HWND control, const std::wstring& text) {
    HWND tip =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          ::GetParent(control), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (tip == nullptr) {
        return;
    }
    TOOLINFOW tool{};
    // The V2 size leaves out the last member of the structure, which older common controls do not
    // know; they refuse a tool whose size is larger than they expect.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // lpszText is not const, hence the local copy. It has to live until the message below returns,
    // which it does because SendMessage is synchronous.
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The text in lower case (the platform's case mapping, for any script).
std::wstring Lowered(std::wstring text) {
    // The mapping works in place on the given number of characters, so it needs no terminator and
    // the length stays the same.
    if (!text.empty()) {
        ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

}  // namespace

bool CVemoDlg::PictureGroup::Add(HWND parent, int id, UINT bitmap, COLORREF key,
                                 const std::wstring& tip) {
    // Every button gets a radio group of its own, which lets each carry its own bitmap. A group
    // joins the list after Bind and Init have both succeeded, so the index used by Select is the
    // order of the successful calls to Add.
    auto group = std::make_unique<CIRadArr>();
    if (!group->Bind(parent, {id}) || !group->Init(bitmap, key, -1)) {
        return false;
    }
    AddTip(::GetDlgItem(parent, id), tip);
    buttons_.push_back(std::move(group));
    return true;
}

void CVemoDlg::PictureGroup::Select(int index) {
    // Exclusive choice is made here, across the one-button groups: the chosen group selects its
    // button 0 and the others are set to -1, nothing selected. An index outside the list, such as
    // -1, therefore clears the whole row.
    selected_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->Select(static_cast<int>(i) == index ? 0 : -1);
    }
}

// The header's skin pictures, loaded once.
struct CVemoDlg::HeaderArt {
    tomelo::UniqueBitmap band{ui::LoadSkinBitmap(IDB_HEADER_BAND)};
    tomelo::UniqueBitmap logo{ui::LoadSkinBitmap(IDB_LOGO)};
    tomelo::UniqueBitmap paneTabBand{ui::LoadSkinBitmap(IDB_PANE_TAB_BAND)};
    tomelo::UniqueBitmap lastBookPanel{ui::LoadSkinBitmap(IDB_LAST_BOOK_PANEL)};
    tomelo::UniqueBitmap accountFrame{ui::LoadSkinBitmap(IDB_ACCOUNT_FRAME)};
    tomelo::UniqueBitmap accountPlate{ui::LoadSkinBitmap(IDB_ACCOUNT_PLATE)};
    tomelo::UniqueBitmap pageField{ui::LoadSkinBitmap(IDB_PAGE_FIELD)};
    tomelo::UniqueBitmap searchPicture{ui::LoadSkinBitmap(IDB_SEARCH_PICTURE)};
    tomelo::UniqueFont nameFont{ui::MakeFont(L"Microsoft YaHei", 15, false, FW_BOLD)};
};

// The service context holds pointers to messages_ and to the application's session and language
// packs. Copying it elsewhere does not extend their lives, so it is good for as long as this
// window and the application exist.
CVemoDlg::CVemoDlg(CvemoApp& app) : app_(app), service_(app.MakeServiceContext(&messages_)) {
    resizable_ = 1;
    SetKeysEndDialog(false);
}

CVemoDlg::~CVemoDlg() = default;

std::wstring CVemoDlg::Text(int number) const {
    return app_.Text(number);
}

CVemoDlg::PaneLayout CVemoDlg::ComputeLayout(int w, int h, int c, int d, bool lastBookShown,
                                             bool pageHasNotes) {
    // A pure calculation: w and h are the client size, c shifts the vertical split and d the
    // horizontal one. With w 1000, h 700 and both offsets 0, the left pane spans x 13 to 197, the
    // split takes 198 to 206 and the right pane runs from 206 to 995. Raising c by 10 widens the
    // left pane by 10 and narrows the right pane by the same amount.
    PaneLayout l;
    l.titleLabel = Rect(88, 170, c + 107, 27);
    l.authorLabel = Rect(88, 196, c + 107, 27);
    l.bookmarkList = Rect(13, 130, c + 184, h - 143);
    l.commandList = Rect(13, 185, c + 184, h - 198);
    l.contentsTree = Rect(13, 240, c + 184, h - 253);
    // The last-book panel is painted from y 190 to y 325, so the filter list starts at 335 when it
    // is shown and at 188 when it is not. Both heights end the list at h - 13.
    l.filterList =
        lastBookShown ? Rect(13, 335, c + 184, h - 348) : Rect(13, 188, c + 184, h - 201);
    l.verticalSplit = Rect(c + 198, 71, 8, h - 76);
    l.pageView = Rect(c + 206, 71, w - c - 211, pageHasNotes ? h - 176 : h - 76);
    l.noteStrip = Rect(c + 206, h - 96, w - c - 211, 91);
    // What d adds to the shelf view it takes from the download list. At h 700 and d 0 the view is
    // 504 high and the list 112; at d 50 they are 554 and 62, and the list still ends at y 695.
    l.shelfView = Rect(c + 206, 71, w - c - 211, d + h - 196);
    l.horizontalSplit = Rect(c + 206, d + h - 125, w - c - 211, 9);
    l.downloadList = Rect(c + 206, d + h - 117, w - c - 211, 112 - d);
    l.uploadQueue = Rect(c + 206, 71, w - c - 211, h - 176);
    l.uploadedList = Rect(c + 206, h - 96, w - c - 211, 91);
    return l;
}

bool CVemoDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND frame = Hwnd();
    // A non-null art_ is also the sign that the window is initialised: before this line
    // LayoutPanes returns at once and PaintBackground draws little more than the plain frame.
    art_ = std::make_unique<HeaderArt>();
    handCursor_ = ::LoadCursorW(nullptr, IDC_HAND);
    wakeMessage_ = app_.RegisteredWakeMessage();

    // The system menu: About before the last item, the first and fourth items renamed.
    if (HMENU system = ::GetSystemMenu(frame, FALSE)) {
        // With the usual seven items, before is 6: the separator goes in at 6, About at 7, and
        // Close moves to 8. Positions 0 and 3 lie ahead of the insertion and still name Restore
        // and Minimize when they are changed below. Their old ids are passed back in, so the texts
        // change but the commands do not.
        const int count = ::GetMenuItemCount(system);
        const int before = std::max(0, count - 1);
        ::InsertMenuW(system, before, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        ::InsertMenuW(system, before + 1, MF_BYPOSITION | MF_STRING, ids::cmd::About,
                      Text(Number(TextId::AboutTomelo)).c_str());
        const std::wstring restore = Text(Number(TextId::SystemMenuRestore));
        const std::wstring minimize = Text(Number(TextId::SystemMenuMinimize));
        ::ModifyMenuW(system, 0, MF_BYPOSITION | MF_STRING, ::GetMenuItemID(system, 0),
                      restore.c_str());
        ::ModifyMenuW(system, 3, MF_BYPOSITION | MF_STRING, ::GetMenuItemID(system, 3),
                      minimize.c_str());
    }
    menus_.SetMenuImages(IDB_MENU_COLUMN);
    HICON big = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, 32, 32, 0));
    HICON small = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, 16, 16, 0));
    ::SendMessageW(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));

    // The order from here matters. The reader's setup takes the handles of the page box and labels
    // made by this call, and a pointer to the records owned by the shelf views, so both must exist
    // before the reader is created.
    CreateHeaderControls();
    messages_.SetWindow(MessageOwner::MainWindow, frame);
    shelf::ShelfServices services;
    services.context = &service_;
    services.document = &app_.Shelf();
    services.texts = &app_.Languages();
    shelfViews_.Create(frame, services, *this);
    ReaderSetup setup;
    setup.shelf = &app_.Shelf();
    setup.records = &shelfViews_.Records();
    setup.texts = &app_.Languages();
    setup.userFolder = app_.UserFolder();
    setup.events = this;
    setup.pageBox = pageBox_.Hwnd();
    setup.pageCountLabel = pageCount_.Hwnd();
    setup.titleLabel = titleLabel_.Hwnd();
    setup.authorLabel = authorLabel_.Hwnd();
    reader_.Create(frame, setup);
    ::SetWindowTextW(frame, Text(Number(TextId::WindowTitle)).c_str());
    // The logo carries the emblem in the caption band; the frame's small icon would repeat it.
    dragIcon_ = frameIcon_;
    frameIcon_ = nullptr;
    CaptionLabel().SetText(L"");
    ::ShowWindow(CaptionLabel().Hwnd(), SW_HIDE);  // the logo stands in the caption band

    // The tray icon with the account name as its tip.
    accountName_ = app_.Session().SessionDisplayName();
    // Tray events come back as WM_USER, the same message the splitters use; OnUserMessage tells
    // them apart. Without a stored account name the tip shows the window title.
    tray_.SetupTray(frame, WM_USER,
                    accountName_.empty() ? Text(Number(TextId::WindowTitle)) : accountName_,
                    IDI_PROGRAM, true);

    UploadServices uploadServices;
    uploadServices.context = &service_;
    uploadServices.document = &app_.Shelf();
    uploadServices.texts = &app_.Languages();
    uploadServices.config = &app_.Config();
    uploads_.Create(frame, uploadServices);
    uploads_.LoadFrom(app_.Shelf());

    // The account picture, when one was fetched.
    const std::wstring picture = app_.UserFolder() + L"face.user";
    std::string bytes;
    // A missing or empty file is no error: accountPicture_ stays empty, and PaintBackground tests
    // for that before drawing it in the frame.
    if (ReadWholeFile(picture, bytes) && !bytes.empty()) {
        accountPicture_.Load(MemoryStream(bytes.data(), bytes.size()));
    }

    ::MoveWindow(frame, kLeft, kTop, kWidth, kHeight, FALSE);
    // The first page is chosen after all three views exist, because ShowPage touches the reader,
    // the shelf views and the uploads, and lays them all out.
    ShowPage(Page::Shelf);
    StartFadeIn();
    startTick_ = ::GetTickCount();
    ::PostMessageW(frame, WM_COMMAND, ids::cmd::PostStart, 0);
    // PostStart has only been queued at this point. It runs once this function has returned and
    // messages are handled again, so loading the shelf does not hold up the creation of the
    // window.
    return true;
}

// Many controls are created at x 0 because their place depends on the width of the window;
// LayoutPanes moves them before they matter. The sizes given here are mostly repeated there, so a
// changed size needs changing in both.
void CVemoDlg::CreateHeaderControls() {
    HWND frame = Hwnd();
    // Tabs of group 1, the display modes of group 2, the left pane tabs of group 3 and the
    // search scope: radio groups over plain buttons.
    CreateRadioChild(frame, ids::cmd::TabReading, 20, 33, 31, 27);
    CreateRadioChild(frame, ids::cmd::TabShelf, 57, 33, 31, 27);
    CreateRadioChild(frame, ids::cmd::TabUploads, 94, 33, 31, 27);
    // The order of these calls gives the indexes that ShowPage passes to Select: reading 0, shelf
    // 1, uploads 2. The buttons must already exist, since Add looks them up by id.
    tabs_.Add(frame, ids::cmd::TabReading, IDB_TAB_READER, ui::kMagenta,
              Text(Number(TextId::TabReading)));
    tabs_.Add(frame, ids::cmd::TabShelf, IDB_TAB_SHELF, ui::kMagenta,
              Text(Number(TextId::TabShelf)));
    tabs_.Add(frame, ids::cmd::TabUploads, IDB_TAB_UPLOAD, ui::kMagenta,
              Text(Number(TextId::TabUploads)));

    CreateRadioChild(frame, ids::cmd::ModeGrid, 0, 33, 29, 27);
    CreateRadioChild(frame, ids::cmd::ModeTable, 0, 33, 29, 27);
    // Grid is index 0 and table index 1, the numbers OnCommand selects when the display mode
    // changes.
    modes_.Add(frame, ids::cmd::ModeGrid, IDB_MODE_GRID, ui::kMagenta,
               Text(Number(TextId::GridViewTip)));
    modes_.Add(frame, ids::cmd::ModeTable, IDB_MODE_TABLE, ui::kMagenta,
               Text(Number(TextId::TableViewTip)));
    modes_.Select(0);

    CreateRadioChild(frame, ids::cmd::TabContents, 13, 79, 50, 41);
    CreateRadioChild(frame, ids::cmd::TabBookmarks, 54, 79, 50, 41);
    // Contents is index 0 and bookmarks index 1; ShowPage reads the selected index back to decide
    // which of the two panes to show.
    paneTabs_.Add(frame, ids::cmd::TabContents, IDB_PANE_TAB_CONTENTS, ui::kBlack,
                  Text(Number(TextId::TabContents)));
    paneTabs_.Add(frame, ids::cmd::TabBookmarks, IDB_PANE_TAB_BOOKS, ui::kBlack,
                  Text(Number(TextId::TabBookmarks)));
    paneTabs_.Select(0);

    // Text number 0 stands for no caption and tip number 0 for no tooltip, so text 0 of the
    // language pack cannot be used through this helper.
    auto toolButton = [&](CIButton& button, UINT id, int textNumber, UINT bitmap, int x, int y,
                          int width, int height, int tipNumber) {
        button.CreateButton(frame, id, textNumber != 0 ? Text(textNumber) : L"", x, y, width,
                            height);
        button.SetImages(ui::kWhite, bitmap, ui::kBlack);
        if (tipNumber != 0) {
            button.SetTooltip(Text(tipNumber).c_str());
        }
    };
    toolButton(menuMain_, ids::cmd::MenuMain, Number(TextId::MenuButton), IDB_MENU_BUTTON, 0, 0,
               110, 22, 0);
    toolButton(menuReading_, ids::cmd::MenuReading, Number(TextId::ReadingButton), IDB_MENU_BUTTON,
               129, 37, 110, 22, 0);
    toolButton(menuSort_, ids::cmd::MenuSort, Number(TextId::SortButton), IDB_MENU_BUTTON, 0, 35,
               110, 22, 0);
    toolButton(menuUpload_, ids::cmd::MenuUpload, Number(TextId::UploadButton), IDB_MENU_BUTTON,
               129, 37, 110, 22, 0);
    menuMain_.SetAlign(CIButton::Align::Left);
    menuReading_.SetAlign(CIButton::Align::Left);
    menuSort_.SetAlign(CIButton::Align::Left);
    menuUpload_.SetAlign(CIButton::Align::Left);

    toolButton(readerBookmark_, ids::ctl::ReaderBookmark, 0, IDB_READER_BOOKMARK, 0, 35, 29, 27, 0);
    toolButton(readerNote_, ids::ctl::ReaderNote, 0, IDB_READER_NOTE, 0, 35, 29, 27, 0);
    toolButton(readerContents_, ids::ctl::ReaderContents, 0, IDB_READER_CONTENTS, 0, 35, 29, 27, 0);
    toolButton(zoomOut_, ids::cmd::ZoomOut, 0, IDB_ZOOM_OUT, 0, 35, 29, 27,
               Number(TextId::ZoomOut));
    toolButton(zoomIn_, ids::cmd::ZoomIn, 0, IDB_ZOOM_IN, 0, 35, 29, 27, Number(TextId::ZoomIn));
    toolButton(pagePrevious_, ids::cmd::PagePrevious, 0, IDB_PAGE_PREVIOUS, 0, 37, 19, 19,
               Number(TextId::PreviousPage));
    toolButton(pageNext_, ids::cmd::PageNext, 0, IDB_PAGE_NEXT, 0, 37, 19, 19,
               Number(TextId::NextPage));
    toolButton(searchBackward_, ids::cmd::SearchBackward, 0, IDB_SEARCH_PREVIOUS, 0, 37, 19, 19,
               Number(TextId::FindPrevious));
    toolButton(searchForward_, ids::cmd::SearchForward, 0, IDB_SEARCH_NEXT, 0, 37, 19, 19,
               Number(TextId::FindNext));
    // The three reader buttons have no commands of their own; they stay hidden.
    Show(readerBookmark_.Hwnd(), false);
    Show(readerNote_.Hwnd(), false);
    Show(readerContents_.Hwnd(), false);

    pageBox_.CreateEdit(frame, ids::ctl::PageBox, 0, 41, 43, 14,
                        WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    pageBox_.SetColours(ui::kWhite, kFieldColour);
    pageBox_.SetBorderColours(RGB(16, 16, 16), RGB(64, 64, 64), kFieldColour, kFieldColour);
    // The filter keeps the box to digits, as it holds a page number.
    pageBox_.SetFilters(CIEdit::kDigits);
    searchBox_.CreateEdit(frame, ids::ctl::SearchBox, 0, 41, 108, 14,
                          WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
    searchBox_.SetColours(ui::kWhite, kFieldColour);
    searchBox_.SetBorderColours(RGB(16, 16, 16), RGB(64, 64, 64), kFieldColour, kFieldColour);
    ::SendMessageW(searchBox_.Hwnd(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Text(Number(TextId::SearchCue)).c_str()));

    pageCount_.CreateLabel(frame, L"", 0, 42, 29, 27);
    pageCount_.SetTextColour(kDimTextColour);
    headerLabel_.CreateLabel(frame, L"", 0, 41, 80, 20);
    headerLabel_.SetTextColour(ui::kWhite);
    headerLabel_.SetBackground(kHeaderBandColour);  // children are clipped from the band
    titleLabel_.CreateLabel(frame, L"", 88, 170, 107, 27);
    titleLabel_.SetTextColour(ui::kWhite);
    authorLabel_.CreateLabel(frame, L"", 88, 196, 107, 27);
    authorLabel_.SetTextColour(kDimTextColour);

    verticalSplit_.CreateSplit(frame, 0, 198, 71, 8, 100, CISplit::Orientation::Vertical);
    verticalSplit_.SetPicture(IDR_SPLIT_VERTICAL);
    horizontalSplit_.CreateSplit(frame, 0, 206, 100, 100, 9, CISplit::Orientation::Horizontal);
    horizontalSplit_.SetPicture(IDR_SPLIT_HORIZONTAL);
}

bool CVemoDlg::Layout(int width, int height) {
    // When the base class declines the layout, the panes stay where they are and the caller learns
    // it from the same false.
    if (!CxSizeDlg::Layout(width, height)) {
        return false;
    }
    LayoutPanes(width, height);
    return true;
}

void CVemoDlg::LayoutPanes(int w, int h) {
    if (art_ == nullptr) {
        return;  // not initialised yet
    }
    // The layout needs to know about the last book because its panel pushes the filter list down.
    // The open test comes first, so a closed shelf document is not asked for it.
    const bool lastBook = app_.Shelf().IsOpen() && app_.Shelf().GetLastBook() != 0;
    // While the download list has no rows the shelf view takes its room.
    const int d = DownloadsShown() ? downloadSplitOffset_ : kHiddenSplitOffset;
    const PaneLayout l = ComputeLayout(w, h, splitOffset_, d, lastBook, false);

    // Controls on the right are placed by their distance from the right edge and so follow it when
    // the window is resized. At w 1000 the search box takes x 830 to 938, and its two buttons
    // start at 942 and 961.
    Place(menuMain_.Hwnd(), w - 175, 0, 110, 21);
    Place(menuUpload_.Hwnd(), 129, 37, 110, 22);
    Place(menuReading_.Hwnd(), 129, 37, 110, 22);
    Place(menuSort_.Hwnd(), w - 327, 35, 110, 22);
    Place(::GetDlgItem(Hwnd(), ids::cmd::ModeTable), w - 441, 33, 29, 27);
    Place(::GetDlgItem(Hwnd(), ids::cmd::ModeGrid), w - 404, 33, 29, 27);
    Place(readerBookmark_.Hwnd(), w - 364, 35, 29, 27);
    Place(readerNote_.Hwnd(), w - 329, 35, 29, 27);
    Place(readerContents_.Hwnd(), w - 294, 35, 29, 27);
    Place(zoomOut_.Hwnd(), w - 252, 35, 29, 27);
    Place(zoomIn_.Hwnd(), w - 220, 35, 29, 27);
    Place(pagePrevious_.Hwnd(), w - 395, 37, 19, 19);
    Place(pageNext_.Hwnd(), w - 376, 37, 19, 19);
    Place(pageBox_.Hwnd(), w - 348, 41, 43, 14);
    Place(searchBox_.Hwnd(), w - 170, 41, 108, 14);
    Place(searchBackward_.Hwnd(), w - 58, 37, 19, 19);
    Place(searchForward_.Hwnd(), w - 39, 37, 19, 19);
    Place(headerLabel_.Hwnd(), w - 540, 41, 80, 20);
    Place(pageCount_.Hwnd(), w - 297, 42, 29, 27);
    Place(titleLabel_.Hwnd(), l.titleLabel);
    Place(authorLabel_.Hwnd(), l.authorLabel);
    Place(reader_.Contents().Hwnd(), l.contentsTree);
    Place(reader_.Bookmarks().Hwnd(), l.bookmarkList);
    // The reader gets the full height below the header, h - 76, and not a page area shortened for
    // notes; ComputeLayout was called above with the notes flag false for the same reason.
    reader_.PlacePages(Rect(l.pageView.left, 71, l.pageView.right - l.pageView.left, h - 76));
    Place(shelfViews_.Filters().Hwnd(), l.filterList);
    Place(shelfViews_.Commands().Hwnd(), l.commandList);
    Place(shelfViews_.View().Hwnd(), l.shelfView);
    Place(shelfViews_.Downloads().Hwnd(), l.downloadList);
    uploads_.Place(l.uploadQueue, l.uploadedList);
    Place(verticalSplit_.Hwnd(), l.verticalSplit);
    Place(horizontalSplit_.Hwnd(), l.horizontalSplit);
    // Repaint what no child covers; the children paint themselves.
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CVemoDlg::ShowPage(Page page) {
    // Set first, because painting, hit tests and LayoutPanes at the end of this method follow the
    // current page. Calling this again with the same page is allowed, and RelayoutPanes uses it to
    // bring visibility up to date.
    page_ = page;
    const bool reading = page == Page::Reading;
    const bool shelf = page == Page::Shelf;
    const bool uploads = page == Page::Uploads;
    tabs_.Select(reading ? 0 : shelf ? 1 : 2);
    Show(menuReading_.Hwnd(), reading);
    Show(menuUpload_.Hwnd(), uploads);
    Show(menuSort_.Hwnd(), shelf);
    Show(::GetDlgItem(Hwnd(), ids::cmd::ModeGrid), shelf);
    Show(::GetDlgItem(Hwnd(), ids::cmd::ModeTable), shelf);
    for (CIButton* button : {&zoomOut_, &zoomIn_, &pagePrevious_, &pageNext_}) {
        Show(button->Hwnd(), reading);
    }
    Show(pageBox_.Hwnd(), reading);
    Show(pageCount_.Hwnd(), reading);
    Show(headerLabel_.Hwnd(), shelf);
    Show(::GetDlgItem(Hwnd(), ids::cmd::TabContents), reading);
    Show(::GetDlgItem(Hwnd(), ids::cmd::TabBookmarks), reading);
    Show(titleLabel_.Hwnd(), reading);
    Show(authorLabel_.Hwnd(), reading);
    // The download list and its splitter need both the shelf page and at least one row. An empty
    // list gives its room to the shelf view in LayoutPanes.
    const bool downloads = shelf && DownloadsShown();
    Show(horizontalSplit_.Hwnd(), downloads);
    Show(shelfViews_.Downloads().Hwnd(), downloads);
    reader_.Show(reading);
    if (reading) {
        // Any selection other than the bookmarks tab counts as contents, so one of the two panes
        // is shown even if no tab is selected. This comes after the reader's own Show, so the
        // choice made here is the one that stands.
        const bool contents = paneTabs_.Selected() != 1;
        Show(reader_.Contents().Hwnd(), contents);
        Show(reader_.Bookmarks().Hwnd(), !contents);
    }
    Show(shelfViews_.Filters().Hwnd(), shelf);
    Show(shelfViews_.View().Hwnd(), shelf);
    // The command list is owned by the shelf views but appears on the uploads page, where it
    // shares the left pane with no filter list.
    Show(shelfViews_.Commands().Hwnd(), uploads);
    uploads_.Show(uploads);
    // Layout comes last: it ends with a full redraw, which also repaints the areas uncovered by
    // the controls just hidden.
    const SIZE client = ui::ClientSize(Hwnd());
    LayoutPanes(client.cx, client.cy);
}

void CVemoDlg::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, RECT{0, 0, w, h}, kPaneColour);
    if (art_ != nullptr) {
        const SIZE band = ui::BitmapSize(art_->band.Get());
        // The band fills the width between the 4-pixel frame edges and runs from y 21 to y 71, the
        // line where the right-hand panes begin.
        ui::StretchBitmap(dc, 4, 21, w - 8, 50, art_->band.Get(), 0, 0, band.cx, band.cy);
        const SIZE logo = ui::BitmapSize(art_->logo.Get());
        if (page_ == Page::Reading) {
            const SIZE tabBand = ui::BitmapSize(art_->paneTabBand.Get());
            ui::StretchBitmap(dc, 13, 79, splitOffset_ + 184, 41, art_->paneTabBand.Get(), 0, 0,
                              tabBand.cx, tabBand.cy);
            const SIZE field = ui::BitmapSize(art_->pageField.Get());
            ui::BlitBitmap(dc, w - 356, 32, field.cx, field.cy, art_->pageField.Get(), 0, 0);
        }
        const SIZE search = ui::BitmapSize(art_->searchPicture.Get());
        ui::BlitBitmap(dc, w - 202, 34, search.cx, search.cy, art_->searchPicture.Get(), 0, 0);
        if (page_ == Page::Shelf) {
            // The account: picture in its frame, the name on its plate.
            const SIZE frameSize = ui::BitmapSize(art_->accountFrame.Get());
            ui::BlitBitmap(dc, kAccountFrame.left, kAccountFrame.top, frameSize.cx, frameSize.cy,
                           art_->accountFrame.Get(), 0, 0);
            // The picture is scaled to 40 by 40 and set 2 pixels inside the 44-pixel frame,
            // whatever its own size.
            if (!accountPicture_.IsNull()) {
                accountPicture_.Draw(dc,
                                     Rect(kAccountFrame.left + 2, kAccountFrame.top + 2, 40, 40),
                                     Rect(0, 0, accountPicture_.Width(), accountPicture_.Height()));
            }
            const SIZE plate = ui::BitmapSize(art_->accountPlate.Get());
            // The plate ends where the left pane ends.
            const int plateWidth =
                std::min<int>(plate.cx, splitOffset_ + 197 - 4 - kAccountPlate.left);
            // The plate is drawn in two pieces so that its right end survives shortening. With
            // splitOffset_ 0 there is room for 127 pixels: a wider bitmap gives its first 121, and
            // then its own last 6 are set against them. At the smallest offset, -47, the whole
            // plate is 80 wide.
            ui::BlitBitmap(dc, kAccountPlate.left, kAccountPlate.top, plateWidth - 6, plate.cy,
                           art_->accountPlate.Get(), 0, 0);
            ui::BlitBitmap(dc, kAccountPlate.left + plateWidth - 6, kAccountPlate.top, 6, plate.cy,
                           art_->accountPlate.Get(), plate.cx - 6, 0);
            tomelo::SelectedObject font(dc, art_->nameFont.Get());
            ::SetBkMode(dc, TRANSPARENT);
            ::SetTextColor(dc, kAccountNameColour);
            // The name starts 8 pixels in and stops before the end piece. A longer name is cut
            // with an ellipsis, and DT_NOPREFIX keeps an ampersand in it from turning into an
            // underline.
            RECT name = kAccountPlate;
            name.left += 8;
            name.right = kAccountPlate.left + plateWidth - 6;
            ::DrawTextW(dc, accountName_.c_str(), -1, &name,
                        DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            if (const int last = app_.Shelf().IsOpen() ? app_.Shelf().GetLastBook() : 0;
                last != 0) {
                const SIZE panel = ui::BitmapSize(art_->lastBookPanel.Get());
                ui::StretchBitmap(dc, 13, kLastBookTop, splitOffset_ + 184, 135,
                                  art_->lastBookPanel.Get(), 0, 0, panel.cx, panel.cy);
                PaintLastBook(dc, last);
            }
        }
        // The frame is painted over the page's pictures, and the logo after the frame because it
        // stands in the caption band; the other order would cover it.
        PaintFrame(w, h, dc);
        ui::BlitBitmap(dc, kLogoAt.x, kLogoAt.y, logo.cx, logo.cy, art_->logo.Get(), 0, 0);
        return;
    }
    PaintFrame(w, h, dc);
}

void CVemoDlg::PaintLastBook(HDC dc, int bookId) {
    // The book the reader left last: its cover, title and author, a click away.
    const ShelfRecordPtr record = shelfViews_.Records().Find(bookId);
    // A last-book id can be stored while its record is not in the list, for instance before
    // PostStart has loaded the shelf. The panel is then left without cover or text.
    if (!record) {
        return;
    }
    constexpr int kCoverLeft = 24;
    constexpr int kCoverTop = kLastBookTop + 14;
    constexpr int kCoverWidth = 80;
    constexpr int kCoverHeight = 107;
    // The shared pointer holds the cover for the whole drawing, even if the record lets go of it
    // meanwhile. A book without a cover gets a plain rectangle of the same size.
    if (const std::shared_ptr<Gdiplus::Bitmap> cover = record->Cover()) {
        Gdiplus::Graphics graphics(dc);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.DrawImage(cover.get(), kCoverLeft, kCoverTop, kCoverWidth, kCoverHeight);
    } else {
        ui::FillSolid(dc, Rect(kCoverLeft, kCoverTop, kCoverWidth, kCoverHeight), kFieldColour);
    }
    ::SetBkMode(dc, TRANSPARENT);
    // The text fills what the cover leaves of the panel: at splitOffset_ 0 it is 74 wide, from x
    // 114 to 188, and at -47 it is 27. The lower bound of 20 keeps the rectangle from closing up
    // if those figures change.
    RECT text = Rect(kCoverLeft + kCoverWidth + 10, kCoverTop + 6,
                     std::max(20, splitOffset_ + 184 - kCoverWidth - 30), 40);
    ::SetTextColor(dc, kAccountNameColour);
    ::DrawTextW(dc, record->Title().c_str(), -1, &text,
                DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
    // The author uses the same rectangle moved down by 44: the title's 40 pixels and a gap of 4.
    text.top += 44;
    text.bottom += 44;
    ::SetTextColor(dc, kDimTextColour);
    ::DrawTextW(dc, record->Author().c_str(), -1, &text,
                DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
}

// Decides both the hand cursor and whether a click reaches OnHeaderClick. The rectangles are
// written out again there and in the painting code, so moving a picture means changing them
// together.
bool CVemoDlg::OverClickableHeader(POINT p) const {
    RECT logo = Rect(kLogoAt.x, kLogoAt.y, 74, 20);
    if (::PtInRect(&logo, p)) {
        return true;
    }
    if (page_ == Page::Shelf) {
        if (::PtInRect(&kAccountPlate, p) || ::PtInRect(&kAccountFrame, p)) {
            return true;
        }
        RECT lastBook = Rect(13, kLastBookTop, splitOffset_ + 184, 135);
        if (app_.Shelf().IsOpen() && app_.Shelf().GetLastBook() != 0 && ::PtInRect(&lastBook, p)) {
            return true;
        }
    }
    return false;
}

void CVemoDlg::OpenServicePage(const std::string& path) {
    // The path is appended as it stands, so callers pass an empty text for the service's start
    // page or a path with its own leading slash.
    const std::wstring address = app_.Config().ServiceAddress() + AnsiToWide(path.c_str());
    ::ShellExecuteW(Hwnd(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CVemoDlg::OnHeaderClick(POINT p) {
    RECT logo = Rect(kLogoAt.x, kLogoAt.y, 74, 20);
    if (::PtInRect(&logo, p)) {
        OpenServicePage("");
        return;
    }
    if (page_ == Page::Shelf && (::PtInRect(&kAccountPlate, p) || ::PtInRect(&kAccountFrame, p))) {
        // The account's home page: the marker and the id joined, in Base64.
        const std::string joined =
            app_.Config().HomeMarker() + WideToAnsi(app_.Session().UserId().c_str());
        static const char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        size_t i = 0;
        // Three bytes make 24 bits, cut into four groups of six: "Man" becomes "TWFu". The casts
        // to unsigned char keep a byte above 127 from being sign-extended into its neighbours, and
        // testing i + 2 avoids a subtraction that would wrap on a short text.
        for (; i + 2 < joined.size(); i += 3) {
            const unsigned v = (static_cast<unsigned char>(joined[i]) << 16) |
                               (static_cast<unsigned char>(joined[i + 1]) << 8) |
                               static_cast<unsigned char>(joined[i + 2]);
            encoded += kAlphabet[(v >> 18) & 63];
            encoded += kAlphabet[(v >> 12) & 63];
            encoded += kAlphabet[(v >> 6) & 63];
            encoded += kAlphabet[v & 63];
        }
        // One or two bytes remain. Missing bits count as zero and padding fills the group to four
        // characters: "Ma" gives "TWE=" and "M" gives "TQ==". An exact multiple of three skips
        // this block.
        if (i < joined.size()) {
            unsigned v = static_cast<unsigned char>(joined[i]) << 16;
            if (i + 1 < joined.size()) {
                v |= static_cast<unsigned char>(joined[i + 1]) << 8;
            }
            encoded += kAlphabet[(v >> 18) & 63];
            encoded += kAlphabet[(v >> 12) & 63];
            encoded += i + 1 < joined.size() ? kAlphabet[(v >> 6) & 63] : '=';
            encoded += '=';
        }
        OpenServicePage("/user/home.html/" + encoded);
        return;
    }
    RECT lastBook = Rect(13, kLastBookTop, splitOffset_ + 184, 135);
    if (page_ == Page::Shelf && ::PtInRect(&lastBook, p)) {
        // With no last book the panel is not painted and its area is not a link, so the click goes
        // on to the lines below.
        if (const int last = app_.Shelf().IsOpen() ? app_.Shelf().GetLastBook() : 0; last != 0) {
            reader_.OpenBook(last, true);
            return;
        }
    }
    // Elsewhere: the frame moves with the mouse.
    ::ReleaseCapture();
    ::SendMessageW(Hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

HMENU CVemoDlg::BuildMenu(int menu) {
    HMENU popup = ::CreatePopupMenu();
    // The number picks the text within this menu's section of the language pack, while the command
    // says what happens; the two are independent, and one command may appear in several menus
    // under different text numbers.
    auto item = [&](int number, UINT command) {
        ::AppendMenuW(popup, MF_STRING, command, app_.Languages().MenuText(menu, number).c_str());
    };
    auto separator = [&] { ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr); };
    const bool reading = ReadingViewVisible();
    switch (menu) {
        case 0:
            item(2, ids::cmd::SelectGrid);
            item(3, ids::cmd::SelectTable);
            item(5, ids::cmd::SyncShelf);
            item(6, ids::cmd::SyncAll);
            separator();
            // The same command toggles the reading view both ways, so the text alone depends on
            // which view shows now.
            item(reading ? 9 : 8, ids::cmd::ToggleReadingView);
            separator();
            item(13, ids::cmd::Help);
            item(14, ids::cmd::About);
            separator();
            app_.Languages().LanguageMenu(popup, ids::cmd::SwitchLanguage);
            break;
        case 1:
            item(0, ids::cmd::BookDetails);
            item(1, ids::cmd::ShowGuide);
            separator();
            item(2, ids::cmd::ZoomIn);
            item(3, ids::cmd::ZoomOut);
            item(12, ids::cmd::PagePrevious);
            item(13, ids::cmd::PageNext);
            item(14, ids::cmd::FocusPageBox);
            separator();
            item(17, ids::cmd::Help);
            item(18, ids::cmd::About);
            break;
        case 2:
            // All sort entries share one command. What tells them apart is the chosen text, which
            // OnCommand passes to SortByColumnTitle; the language entries work the same way.
            for (int number : {0, 1, 2, 4, 5, 6}) {
                item(number, ids::cmd::SortShelf);
            }
            break;
        case 3:
            item(0, ids::cmd::About);
            item(1, ids::cmd::Help);
            separator();
            item(3, ids::cmd::CloseWindow);
            break;
        case 8:
            item(0, ids::cmd::AddUploadDocument);
            separator();
            item(2, ids::cmd::Help);
            break;
        default:
            break;
    }
    // Converted after the last item is appended, so that the whole menu is covered. Its size and
    // drawing requests then arrive in HandleMessage as WM_MEASUREITEM and WM_DRAWITEM.
    menus_.MakeOwnerDrawn(popup);
    return popup;
}

void CVemoDlg::OpenMenu(int menu, HWND anchor) {
    HMENU popup = BuildMenu(menu);
    POINT at{};
    // With an anchor the menu hangs from the button's lower left corner; without one, as for the
    // tray icon, it opens at the mouse pointer.
    if (anchor != nullptr) {
        RECT rect{};
        ::GetWindowRect(anchor, &rect);
        at = POINT{rect.left, rect.bottom};
    } else {
        ::GetCursorPos(&at);
    }
    TrackMenu(popup, at);
}

// Takes over the popup and destroys it, so callers must not use the handle afterwards. The chosen
// command is posted and is handled after the menu is gone, which is why a text or book id needed
// by it has to be kept outside the menu.
void CVemoDlg::TrackMenu(HMENU popup, POINT screen) {
    // In front first, and a message after it, so that the menu closes when the user clicks
    // elsewhere; the chosen command arrives as WM_COMMAND.
    ::SetForegroundWindow(Hwnd());
    ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, screen.x, screen.y, 0,
                     Hwnd(), nullptr);
    ::PostMessageW(Hwnd(), WM_NULL, 0, 0);
    ::DestroyMenu(popup);
}

void CVemoDlg::Wake() {
    // Up in the maximised layout: the work area above the taskbar.
    ::ShowWindow(Hwnd(), SW_SHOW);
    // ToggleMaximize works in both directions; without this test a window already maximised would
    // shrink when woken.
    if (IsRestored()) {
        ToggleMaximize();
    }
    ::SetForegroundWindow(Hwnd());
}

void CVemoDlg::ShowAbout() {
    CAboutDlg about(app_.Languages());
    about.DoModal(Hwnd());
}

int32_t CVemoDlg::SelectedBook() {
    // A book remembered from a context menu goes before the selected row. OnCommand sets menuBook_
    // back to 0 after use, or a later toolbar or keyboard command would act on the old menu's
    // book. The result is 0 when neither exists.
    return menuBook_ != 0 ? menuBook_ : shelfViews_.View().SelectedBookId();
}

void CVemoDlg::ShowBookDetails() {
    // In the reading view the open book is meant, even if another row is selected on the shelf
    // behind it.
    const int32_t bookId =
        currentBook_ != 0 && ReadingViewVisible() ? currentBook_ : SelectedBook();
    if (bookId == 0) {
        ShowMessage(Hwnd(), Text(Number(TextId::SelectBookFirst)), L"", IDI_MSG_WARNING,
                    MB_ICONINFORMATION, {Text(Number(TextId::OK))});
        return;
    }
    CInfoDlg details(app_.Languages(), app_.UserFolder(), bookId, shelfViews_.Records());
    details.DoModal(Hwnd());
}

void CVemoDlg::ShowGuide() {
    CKeyDlg guide(app_.Languages(), app_);
    guide.DoModal(Hwnd());
}

void CVemoDlg::SwitchLanguage(const std::wstring& name) {
    LanguagePacks& languages = app_.Languages();
    if (!languages.SwitchLanguage(name, app_.Config())) {
        return;
    }
    const int answer =
        ShowMessage(Hwnd(), languages.SwitchQuestion(name), L"", IDI_MSG_QUESTION,
                    MB_ICONINFORMATION, {Text(Number(TextId::OK)), Text(Number(TextId::Cancel))});
    // Buttons are numbered from 1 in the order given, so 2 is Cancel. The language choice has
    // already been made by then; just the restart is skipped.
    if (answer == 2) {
        return;  // the new language takes effect at the next start
    }
    // Unlike a bare restart, the run's reading positions, download entries and queued uploads
    // are saved and transfers stopped first (the exit synchronisation is left out).
    CloseSteps(true);
    ::ShowWindow(Hwnd(), SW_HIDE);
    tray_.ShowTray(false);
    // The new process starts after CloseSteps has saved the shelf document, so it reads the state
    // this run leaves behind.
    LanguagePacks::StartRestart(app_.ProgramFolder());
    EndDialog(IDCANCEL);
}

void CVemoDlg::SignOutAccount() {
    // Registered again so that questions asked during the sign-out appear over this window,
    // whatever was registered for the owner before.
    messages_.SetWindow(MessageOwner::MainWindow, Hwnd());
    if (SignOut(service_) == SignOutResult::SignedOut) {
        // The account is gone from this machine: the next start asks for a sign-in. The files
        // of this run stay in the folder of the account it started with.
        accountName_.clear();
        ::InvalidateRect(Hwnd(), nullptr, TRUE);
    }
}

void CVemoDlg::LoadCachedShelf() {
    // The callback fills this local by reference, so it has to run before LoadShelfCache returns.
    // If it is not called, the vector stays empty and the shelf is filled with no records.
    std::vector<ShelfRecordPtr> records;
    LoadShelfCache(service_,
                   [&records](const ShelfList& list) { records = shelf::RecordsOfShelf(list); });
    shelfViews_.FillFromShelf(std::move(records));
}

void CVemoDlg::PostStart() {
    // The cached shelf with its covers, marks and partial downloads, under a wait dialog.
    shelfViews_.Synchroniser().LoadAtStartup();
    // The last book opens in the reading view without switching to it.
    if (const int last = app_.Shelf().GetLastBook(); last != 0) {
        reader_.OpenBook(last, false);
    }
    RelayoutPanes();
    // The update dialog, hidden; its initialisation starts the update check.
    update_ = std::make_unique<CUptDlg>(
        service_, update::PublisherKeyPath(app_.ProgramFolder(),
                                           app_.Config().Setting(update::kKeySetting, L"")));
    update_->Create(Hwnd());
    ::SetFocus(shelfViews_.View().Hwnd());
    // The flag is set by InitInstance when the sign-in wizard had to run, and cleared here so that
    // the first synchronisation is not taken for a first run again.
    if (app_.FirstRun()) {
        // The first run after a sign-in: the account's shelf comes from the service at once.
        Synchronise(true);
        app_.SetFirstRun(false);
        if (shelfViews_.Records().Records().empty()) {
            const int answer = ShowMessage(
                Hwnd(), Text(Number(TextId::OfferWebsite)), L"", IDI_MSG_QUESTION,
                MB_ICONINFORMATION, {Text(Number(TextId::OK)), Text(Number(TextId::Cancel))});
            if (answer == 1) {
                OpenServicePage("");
            }
        }
    }
    shelfViews_.View().Renumber();
    // Marks the end of the start-up for those who drive the window from outside (the tests).
    ::SetPropW(Hwnd(), kStartedProperty, reinterpret_cast<HANDLE>(1));
}

void CVemoDlg::Synchronise(bool shelfOnly) {
    if (shelfViews_.Synchroniser().WorkerRunning() || shelfViews_.Synchroniser().WaitDialog()) {
        return;  // one synchronisation at a time
    }
    // closing_ must be set before the call for the watchdog to start. An ordinary synchronisation
    // has no time limit here, since the user can still see and use the window.
    if (closing_) {
        // The exit synchronisation runs under the watchdog: the process ends on its seventh
        // tick whatever the worker does.
        watchdogTicks_ = 0;
        ::SetTimer(Hwnd(), kWatchdogTimer, kWatchdogPeriod, nullptr);
    }
    shelfViews_.Synchroniser().Synchronise(shelfOnly, closing_);
}

void CVemoDlg::SynchronisationFinished(bool shelfOnly) {
    // Passing false reopens the book without switching pages, so a synchronisation started from
    // the shelf does not throw the user into the reading view.
    if (shelfOnly && currentBook_ != 0) {
        // The open book again at its last page, with its marks as the service has them.
        reader_.OpenBook(currentBook_, false);
    }
    RelayoutPanes();
    if (shelfOnly) {
        ::SetFocus(Hwnd());
    }
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CVemoDlg::OpenBookLeftShelf() {
    // The book's file stays where it is; it is no longer the account's to read here.
    ::EnableWindow(reader_.PageView().Hwnd(), FALSE);
}

void CVemoDlg::RefreshOpenBookMarks() {
    if (currentBook_ != 0) {
        reader_.RefreshMarks();
    }
}

void CVemoDlg::AccountPictureChanged(const std::wstring& path) {
    std::string bytes;
    // A file that cannot be read, or is empty, leaves the picture shown so far in place.
    if (ReadWholeFile(path, bytes) && !bytes.empty()) {
        accountPicture_.Load(MemoryStream(bytes.data(), bytes.size()));
        ::InvalidateRect(Hwnd(), &kAccountFrame, FALSE);
    }
}

void CVemoDlg::QueueDownload(int32_t bookId) {
    // Id 0 means no book. A false from the shelf views means nothing was queued, so the page and
    // layout stay as they are.
    if (bookId == 0 || !shelfViews_.QueueDownload(bookId)) {
        return;
    }
    // The download list belongs to the shelf page, so the user is taken there to see the new row.
    if (ReadingViewVisible()) {
        ShowPage(Page::Shelf);
    }
    RelayoutPanes();
}

bool CVemoDlg::DownloadsShown() {
    // This answer drives both visibility and the height of the shelf view, so code that adds or
    // removes rows has to call RelayoutPanes afterwards.
    return shelfViews_.Downloads().RowCount() > 0;
}

void CVemoDlg::RelayoutPanes() {
    // Goes through ShowPage and not straight to LayoutPanes, because the download list and its
    // splitter may have to appear or vanish as well as move.
    ShowPage(page_);
}

void CVemoDlg::ShowFileInFolder(const std::wstring& path) {
    if (!ShowInFolder(path)) {
        ShowMessage(Hwnd(), Text(Number(TextId::FileGone)), L"", IDI_MSG_WARNING, MB_ICONERROR,
                    {Text(Number(TextId::OK))});
    }
}

int CVemoDlg::NextTitleMatch(const std::vector<std::wstring>& titles, int from,
                             const std::wstring& text, bool forward) {
    const int count = static_cast<int>(titles.size());
    if (count == 0 || text.empty()) {
        return -1;
    }
    const std::wstring wanted = Lowered(text);
    // Without a valid start row the search begins just outside the list: forwards from -1, so that
    // row 0 comes first, and backwards from count, so that the last row does.
    int row = from < 0 || from >= count ? (forward ? -1 : count) : from;
    // The search wraps and makes count steps, which brings it back to the start row last. With
    // four titles and from 2, forwards visits 3, 0, 1, 2, so a sole match on the selected row is
    // found again. Adding count before the remainder keeps the backward step from going negative.
    for (int step = 0; step < count; ++step) {
        row = forward ? (row + 1) % count : (row - 1 + count) % count;
        if (Lowered(titles[static_cast<size_t>(row)]).find(wanted) != std::wstring::npos) {
            return row;
        }
    }
    return -1;
}

bool CVemoDlg::SearchTitles(const std::wstring& text, bool forward) {
    shelf::CeView& view = shelfViews_.View();
    std::vector<std::wstring> titles;
    titles.reserve(static_cast<size_t>(view.RowCountShown()));
    for (int row = 0; row < view.RowCountShown(); ++row) {
        const ShelfRecordPtr record = shelfViews_.Records().Find(view.BookOfRow(row));
        // A row without a record adds an empty title instead of being left out, so an index in
        // titles is the same as the row number. An empty title cannot match, because the wanted
        // text is not empty.
        titles.push_back(record ? record->Title() : std::wstring());
    }
    const int row = NextTitleMatch(titles, view.SelectedRow(), text, forward);
    if (row < 0) {
        return false;
    }
    view.SelectRow(row);
    return true;
}

bool CVemoDlg::NetworkAdapterPresent() {
    // A test run may stand for a machine without a network adapter.
    wchar_t value[8] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_NO_NETWORK_ADAPTER", value, 8) > 0 && value[0] == L'1') {
        return false;
    }
    // An empty address text is taken to mean that there is no adapter; OnCancel then skips the
    // exit synchronisation.
    return !MacAddressText(L"-").empty();
}

void CVemoDlg::OpenBook(int32_t bookId) {
    reader_.OpenBook(bookId, true);
}

void CVemoDlg::ReaderEnterRequested(int) {
    ShowPage(Page::Reading);
    reader_.EnterReadingView();
}

void CVemoDlg::ReaderBookOpened(int bookId, bool switchView) {
    // The reader reports every opened book here, and this is where currentBook_ gets its value;
    // marks, details and the stored last book depend on it.
    currentBook_ = bookId;
    if (switchView) {
        ShowPage(Page::Reading);
        reader_.EnterReadingView();
    } else {
        const SIZE client = ui::ClientSize(Hwnd());
        LayoutPanes(client.cx, client.cy);
    }
}

void CVemoDlg::ReaderLayoutChanged(bool) {
    ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
}

void CVemoDlg::Search(bool forward) {
    // The extra character makes room for the terminator, which the platform writes too. The call
    // returns the length without it, and resizing to that number cuts it off again.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(searchBox_.Hwnd())) + 1, L'\0');
    text.resize(::GetWindowTextW(searchBox_.Hwnd(), text.data(), static_cast<int>(text.size())));
    const size_t first = text.find_first_not_of(L" \t");
    const size_t last = text.find_last_not_of(L" \t");
    // An empty or blank box ends the search. Otherwise the blanks at both ends go: for two spaces,
    // "ab" and one space, first is 2 and last is 3, which leaves the two letters.
    if (first == std::wstring::npos) {
        return;
    }
    text = text.substr(first, last - first + 1);
    // Backwards for 1021, forwards for 1022, in both scopes: the open page's text while the
    // reading view shows, the shelf view's titles otherwise.
    if (ReadingViewVisible()) {
        reader_.Find(text, forward);
    } else {
        SearchTitles(text, forward);
    }
}

void CVemoDlg::DownloadRequested(int32_t bookId) {
    QueueDownload(bookId);
}

void CVemoDlg::ShowDownloadMenu(int32_t bookId, POINT screen) {
    // The menu's command brings no book id, so it is kept here until OnCommand takes it. A click
    // on empty space passes 0 and thereby clears an older id.
    menuDownload_ = bookId;
    const int menu = 7;
    HMENU popup = ::CreatePopupMenu();
    auto item = [&](int number, UINT command) {
        ::AppendMenuW(popup, MF_STRING, command, app_.Languages().MenuText(menu, number).c_str());
    };
    auto separator = [&] { ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr); };
    if (bookId != 0) {
        const ShelfRecordPtr record = shelfViews_.Records().Find(bookId);
        // The record may be missing, hence the test before its state is read; such a book gets the
        // text for a download that is not running.
        const bool running = record && record->DownloadState() == kDownloading;
        item(running ? 1 : 0, ids::cmd::StartDownload);
        item(2, ids::cmd::DeleteDownload);
        separator();
        item(3, ids::cmd::RemoveDownloaded);
        separator();
        item(5, ids::cmd::ShowDownloadInFolder);
        item(6, ids::cmd::PauseResumeDownload);
        separator();
    } else {
        item(3, ids::cmd::RemoveDownloaded);
        separator();
    }
    item(8, ids::cmd::ToggleReadingView);
    menus_.MakeOwnerDrawn(popup);
    TrackMenu(popup, screen);
}

void CVemoDlg::ShowBookMenu(int32_t bookId, POINT screen) {
    ShowShelfBookMenu(bookId, screen);
}

void CVemoDlg::ShowShelfMenu(int32_t bookId, POINT screen) {
    ShowShelfBookMenu(bookId, screen);
}

void CVemoDlg::ShowShelfBookMenu(int32_t bookId, POINT screen) {
    // Kept for SelectedBook. When the click was not on a book this is 0, and commands from the
    // shorter menu fall back on the selected row.
    menuBook_ = bookId;
    const int menu = 5;
    HMENU popup = ::CreatePopupMenu();
    auto item = [&](int number, UINT command) {
        ::AppendMenuW(popup, MF_STRING, command, app_.Languages().MenuText(menu, number).c_str());
    };
    auto separator = [&] { ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr); };
    const bool reading = ReadingViewVisible();
    if (bookId != 0) {
        item(0, ids::cmd::OpenBook);
        item(1, ids::cmd::OnlineReader);
        separator();
        item(4, ids::cmd::BookDetails);
        item(5, ids::cmd::SyncBookMarks);
        item(reading ? 7 : 6, ids::cmd::ToggleReadingView);
        separator();
        item(8, ids::cmd::ShowBookInFolder);
        separator();
        item(10, ids::cmd::QueueDownload);
    } else {
        item(1, ids::cmd::OnlineReader);
        separator();
        item(reading ? 7 : 6, ids::cmd::ToggleReadingView);
        separator();
        item(10, ids::cmd::QueueDownload);
    }
    menus_.MakeOwnerDrawn(popup);
    TrackMenu(popup, screen);
}

void CVemoDlg::SetShelfHeading(const std::wstring& heading) {
    headerLabel_.SetText(heading);
}

void CVemoDlg::RunCommand(UINT command) {
    // Handed on in the form of a menu command, with no notification code and no control.
    OnCommand(command, 0, nullptr);
}

void CVemoDlg::OnUserMessage(WPARAM wparam, LPARAM lparam) {
    const ids::msg::UserMessageSender sender = ids::msg::DecodeUserMessage(Hwnd(), wparam, lparam);
    // A null control marks a tray event: the left button brings the window up and the right one
    // opens the tray menu at the pointer.
    if (sender.control == nullptr) {
        if (sender.trayEvent == WM_LBUTTONDOWN) {
            ::ShowWindow(Hwnd(), SW_SHOW);
            ::SetForegroundWindow(Hwnd());
        } else if (sender.trayEvent == WM_RBUTTONDOWN) {
            OpenMenu(3, nullptr);
        }
        return;
    }
    if (sender.control == verticalSplit_.Hwnd() || sender.control == horizontalSplit_.Hwnd()) {
        // The splitter passes the address of the distance it wants to move. The limited distance
        // is written back through it, so that the bar stops where the panes stop.
        auto* distance = reinterpret_cast<int*>(lparam);
        if (distance == nullptr) {
            return;
        }
        const SIZE client = ui::ClientSize(Hwnd());
        // At a client width of 1000 the offset may run from -47 to 489. From 480, a drag of 30
        // ends at 489 and reports 9. In a narrow window the inner max keeps the upper limit from
        // falling under the lower one, which clamp does not allow.
        if (sender.control == verticalSplit_.Hwnd()) {
            // The left pane keeps 150 pixels; the right keeps 300.
            const int next = std::clamp(splitOffset_ + *distance, -47,
                                        std::max(-47, static_cast<int>(client.cx) - 511));
            *distance = next - splitOffset_;
            splitOffset_ = next;
        } else {
            // The lower limit leaves the shelf view 104 pixels high and the upper limit leaves the
            // download list 12. At a client height of 700 that is -400 to 100. Below 200 the min
            // holds the lower limit at 100, so the two limits never cross.
            const int next = std::clamp(downloadSplitOffset_ + *distance,
                                        std::min(100, 300 - static_cast<int>(client.cy)), 100);
            *distance = next - downloadSplitOffset_;
            downloadSplitOffset_ = next;
        }
        LayoutPanes(client.cx, client.cy);
    }
}

// The single place where commands from buttons, menus and RunCommand end up. Upload commands are
// taken out first, the window's own follow in the switch, and the rest may go to the reader.
void CVemoDlg::OnCommand(UINT id, UINT, HWND) {
    if (UploadPane::IsUploadCommand(id)) {
        uploads_.HandleCommand(id);  // 32867, 32935 to 32945: start, stop, add, the list menus
        return;
    }
    switch (id) {
        case ids::cmd::PostStart:
            PostStart();
            return;
        case ids::cmd::HideWindow:
            ::ShowWindow(Hwnd(), SW_HIDE);
            return;
        case ids::cmd::TabReading:
            ShowPage(Page::Reading);
            // The page is shown before the guide, which is modal and would otherwise hold up the
            // switch until it is closed.
            if (CKeyDlg::ShowsByItself(app_)) {
                ShowGuide();
            }
            return;
        case ids::cmd::ShowGuide:
            ShowGuide();
            return;
        case ids::cmd::BookDetails:
            ShowBookDetails();
            // Cleared after use, so that the next command without a menu works on the selected
            // row. The other book commands below do the same.
            menuBook_ = 0;
            return;
        case ids::cmd::SignOut:
            SignOutAccount();
            return;
        case ids::cmd::SwitchLanguage:
            SwitchLanguage(menus_.ChosenText());
            return;
        case ids::cmd::TabShelf:
            ShowPage(Page::Shelf);
            return;
        case ids::cmd::TabUploads:
            ShowPage(Page::Uploads);
            return;
        case ids::cmd::ToggleReadingView:
            ShowPage(ReadingViewVisible() ? Page::Shelf : Page::Reading);
            return;
        case ids::cmd::MenuMain:
            OpenMenu(0, menuMain_.Hwnd());
            return;
        case ids::cmd::MenuReading:
            OpenMenu(1, menuReading_.Hwnd());
            return;
        case ids::cmd::MenuSort:
            OpenMenu(2, menuSort_.Hwnd());
            return;
        case ids::cmd::MenuUpload:
            OpenMenu(8, menuUpload_.Hwnd());
            return;
        case ids::cmd::Help:
            OpenServicePage("/help/zaduzereziz.html");
            return;
        case ids::cmd::CloseWindow:
            // Goes through the full closing sequence, so leaving by the tray menu saves and
            // synchronises like any other way out.
            OnCancel();
            return;
        case ids::cmd::TabContents:
        case ids::cmd::TabBookmarks:
            paneTabs_.Select(id == ids::cmd::TabContents ? 0 : 1);
            // Showing the current page again swaps the contents and bookmark panes to match the
            // tab just selected.
            ShowPage(page_);
            return;
        case ids::cmd::SearchBackward:
        case ids::cmd::SearchForward:
            Search(id == ids::cmd::SearchForward);
            return;
        case ids::cmd::OpenBook:
            OpenBook(SelectedBook());
            menuBook_ = 0;
            return;
        case ids::cmd::ModeGrid:
        case ids::cmd::SelectGrid:
            // Button and menu item share this path, so the picture button also follows a choice
            // made in the menu.
            modes_.Select(0);
            shelfViews_.SetGridMode();
            return;
        case ids::cmd::ModeTable:
        case ids::cmd::SelectTable:
            modes_.Select(1);
            shelfViews_.SetTableMode();
            return;
        case ids::cmd::SortShelf:
            shelfViews_.SortByColumnTitle(menus_.ChosenText());
            return;
        case ids::cmd::FocusPageBox:
            ::SetFocus(pageBox_.Hwnd());
            ::SendMessageW(pageBox_.Hwnd(), EM_SETSEL, 0, -1);
            return;
        case ids::cmd::FocusSearchBox:
            ::SetFocus(searchBox_.Hwnd());
            ::SendMessageW(searchBox_.Hwnd(), EM_SETSEL, 0, -1);
            return;
        case ids::cmd::UploadRowAdded:
            ResetDragZone();
            return;
        case ids::cmd::SyncShelf:
            Synchronise(true);
            return;
        case ids::cmd::SyncAll:
            Synchronise(false);
            return;
        case ids::cmd::SyncBookMarks:
            if (const int32_t book = SelectedBook(); book != 0) {
                shelfViews_.Synchroniser().SyncBookMarks(book);
            }
            menuBook_ = 0;
            return;
        case ids::cmd::QueueDownload:
            QueueDownload(SelectedBook());
            menuBook_ = 0;
            return;
        case ids::cmd::OnlineReader:
            shelfViews_.OpenOnlineReader(SelectedBook());
            menuBook_ = 0;
            return;
        case ids::cmd::ShowBookInFolder:
            if (const int32_t book = SelectedBook(); book != 0) {
                ShowFileInFolder(app_.UserFolder() + std::to_wstring(book) + L".tomelo");
            }
            menuBook_ = 0;
            return;
        case ids::cmd::StartDownload:
        case ids::cmd::PauseResumeDownload: {
            shelf::CDownList& downloads = shelfViews_.Downloads();
            // The menu's book goes before the selected row, as on the shelf. The remembered id is
            // cleared before the action, so nothing handled during it can pick up the same id.
            const int32_t book = menuDownload_ != 0 ? menuDownload_ : downloads.SelectedBookId();
            menuDownload_ = 0;
            if (book != 0) {
                downloads.ToggleDownload(book);
            }
            return;
        }
        case ids::cmd::DeleteDownload: {
            shelf::CDownList& downloads = shelfViews_.Downloads();
            const int32_t book = menuDownload_ != 0 ? menuDownload_ : downloads.SelectedBookId();
            menuDownload_ = 0;
            // The layout is refreshed when a download was really deleted, since its row may have
            // been the last and the list must then vanish.
            if (book != 0 && downloads.DeleteDownload(book)) {
                RelayoutPanes();
            }
            return;
        }
        case ids::cmd::RemoveDownloaded:
            menuDownload_ = 0;
            shelfViews_.Downloads().RemoveDownloaded();
            RelayoutPanes();
            return;
        case ids::cmd::ShowDownloadInFolder: {
            shelf::CDownList& downloads = shelfViews_.Downloads();
            const int32_t book = menuDownload_ != 0 ? menuDownload_ : downloads.SelectedBookId();
            menuDownload_ = 0;
            if (book != 0) {
                // The finished book, or the partial file while it downloads.
                const std::wstring base = app_.UserFolder() + std::to_wstring(book);
                const std::wstring finished = base + L".tomelo";
                ShowFileInFolder(FileExists(finished) ? finished : base + L".~tomelo");
            }
            return;
        }
        default:
            // The reader sees its commands while its view shows, so zoom or page keys do nothing
            // on the other pages. Going to the page in the box is let through on any page.
            if (ReadingViewVisible() || id == ids::cmd::GoToBoxPage) {
                reader_.HandleCommand(id);
            }
            return;
    }
}

void CVemoDlg::CloseSteps(bool forRestart) {
    (void)forRestart;
    ShelfDocument& shelf = app_.Shelf();
    // The shelf view's tip worker ends first.
    shelfViews_.View().StopTitleTips();
    // The last book changes only when the program is left from the reading view; leaving from the
    // shelf or the uploads keeps the one stored before.
    if (ReadingViewVisible() && currentBook_ != 0) {
        shelf.SetLastBook(currentBook_);
    }
    SaveShelfDocument();
    // Every download stops at its next report; the window keeps handling its messages while
    // it waits, a second at a time, until none runs.
    shelf::CDownList& downloads = shelfViews_.Downloads();
    // Pausing is a request, and the loop repeats it after each second of waiting so that it also
    // reaches a download started by messages handled in between. There is no time limit: the loop
    // ends when no worker runs.
    downloads.PauseAll();
    while (!downloads.WaitForWorkers(1000)) {
        downloads.PauseAll();
    }
}

void CVemoDlg::SaveShelfDocument() {
    // A failed save is reported, but nothing is undone and the callers go on, so closing is not
    // blocked by it.
    if (FAILED(app_.Shelf().SaveShelf(uploads_.QueueRecords(), uploads_.FinishedRecords()))) {
        ShowMessage(Hwnd(), Text(Number(TextId::ShelfSaveFailed)), L"", IDI_MSG_WARNING,
                    MB_ICONERROR, {Text(Number(TextId::OK))});
    }
}

void CVemoDlg::OnCancel() {
    if (closing_) {
        return;
    }
    CloseSteps(false);
    ::ShowWindow(Hwnd(), SW_HIDE);
    // Window and tray icon vanish before the synchronisation, so to the user the program is closed
    // while it finishes its work.
    tray_.ShowTray(false);
    if (NetworkAdapterPresent()) {
        // The account is synchronised before the program ends, under the watchdog. Its
        // removals (books that left the shelf, the last book) change the shelf document after
        // the save above: it is saved again, or the next start would show them downloaded.
        closing_ = true;
        Synchronise(true);
        ::KillTimer(Hwnd(), kWatchdogTimer);
        // The watchdog timer is stopped before this save. A failure box shown from here handles
        // messages, and a late tick among them could end the process.
        SaveShelfDocument();
    }
    // A verified update waits for the program's end: the updater starts once the shelf document
    // is saved for the last time (it waits for this process to end before it replaces files).
    if (update_) {
        update_->StartPendingUpdater();
    }
    // Set here as well for a machine without an adapter, which skips the block above.
    closing_ = true;
    EndDialog(IDCANCEL);
}

LRESULT CVemoDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // The test for 0 is needed: if no wake message was registered the value is 0, which is also
    // WM_NULL, and TrackMenu posts that after every menu. The window would then jump up maximised
    // each time.
    if (wakeMessage_ != 0 && message == wakeMessage_) {
        Wake();
        return 0;
    }
    switch (message) {
        case WM_SYSCOMMAND:
            // The platform uses the low four bits of a system command itself, so they are masked
            // off. The About id must have those bits clear to be recognised here.
            if ((wparam & 0xFFF0) == ids::cmd::About) {
                ShowAbout();
                return 0;
            }
            break;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(dragIcon_);
        case WM_SETCURSOR: {
            POINT cursor = ui::CursorClientPoint(Hwnd());
            // wparam is the window under the pointer, so child controls keep their own cursors.
            // Returning TRUE stops further handling, which would set the arrow again.
            if (reinterpret_cast<HWND>(wparam) == Hwnd() && OverClickableHeader(cursor)) {
                ::SetCursor(handCursor_);
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            // Each half is read as a signed 16-bit number; on a plain LOWORD, -1 would turn into
            // 65535.
            POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            if (OverClickableHeader(p)) {
                OnHeaderClick(p);
                return 0;
            }
            break;
        }
        case WM_USER:
            OnUserMessage(wparam, lparam);
            return 0;
        case WM_HELP:
            OnCommand(ids::cmd::Help, 0, nullptr);
            return TRUE;
        case WM_INITMENUPOPUP:
        case WM_MENUSELECT:
            break;
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
            // Just menu items are handled here; a request for an owner-drawn control goes on to
            // the base class.
            if (measure != nullptr && measure->CtlType == ODT_MENU &&
                menus_.MeasureMenuItem(measure)) {
                return TRUE;
            }
            break;
        }
        case WM_DRAWITEM: {
            auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (draw != nullptr && draw->CtlType == ODT_MENU && menus_.DrawMenuItem(draw)) {
                return TRUE;
            }
            break;
        }
        case WM_TIMER:
            if (wparam == kWatchdogTimer) {
                // ExitProcess skips the rest of OnCancel and the destructors, so what must not be
                // lost is done first: the worker is stopped, the tray icon removed and a waiting
                // update started. The shelf document keeps the state CloseSteps saved.
                if (watchdogTicks_ == kWatchdogLastTick) {
                    shelfViews_.Synchroniser().TerminateWorker();
                    tray_.ShowTray(false);
                    if (update_) {
                        update_->StartPendingUpdater();
                    }
                    ::ExitProcess(0);
                }
                ++watchdogTicks_;
                return 0;
            }
            break;
        case WM_COMMAND: {
            // The caption buttons are the frame's; every other command is routed here.
            HWND control = reinterpret_cast<HWND>(lparam);
            if (control != nullptr &&
                (control == CloseButton().Hwnd() || control == MaximizeButton().Hwnd() ||
                 control == MinimizeButton().Hwnd())) {
                break;
            }
            const UINT id = LOWORD(wparam);
            if (id == IDOK || id == IDCANCEL || (control == nullptr && id == ids::cmd::About)) {
                break;  // the dialog's own handling (keys are kept from ending it)
            }
            // BN_CLICKED is itself 0, so clicks pass and codes such as a changed edit text do not.
            // Menu and accelerator commands have no control and skip this test.
            if (control != nullptr && HIWORD(wparam) != BN_CLICKED && HIWORD(wparam) != 0) {
                break;  // edit and list notifications
            }
            OnCommand(id, HIWORD(wparam), control);
            return 0;
        }
        case WM_DESTROY:
            // Covers an end of the window that did not pass through OnCancel. The property is
            // removed here because a window has to give up its properties before it is destroyed.
            tray_.ShowTray(false);
            ::RemovePropW(Hwnd(), kStartedProperty);
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}
