/*
 * Builds the controls at the top of the main window in groups, shows the ones of the current page,
 * and paints and hit-tests the pictures beneath them. Create makes the group common to all pages;
 * EnsureGroup makes a page's group the first time ShowFor, a setter or MenuButton needs it, then
 * calls Restack, ShowFor and Place so that late controls end up as if made at the start. That
 * works because the object remembers the current page, the last layout, the selected indexes and
 * the shelf heading while the controls do not exist yet. Paint and HitTest keep no state of their
 * own: both work from the HeaderState passed in and from shared rectangles, so what is drawn and
 * what reacts to a click must be changed together.
 */
#include "main/header_bar.h"

#include <commctrl.h>
// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>

#include "ids.h"
#include "palette.h"
#include "shell/helpers.h"
#include "store/language.h"
#include "ui/toolkit.h"

namespace mainwin {

namespace {

constexpr COLORREF kFieldColour = palette::kHeaderField;
// Paint fills the whole client area with this colour, and the title and author labels use it as
// their background, so the labels blend in as long as both take the same constant.
constexpr COLORREF kPaneColour = palette::kMainPane;
constexpr COLORREF kHeaderBandColour = palette::kHeaderBand;
constexpr COLORREF kAccountNameColour = palette::kAccountName;
constexpr COLORREF kDimTextColour = palette::kHeaderDimText;

// Used for painting the logo as well as for LogoRect, so moving it moves the click area too.
constexpr POINT kLogoAt{8, 1};
constexpr SIZE kLogoSize{74, 20};
// In edges the picture frame is 16..60 by 88..132 and the name plate is 66..206 by 99..121, which
// leaves a gap of 6 pixels between them.
constexpr RECT kAccountFrame{16, 88, 16 + 44, 88 + 44};
constexpr RECT kAccountPlate{66, 99, 66 + 140, 99 + 22};
// Shared by LastBookRect, the panel drawn in Paint and the cover and text placed in PaintLastBook.
constexpr int kLastBookTop = 190;
constexpr int kLastBookHeight = 135;

// Turns a size into edges; right and bottom are exclusive, as usual for a RECT. Rect(18, 128, 63,
// 84) gives {18, 128, 81, 212}.
RECT Rect(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

// A null window is a control whose group is not made yet, and is skipped. A rectangle turned
// inside out by a narrow window becomes zero-sized instead of negative. The FALSE suppresses
// repainting, so the caller has to see to the redraw after a move.
void PlaceChild(HWND window, const RECT& rect) {
    if (window != nullptr) {
        ::MoveWindow(window, rect.left, rect.top, std::max(0L, rect.right - rect.left),
                     std::max(0L, rect.bottom - rect.top), FALSE);
    }
}

// SW_SHOWNA shows the control without activating it, so changing pages does not pull the
// activation to a button. Null handles are skipped as in PlaceChild.
void Show(HWND window, bool shown) {
    if (window != nullptr) {
        ::ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
    }
}

// Creates a plain button child for a radio group to bind.
HWND CreateRadioChild(HWND parent, UINT id, int x, int y, int width, int height) {
    // For a child window the menu parameter carries the control id. GetDlgItem later finds the
    // button by it in PictureGroup::Add, Restack, Place and ShowFor, since no handle is kept.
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
    // A control without its tip still works, so a failure here is not reported.
    if (tip == nullptr) {
        return;
    }
    TOOLINFOW tool{};
    // This size leaves out the structure's last member, so common controls older than version 6
    // accept it as well.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND says that uId holds a window handle instead of a number; TTF_SUBCLASS lets the
    // tip see the control's mouse messages itself, so nobody has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // lpszText is a non-const pointer, so it gets a writable copy, which lives past the
    // synchronous SendMessageW below.
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The buffer has one character more than the reported length for the terminator. The reported
// length can be larger than the real one, so the string is cut to the count actually copied; a
// failed call returns 0 and gives an empty string.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

// The two strings are joined before encoding, so the result is not the encoding of one followed by
// that of the other. Three bytes become four characters: "ab" and "c" give "abc", encoded as
// "YWJj". Two empty strings leave just the path prefix.
std::string AccountHomePath(const std::string& marker, const std::string& accountId) {
    const std::string joined = marker + accountId;
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around to a huge number for strings
    // shorter than two bytes.
    for (; i + 2 < joined.size(); i += 3) {
        // The casts to unsigned char matter for bytes from 0x80 up: a signed char would be
        // sign-extended and its ones would overwrite the neighbouring bytes.
        const unsigned v = (static_cast<unsigned char>(joined[i]) << 16) |
                           (static_cast<unsigned char>(joined[i + 1]) << 8) |
                           static_cast<unsigned char>(joined[i + 2]);
        encoded += kAlphabet[(v >> 18) & 63];
        encoded += kAlphabet[(v >> 12) & 63];
        encoded += kAlphabet[(v >> 6) & 63];
        encoded += kAlphabet[v & 63];
    }
    // One or two bytes are left over here. They are shifted to the same places as in a full triple
    // and padded to four characters: "a" gives "YQ==" and "ab" gives "YWI=".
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
    return "/user/home.html/" + encoded;
}

// The child with this id must already exist on the parent, because Bind looks for it there. The
// order of the calls gives each button its index for Select, and a button that fails to bind or
// load is not stored and takes no index.
bool HeaderBar::PictureGroup::Add(HWND parent, int id, UINT bitmap, COLORREF key,
                                  const std::wstring& tip) {
    auto group = std::make_unique<CIRadArr>();
    if (!group->Bind(parent, {id}) || !group->Init(bitmap, key, -1)) {
        return false;
    }
    AddTip(::GetDlgItem(parent, id), tip);
    // The group is held by pointer, so its address stays the same when the vector grows.
    buttons_.push_back(std::move(group));
    return true;
}

// The index is stored even while there are no buttons, which lets EnsureGroup apply it again after
// making them. Each inner group has a single button, so 0 lights it and -1 clears it: Select(1)
// with three buttons passes -1, 0, -1.
void HeaderBar::PictureGroup::Select(int index) {
    selected_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->Select(static_cast<int>(i) == index ? 0 : -1);
    }
}

// The header's skin pictures, loaded once.
struct HeaderBar::Art {
    // The member initialisers load everything when Create constructs the Art, and the owning
    // wrappers keep it for the life of the header. Until then art_ is null, which Paint checks.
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

HeaderBar::HeaderBar() = default;
// Defined here, after Art, because the header only declares that type and unique_ptr needs the
// complete type to delete it.
HeaderBar::~HeaderBar() = default;

RECT HeaderBar::LogoRect() {
    return Rect(kLogoAt.x, kLogoAt.y, kLogoSize.cx, kLogoSize.cy);
}

// The bounding box of both parts, {16, 88, 206, 132}. It includes the gap between them, which
// HitTest does not count as the account because it tests the two parts separately.
RECT HeaderBar::AccountRect() {
    RECT both{};
    ::UnionRect(&both, &kAccountFrame, &kAccountPlate);
    return both;
}

RECT HeaderBar::ReadingCoverRect() {
    return Rect(18, 128, 63, 84);
}

void HeaderBar::EllipsisLabel::DrawContent(HDC dc, const RECT& client) {
    const std::wstring text = ui::WindowText(Hwnd());
    RECT rect = client;
    ::DrawTextW(dc, text.c_str(), -1, &rect,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Grows with the left pane: an offset of 0 gives the edges 13..197, an offset of 50 gives 13..247.
// Paint stretches the panel over the same area.
RECT HeaderBar::LastBookRect(int splitOffset) {
    return Rect(13, kLastBookTop, splitOffset + 184, kLastBookHeight);
}

// The frame and the texts must be stored before EnsureGroup runs, as it returns at once without a
// frame and reads its captions through texts_.
void HeaderBar::Create(HWND frame, const LanguagePacks& texts) {
    frame_ = frame;
    texts_ = &texts;
    art_ = std::make_unique<Art>();
    // There are no mode buttons or pane tabs yet; this records the first of each as the choice to
    // be shown once they are made.
    modes_.Select(0);
    paneTabs_.Select(0);
    // The controls every page shows now; those of one page with that page (ShowFor), or when
    // one of them is first used.
    EnsureGroup(Group::Always);
}

// The button is created at 0,0 and gets its real position from Place. Text number 0 means a button
// with a picture and no caption, and an empty tip means no tooltip.
void HeaderBar::ToolButton(CIButton& button, UINT id, int textNumber, UINT bitmap, int width,
                           int height, const std::wstring& tip) {
    button.CreateButton(frame_, id, textNumber != 0 ? texts_->LangText(textNumber) : L"", 0, 0,
                        width, height);
    button.SetImages(palette::kWhite, bitmap, palette::kBlack);
    if (!tip.empty()) {
        button.SetTooltip(tip.c_str());
    }
}

// Makes a group once and does nothing on later calls, so any method may call it before touching a
// control. Count must not be passed: it is the size of made_, and its index lies one past the end.
void HeaderBar::EnsureGroup(Group group) {
    const size_t index = static_cast<size_t>(group);
    if (frame_ == nullptr || made_[index]) {
        return;
    }
    // Marked before the controls are made, because the ShowFor call at the end comes back here for
    // the page's group and would otherwise recurse without end.
    made_[index] = true;
    HWND frame = frame_;
    const LanguagePacks& texts = *texts_;
    auto text = [&](TextId id) { return texts.LangText(Number(id)); };
    // Tabs of group 1, the display modes of group 2 and the left pane tabs of group 3: radio
    // groups over plain buttons.
    switch (group) {
        case Group::Always:
            // The plain buttons come first since tabs_.Add binds to existing children. The order
            // of the Add calls, reading, shelf, uploads, is the index order that ShowFor selects
            // by.
            CreateRadioChild(frame, ids::cmd::TabReading, 20, 33, 31, 27);
            CreateRadioChild(frame, ids::cmd::TabShelf, 57, 33, 31, 27);
            CreateRadioChild(frame, ids::cmd::TabUploads, 94, 33, 31, 27);
            tabs_.Add(frame, ids::cmd::TabReading, IDB_TAB_READER, palette::kMagentaKey,
                      text(TextId::TabReading));
            tabs_.Add(frame, ids::cmd::TabShelf, IDB_TAB_SHELF, palette::kMagentaKey,
                      text(TextId::TabShelf));
            tabs_.Add(frame, ids::cmd::TabUploads, IDB_TAB_UPLOAD, palette::kMagentaKey,
                      text(TextId::TabUploads));
            ToolButton(menuMain_, ids::cmd::MenuMain, Number(TextId::MenuButton), IDB_MENU_BUTTON,
                       110, 22, L"");
            menuMain_.SetAlign(CIButton::Align::Left);
            ToolButton(searchBackward_, ids::cmd::SearchBackward, 0, IDB_SEARCH_PREVIOUS, 19, 19,
                       text(TextId::FindPrevious));
            ToolButton(searchForward_, ids::cmd::SearchForward, 0, IDB_SEARCH_NEXT, 19, 19,
                       text(TextId::FindNext));
            searchBox_.CreateEdit(frame, ids::ctl::SearchBox, 0, 41, 108, 14,
                                  WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL);
            searchBox_.SetColours(palette::kWhite, kFieldColour);
            searchBox_.SetBorderColours(palette::kHeaderFieldOuterTopLeft,
                                        palette::kHeaderFieldOuterBottomRight, kFieldColour,
                                        kFieldColour);
            ::SendMessageW(searchBox_.Hwnd(), EM_SETCUEBANNER, TRUE,
                           reinterpret_cast<LPARAM>(text(TextId::SearchCue).c_str()));
            // Enter: the whole open book while the reading view shows, the titles otherwise.
            searchBox_.onEnter = [frame] {
                ::PostMessageW(frame, WM_COMMAND, ids::cmd::SearchBook, 0);
            };
            break;
        case Group::Shelf:
            // The x of 0 is provisional, as Place moves both buttons. The tabs of the Always group
            // and the pane tabs are not in Place and stay where they are created.
            CreateRadioChild(frame, ids::cmd::ModeGrid, 0, 33, 29, 27);
            CreateRadioChild(frame, ids::cmd::ModeTable, 0, 33, 29, 27);
            modes_.Add(frame, ids::cmd::ModeGrid, IDB_MODE_GRID, palette::kMagentaKey,
                       text(TextId::GridViewTip));
            modes_.Add(frame, ids::cmd::ModeTable, IDB_MODE_TABLE, palette::kMagentaKey,
                       text(TextId::TableViewTip));
            // Applies a choice made before the buttons existed: after an early SelectMode(1) the
            // table button lights up here.
            modes_.Select(modes_.Selected());
            ToolButton(menuSort_, ids::cmd::MenuSort, Number(TextId::SortButton), IDB_MENU_BUTTON,
                       110, 22, L"");
            menuSort_.SetAlign(CIButton::Align::Left);
            headerLabel_.CreateLabel(frame, shelfHeading_, 0, 41, 145, 20, ids::ctl::HeaderLabel);
            headerLabel_.SetTextColour(palette::kWhite);
            headerLabel_.SetBackground(kHeaderBandColour);  // children are clipped from the band
            headerLabel_.SetAlignment(1);
            break;
        case Group::Reading:
            // The pane tabs are added as contents, bookmarks, results, which must match the
            // indexes 0, 1 and 2 given to SelectPaneTab.
            CreateRadioChild(frame, ids::cmd::TabContents, 13, 79, 50, 41);
            CreateRadioChild(frame, ids::cmd::TabBookmarks, 54, 79, 50, 41);
            paneTabs_.Add(frame, ids::cmd::TabContents, IDB_PANE_TAB_CONTENTS, palette::kBlack,
                          text(TextId::TabContents));
            paneTabs_.Add(frame, ids::cmd::TabBookmarks, IDB_PANE_TAB_BOOKS, palette::kBlack,
                          text(TextId::TabBookmarks));
            CreateRadioChild(frame, ids::cmd::TabResults, 95, 79, 50, 41);
            paneTabs_.Add(frame, ids::cmd::TabResults, IDB_PANE_TAB_RESULTS, palette::kBlack,
                          text(TextId::TabSearchResults));
            // As with the modes, the index stored so far is put on the new buttons.
            paneTabs_.Select(paneTabs_.Selected());
            ToolButton(menuReading_, ids::cmd::MenuReading, Number(TextId::ReadingButton),
                       IDB_MENU_BUTTON, 110, 22, L"");
            menuReading_.SetAlign(CIButton::Align::Left);
            // The reading header's own buttons: a bookmark at the page, the page's note, the
            // contents.
            ToolButton(readerBookmark_, ids::ctl::ReaderBookmark, 0, IDB_READER_BOOKMARK, 29, 27,
                       texts.MenuText(6, 2));
            ToolButton(readerNote_, ids::ctl::ReaderNote, 0, IDB_READER_NOTE, 29, 27,
                       texts.MenuText(6, 6));
            ToolButton(readerContents_, ids::ctl::ReaderContents, 0, IDB_READER_CONTENTS, 29, 27,
                       text(TextId::TabContents));
            ToolButton(zoomOut_, ids::cmd::ZoomOut, 0, IDB_ZOOM_OUT, 29, 27, text(TextId::ZoomOut));
            ToolButton(zoomIn_, ids::cmd::ZoomIn, 0, IDB_ZOOM_IN, 29, 27, text(TextId::ZoomIn));
            ToolButton(pagePrevious_, ids::cmd::PagePrevious, 0, IDB_PAGE_PREVIOUS, 19, 19,
                       text(TextId::PreviousPage));
            ToolButton(pageNext_, ids::cmd::PageNext, 0, IDB_PAGE_NEXT, 19, 19,
                       text(TextId::NextPage));
            ToolButton(searchBook_, ids::cmd::SearchBook, 0, IDB_SEARCH_BOOK, 19, 19,
                       text(TextId::SearchBookTip));
            pageBox_.CreateEdit(frame, ids::ctl::PageBox, 0, 41, 43, 14,
                                WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT);
            pageBox_.SetColours(palette::kWhite, kFieldColour);
            pageBox_.SetBorderColours(palette::kHeaderFieldOuterTopLeft,
                                      palette::kHeaderFieldOuterBottomRight, kFieldColour,
                                      kFieldColour);
            pageBox_.SetFilters(CIEdit::kDigits);
            // The command is posted, not sent, so it is handled after the edit control has
            // finished with the Enter key. The lambda captures the window handle and not this
            // object.
            pageBox_.onEnter = [frame] {
                ::PostMessageW(frame, WM_COMMAND, ids::cmd::GoToBoxPage, 0);
            };
            pageCount_.CreateLabel(frame, L"", 0, 42, 29, 27, ids::ctl::PageCountLabel);
            pageCount_.SetTextColour(kDimTextColour);
            titleLabel_.CreateLabel(frame, L"", 88, 170, 107, 27, ids::ctl::TitleLabel);
            titleLabel_.SetTextColour(palette::kWhite);
            titleLabel_.SetBackground(kPaneColour);  // the reading column's body under them
            authorLabel_.CreateLabel(frame, L"", 88, 196, 107, 27, ids::ctl::AuthorLabel);
            authorLabel_.SetTextColour(kDimTextColour);
            authorLabel_.SetBackground(kPaneColour);
            break;
        case Group::Uploads:
            ToolButton(menuUpload_, ids::cmd::MenuUpload, Number(TextId::UploadButton),
                       IDB_MENU_BUTTON, 110, 22, L"");
            menuUpload_.SetAlign(CIButton::Align::Left);
            break;
        case Group::Count:
            break;
    }
    // The Always group needs none of this: Create makes it first and in order, and ShowFor here
    // would make the controls of a page before any page was asked for.
    if (group != Group::Always) {
        // Made later than the rest, they go back to their places among the header's controls
        // (the order the Tab key follows), shown only with their page, at their places.
        Restack();
        ShowFor(page_);
        // Before the first Place the stored layout is all zeros and would shrink the controls to
        // nothing.
        if (placed_) {
            Place(layout_);
        }
    }
}

// Child windows are reached by the Tab key in their stacking order, so a group made late would
// come at the wrong point without this. A new control has to be entered in the list below at its
// place in that order.
void HeaderBar::Restack() {
    // The header's controls in the order of one creation of them all, above the other
    // children of the frame (which were made after the header).
    const HWND order[] = {
        ::GetDlgItem(frame_, ids::cmd::TabReading),
        ::GetDlgItem(frame_, ids::cmd::TabShelf),
        ::GetDlgItem(frame_, ids::cmd::TabUploads),
        ::GetDlgItem(frame_, ids::cmd::ModeGrid),
        ::GetDlgItem(frame_, ids::cmd::ModeTable),
        ::GetDlgItem(frame_, ids::cmd::TabContents),
        ::GetDlgItem(frame_, ids::cmd::TabBookmarks),
        ::GetDlgItem(frame_, ids::cmd::TabResults),
        menuMain_.Hwnd(),
        menuReading_.Hwnd(),
        menuSort_.Hwnd(),
        menuUpload_.Hwnd(),
        readerBookmark_.Hwnd(),
        readerNote_.Hwnd(),
        readerContents_.Hwnd(),
        zoomOut_.Hwnd(),
        zoomIn_.Hwnd(),
        pagePrevious_.Hwnd(),
        pageNext_.Hwnd(),
        searchBackward_.Hwnd(),
        searchForward_.Hwnd(),
        searchBook_.Hwnd(),
        pageBox_.Hwnd(),
        searchBox_.Hwnd(),
        pageCount_.Hwnd(),
        headerLabel_.Hwnd(),
        titleLabel_.Hwnd(),
        authorLabel_.Hwnd(),
    };
    // Each control is put directly behind the one before it, starting at the top. Handles of
    // groups not made yet are null and are passed over while after keeps the last real control, so
    // the chain has no break.
    HWND after = HWND_TOP;
    for (HWND control : order) {
        if (control != nullptr) {
            ::SetWindowPos(control, after, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
            after = control;
        }
    }
}

// The layout is kept as well as applied, since EnsureGroup calls this again with it for controls
// made later. Controls that are still missing have null handles, which PlaceChild ignores.
void HeaderBar::Place(const PaneLayout& l) {
    layout_ = l;
    placed_ = true;
    PlaceChild(menuMain_.Hwnd(), l.menuMain);
    PlaceChild(menuUpload_.Hwnd(), l.menuUpload);
    PlaceChild(menuReading_.Hwnd(), l.menuReading);
    PlaceChild(menuSort_.Hwnd(), l.menuSort);
    PlaceChild(::GetDlgItem(frame_, ids::cmd::ModeTable), l.modeTable);
    PlaceChild(::GetDlgItem(frame_, ids::cmd::ModeGrid), l.modeGrid);
    PlaceChild(readerBookmark_.Hwnd(), l.readerBookmark);
    PlaceChild(readerNote_.Hwnd(), l.readerNote);
    PlaceChild(readerContents_.Hwnd(), l.readerContents);
    PlaceChild(zoomOut_.Hwnd(), l.zoomOut);
    PlaceChild(zoomIn_.Hwnd(), l.zoomIn);
    PlaceChild(pagePrevious_.Hwnd(), l.pagePrevious);
    PlaceChild(pageNext_.Hwnd(), l.pageNext);
    PlaceChild(pageBox_.Hwnd(), l.pageBox);
    PlaceChild(searchBox_.Hwnd(), l.searchBox);
    PlaceChild(searchBackward_.Hwnd(), l.searchBackward);
    PlaceChild(searchForward_.Hwnd(), l.searchForward);
    PlaceChild(searchBook_.Hwnd(), l.searchBook);
    PlaceChild(headerLabel_.Hwnd(), l.headerLabel);
    PlaceChild(pageCount_.Hwnd(), l.pageCount);
    PlaceChild(titleLabel_.Hwnd(), l.titleLabel);
    PlaceChild(authorLabel_.Hwnd(), l.authorLabel);
}

void HeaderBar::ShowFor(Page page) {
    // Stored before EnsureGroup, which calls ShowFor(page_) when it makes the group; with the old
    // value that inner call would show the previous page. The outer call then sets the same
    // visibility once more, which changes nothing.
    page_ = page;
    EnsureGroup(page == Page::Reading ? Group::Reading
                : page == Page::Shelf ? Group::Shelf
                                      : Group::Uploads);
    const bool reading = page == Page::Reading;
    const bool shelf = page == Page::Shelf;
    const bool uploads = page == Page::Uploads;
    // The index follows the order in which EnsureGroup added the tabs.
    tabs_.Select(reading ? 0 : shelf ? 1 : 2);
    Show(menuReading_.Hwnd(), reading);
    Show(menuUpload_.Hwnd(), uploads);
    Show(menuSort_.Hwnd(), shelf);
    Show(::GetDlgItem(frame_, ids::cmd::ModeGrid), shelf);
    Show(::GetDlgItem(frame_, ids::cmd::ModeTable), shelf);
    for (CIButton* button : {&readerBookmark_, &readerNote_, &readerContents_, &zoomOut_, &zoomIn_,
                             &pagePrevious_, &pageNext_, &searchBook_}) {
        Show(button->Hwnd(), reading);
    }
    Show(pageBox_.Hwnd(), reading);
    Show(pageCount_.Hwnd(), reading);
    Show(headerLabel_.Hwnd(), shelf);
    Show(::GetDlgItem(frame_, ids::cmd::TabContents), reading);
    Show(::GetDlgItem(frame_, ids::cmd::TabBookmarks), reading);
    Show(::GetDlgItem(frame_, ids::cmd::TabResults), reading);
    Show(titleLabel_.Hwnd(), reading);
    Show(authorLabel_.Hwnd(), reading);
}

void HeaderBar::SelectPaneTab(int index) {
    paneTabs_.Select(index);  // kept for the tabs' creation when they are not made yet
}

// The button of another page is made on demand and comes back hidden, and at its place if a layout
// is known, because EnsureGroup runs ShowFor and Place. Menu 0 belongs to the Always group and
// needs no such step; other numbers give null.
HWND HeaderBar::MenuButton(int menu) {
    switch (menu) {
        case 0:
            return menuMain_.Hwnd();
        case 1:
            EnsureGroup(Group::Reading);
            return menuReading_.Hwnd();
        case 2:
            EnsureGroup(Group::Shelf);
            return menuSort_.Hwnd();
        case 8:
            EnsureGroup(Group::Uploads);
            return menuUpload_.Hwnd();
        default:
            return nullptr;
    }
}

void HeaderBar::SetAccountPicture(const std::string& bytes) {
    // Empty data leaves the present picture as it is instead of clearing it.
    if (!bytes.empty()) {
        accountPicture_.Load(MemoryStream(bytes.data(), bytes.size()));
    }
}

std::wstring HeaderBar::SearchText() const {
    return WindowText(searchBox_.Hwnd());
}

// The box is made first if the reading page has not been shown yet. Its whole text is then
// selected, so typing replaces the old number.
void HeaderBar::FocusPageBox() {
    EnsureGroup(Group::Reading);
    ::SetFocus(pageBox_.Hwnd());
    ::SendMessageW(pageBox_.Hwnd(), EM_SETSEL, 0, -1);
}

void HeaderBar::FocusSearchBox() {
    ::SetFocus(searchBox_.Hwnd());
    ::SendMessageW(searchBox_.Hwnd(), EM_SETSEL, 0, -1);
}

std::wstring HeaderBar::PageBoxText() const {
    // A const method cannot make the group, so a box that does not exist yet reads as empty.
    return pageBox_.Hwnd() != nullptr ? WindowText(pageBox_.Hwnd()) : std::wstring();
}

void HeaderBar::SetPageBoxText(const std::wstring& text) {
    EnsureGroup(Group::Reading);
    ::SetWindowTextW(pageBox_.Hwnd(), text.c_str());
}

// The reading view may write its header before that page was ever shown, hence the group is made
// first. A count of 12 appears as "/12".
void HeaderBar::SetPageCount(int count) {
    EnsureGroup(Group::Reading);
    pageCount_.SetText(L"/" + std::to_wstring(count));
}

// The order is back to front: pane colour, band, the pictures of the page, the caller's frame, the
// logo.
void HeaderBar::Paint(HDC dc, int w, int h, const HeaderState& state,
                      const std::function<void(HDC)>& paintFrame) {
    // Computed from the size and offset of this paint and not taken from layout_, so the pictures
    // fit the area being drawn.
    const PaneLayout places = ComputePaneLayout(PaneLayoutInput{w, h, state.splitOffset, 0});
    ui::FillSolid(dc, RECT{0, 0, w, h}, kPaneColour);
    // Before Create there are no pictures, so just the background and the frame are drawn.
    if (art_ == nullptr) {
        paintFrame(dc);
        return;
    }
    const SIZE band = ui::BitmapSize(art_->band.Get());
    // The band covers y 21 to 71, and 71 is kBandBottom, where HitTest stops reporting the band.
    ui::StretchBitmap(dc, 4, 21, w - 8, 50, art_->band.Get(), 0, 0, band.cx, band.cy);
    if (state.page == Page::Reading) {
        const SIZE tabBand = ui::BitmapSize(art_->paneTabBand.Get());
        ui::StretchBitmap(dc, 13, 79, state.splitOffset + 184, 41, art_->paneTabBand.Get(), 0, 0,
                          tabBand.cx, tabBand.cy);
        PaintCover(dc, ReadingCoverRect(), state.openBookRecord);
        const SIZE field = ui::BitmapSize(art_->pageField.Get());
        ui::BlitBitmap(dc, places.pagePicture.left, places.pagePicture.top, field.cx, field.cy,
                       art_->pageField.Get(), 0, 0);
    }
    const SIZE search = ui::BitmapSize(art_->searchPicture.Get());
    ui::BlitBitmap(dc, places.searchPicture.left, places.searchPicture.top, search.cx, search.cy,
                   art_->searchPicture.Get(), 0, 0);
    if (state.page == Page::Shelf) {
        // The account: picture in its frame, the name on its plate.
        const SIZE frameSize = ui::BitmapSize(art_->accountFrame.Get());
        ui::BlitBitmap(dc, kAccountFrame.left, kAccountFrame.top, frameSize.cx, frameSize.cy,
                       art_->accountFrame.Get(), 0, 0);
        if (!accountPicture_.IsNull()) {
            accountPicture_.Draw(dc, Rect(kAccountFrame.left + 2, kAccountFrame.top + 2, 40, 40),
                                 Rect(0, 0, accountPicture_.Width(), accountPicture_.Height()));
        }
        // For a plate picture 140 wide and an offset of 0, the width below is min(140, 0 + 197 - 4
        // - 66) = 127, so the plate ends at 193, 4 pixels short of the pane's edge at 197. From an
        // offset of 13 on, the full 140 fit.
        const SIZE plate = ui::BitmapSize(art_->accountPlate.Get());
        // The plate ends where the left pane ends.
        const int plateWidth =
            std::min<int>(plate.cx, state.splitOffset + 197 - 4 - kAccountPlate.left);
        // Drawn in two pieces so that a shortened plate keeps its right edge: all but the last 6
        // columns come from the left of the picture, then the final 6 from its right end. With a
        // width of 127 these cover 66..187 and 187..193.
        ui::BlitBitmap(dc, kAccountPlate.left, kAccountPlate.top, plateWidth - 6, plate.cy,
                       art_->accountPlate.Get(), 0, 0);
        ui::BlitBitmap(dc, kAccountPlate.left + plateWidth - 6, kAccountPlate.top, 6, plate.cy,
                       art_->accountPlate.Get(), plate.cx - 6, 0);
        // Stays in scope to the end of the shelf block, so PaintLastBook, which selects no font
        // itself, draws the title and author with it too.
        tomelo::SelectedObject font(dc, art_->nameFont.Get());
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, kAccountNameColour);
        RECT name = kAccountPlate;
        name.left += 8;
        name.right = kAccountPlate.left + plateWidth - 6;
        ::DrawTextW(dc, state.accountName.c_str(), -1, &name,
                    DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The panel depends on the number alone, as does the click area in HitTest. When the shelf
        // has no record for the book, PaintLastBook adds nothing and the panel stays empty.
        if (state.lastBook != 0) {
            const SIZE panel = ui::BitmapSize(art_->lastBookPanel.Get());
            ui::StretchBitmap(dc, 13, kLastBookTop, state.splitOffset + 184, kLastBookHeight,
                              art_->lastBookPanel.Get(), 0, 0, panel.cx, panel.cy);
            PaintLastBook(dc, state);
        }
    }
    paintFrame(dc);
    // Comes after paintFrame, so nothing the frame draws in this corner can cover the logo.
    const SIZE logo = ui::BitmapSize(art_->logo.Get());
    ui::BlitBitmap(dc, kLogoAt.x, kLogoAt.y, logo.cx, logo.cy, art_->logo.Get(), 0, 0);
}

void HeaderBar::PaintCover(HDC dc, const RECT& box, const ShelfRecordPtr& record) {
    // Filled first, so a missing record or a record without a cover leaves a plain box. A cover is
    // stretched to the box without regard to its proportions.
    ui::FillSolid(dc, box, kFieldColour);
    const std::shared_ptr<Gdiplus::Bitmap> cover = record ? record->Cover() : nullptr;
    if (!cover) {
        return;
    }
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.DrawImage(cover.get(), static_cast<INT>(box.left), static_cast<INT>(box.top),
                       static_cast<INT>(box.right - box.left),
                       static_cast<INT>(box.bottom - box.top));
}

void HeaderBar::PaintLastBook(HDC dc, const HeaderState& state) {
    // The book the reader left last: its cover, title and author, a click away.
    const ShelfRecordPtr& record = state.lastBookRecord;
    if (!record) {
        return;
    }
    // The cover takes x 24..104 and y 204..311, which leaves 14 pixels above and below it in the
    // panel of 190..325.
    constexpr int kCoverLeft = 24;
    constexpr int kCoverTop = kLastBookTop + 14;
    constexpr int kCoverWidth = 80;
    constexpr int kCoverHeight = 107;
    if (const std::shared_ptr<Gdiplus::Bitmap> cover = record->Cover()) {
        // The Graphics object ends with this block, before the GDI text calls below use the same
        // device context.
        Gdiplus::Graphics graphics(dc);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.DrawImage(cover.get(), kCoverLeft, kCoverTop, kCoverWidth, kCoverHeight);
    } else {
        ui::FillSolid(dc, Rect(kCoverLeft, kCoverTop, kCoverWidth, kCoverHeight), kFieldColour);
    }
    ::SetBkMode(dc, TRANSPARENT);
    // The title starts at 114, 210 and is splitOffset + 74 wide, so with an offset of 0 it ends at
    // 188, inside the panel's edge at 197. The minimum of 20 keeps the box from vanishing at
    // strongly negative offsets. DT_EDITCONTROL leaves out a last line that would be cut off at
    // the bottom.
    RECT text = Rect(kCoverLeft + kCoverWidth + 10, kCoverTop + 6,
                     std::max(20, state.splitOffset + 184 - kCoverWidth - 30), 40);
    ::SetTextColor(dc, kAccountNameColour);
    ::DrawTextW(dc, record->Title().c_str(), -1, &text,
                DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
    // The author gets the same box 44 lower, that is its height of 40 plus a gap of 4: y 254..294.
    text.top += 44;
    text.bottom += 44;
    ::SetTextColor(dc, kDimTextColour);
    ::DrawTextW(dc, record->Author().c_str(), -1, &text,
                DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EDITCONTROL);
}

HeaderSpot HeaderBar::HitTest(POINT p, const HeaderState& state) const {
    // Tested first because the logo, at y 1..21, lies within the height of the band and would
    // otherwise be reported as Band.
    const RECT logo = LogoRect();
    if (::PtInRect(&logo, p)) {
        return HeaderSpot::Logo;
    }
    if (state.page == Page::Shelf) {
        if (::PtInRect(&kAccountPlate, p) || ::PtInRect(&kAccountFrame, p)) {
            return HeaderSpot::Account;
        }
        // The account and the last book are painted on the shelf page alone, so on other pages
        // these areas fall through to the test below.
        const RECT lastBook = LastBookRect(state.splitOffset);
        if (state.lastBook != 0 && ::PtInRect(&lastBook, p)) {
            return HeaderSpot::LastBook;
        }
    }
    // Any x counts, as the band spans the window: y 70 is Band, y 71 is None, and a negative y is
    // None.
    return p.y >= 0 && p.y < kBandBottom ? HeaderSpot::Band : HeaderSpot::None;
}

// Band is left out, since it is for moving the window and should not show the hand cursor.
bool HeaderBar::Clickable(POINT p, const HeaderState& state) const {
    const HeaderSpot spot = HitTest(p, state);
    return spot == HeaderSpot::Logo || spot == HeaderSpot::Account || spot == HeaderSpot::LastBook;
}

}  // namespace mainwin
