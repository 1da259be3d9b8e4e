#include "ui/menu.h"

#include <algorithm>

#include "ids.h"
#include "ui/toolkit.h"

namespace {

constexpr int kRowHeight = 22;
constexpr int kSeparatorHeight = 5;
constexpr int kColumnWidth = 23;

std::wstring WithoutAmpersands(const std::wstring& text) {
    std::wstring result;
    for (wchar_t c : text) {
        if (c != L'&') {
            result.push_back(c);
        }
    }
    return result;
}

}  // namespace

// ---- CIMenu ----

CIMenu::CIMenu() : font_(ui::MakeFont(L"宋体", 12)) {}

CIMenu::~CIMenu() {
    for (auto& [popup, records] : records_) {
        Free(records);
    }
}

void CIMenu::Free(Records& records) {
    for (auto& record : records) {
        if (record->icons != nullptr) {
            ImageList_Destroy(record->icons);
            record->icons = nullptr;
        }
    }
    records.clear();
}

size_t CIMenu::RecordCount() const {
    size_t count = 0;
    for (const auto& [popup, records] : records_) {
        count += records.size();
    }
    return count;
}

bool CIMenu::SetMenuImages(UINT bitmapId) {
    return SetMenuImages(ui::LoadSkinBitmap(bitmapId));
}

bool CIMenu::SetMenuImages(HBITMAP bitmap) {
    column_.Reset(bitmap);
    return column_.Valid();
}

// Estimates six pixels per narrow character plus the 23-pixel icon column: a length of 10 gives
// 83. Ampersands count here although DrawItemText drops them.
int CIMenu::ItemWidth(const std::wstring& text) const {
    return 6 * ui::NarrowLength(text) + 23;
}

void CIMenu::MakeOwnerDrawn(HMENU popup) {
    widest_ = 0;
    // Popups destroyed without being released (a menu built, opened and destroyed by a window
    // that does not pass on WM_UNINITMENUPOPUP) give their records back here.
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->first != popup && !::IsMenu(it->first)) {
            highlighted_.erase(it->first);
            Free(it->second);
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    Records prepared;
    const int count = ::GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        wchar_t text[1025] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 1024;
        if (!::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info)) {
            continue;
        }
        if (info.fType & MFT_OWNERDRAW) {
            // Prepared before: the text lives in its record.
            MENUITEMINFOW data{};
            data.cbSize = sizeof(data);
            data.fMask = MIIM_DATA;
            ::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &data);
            if (auto* old = reinterpret_cast<MenuItemRecord*>(data.dwItemData)) {
                ::lstrcpynW(text, old->text.c_str(), 1025);
            }
        }
        auto record = std::make_unique<MenuItemRecord>();
        record->text = text;
        record->position = i;
        widest_ = std::max(widest_, ItemWidth(record->text));
        PrepareItemIcon(info.wID, *record);
        MENUITEMINFOW change{};
        change.cbSize = sizeof(change);
        change.fMask = MIIM_FTYPE | MIIM_DATA;
        change.fType = MFT_OWNERDRAW | (info.fType & MFT_SEPARATOR);
        change.dwItemData = reinterpret_cast<ULONG_PTR>(record.get());
        ::SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &change);
        prepared.push_back(std::move(record));
    }
    highlighted_.erase(popup);
    // The items now point at the new records: the earlier ones go.
    Records& kept = records_[popup];
    Free(kept);
    kept = std::move(prepared);
}

void CIMenu::ReleasePopup(HMENU popup) {
    const auto found = records_.find(popup);
    if (found == records_.end()) {
        return;
    }
    if (::IsMenu(popup)) {
        const int count = ::GetMenuItemCount(popup);
        for (int i = 0; i < count; ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE | MIIM_DATA;
            if (!::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info) ||
                !(info.fType & MFT_OWNERDRAW)) {
                continue;
            }
            const auto* record = reinterpret_cast<const MenuItemRecord*>(info.dwItemData);
            const bool ours = std::any_of(found->second.begin(), found->second.end(),
                                          [&](const auto& r) { return r.get() == record; });
            if (!ours) {
                continue;
            }
            std::wstring text = record->text;
            MENUITEMINFOW plain{};
            plain.cbSize = sizeof(plain);
            plain.fMask = MIIM_FTYPE | MIIM_DATA | (info.fType & MFT_SEPARATOR ? 0 : MIIM_STRING);
            plain.fType = info.fType & ~MFT_OWNERDRAW;
            plain.dwItemData = 0;
            plain.dwTypeData = text.data();
            ::SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &plain);
        }
    }
    highlighted_.erase(popup);
    Free(found->second);
    records_.erase(found);
}

bool CIMenu::HandleMenuMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (message) {
        case WM_INITMENUPOPUP:
            MakeOwnerDrawn(reinterpret_cast<HMENU>(wparam));
            return false;
        case WM_UNINITMENUPOPUP:
            ReleasePopup(reinterpret_cast<HMENU>(wparam));
            return false;
        case WM_MEASUREITEM:
            if (MeasureMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam))) {
                result = TRUE;
                return true;
            }
            return false;
        case WM_DRAWITEM:
            if (DrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) {
                result = TRUE;
                return true;
            }
            return false;
        default:
            return false;
    }
}

void CIMenu::PrepareItemIcon(UINT id, MenuItemRecord& record) {
    HBITMAP bitmap = ItemIconBitmap(id);
    if (bitmap == nullptr) {
        return;
    }
    if (record.icons != nullptr) {
        ImageList_Destroy(record.icons);
    }
    record.icons = ImageList_Create(18, 18, ILC_COLOR24 | ILC_MASK, 3, 1);
    ImageList_AddMasked(record.icons, bitmap, palette::kBlack);
    ::DeleteObject(bitmap);
}

HBITMAP CIMenu::ItemIconBitmap(UINT) {
    return nullptr;
}

bool CIMenu::MeasureMenuItem(MEASUREITEMSTRUCT* measure) const {
    if (measure == nullptr || measure->CtlType != ODT_MENU) {
        return false;
    }
    measure->itemWidth = static_cast<UINT>(widest_);
    // Id 0 marks a separator here and in DrawMenuItem; the two tests must agree, or a row is drawn
    // at a height it was not given.
    measure->itemHeight = measure->itemID == 0 ? kSeparatorHeight : kRowHeight;
    return true;
}

void CIMenu::DrawItemBackground(HDC dc, HBITMAP column, const MenuItemRecord& record, UINT action,
                                int current, UINT state) {
    ui::BlitBitmap(dc, 0, 0, kColumnWidth, kRowHeight, column, 0, kRowHeight * record.position);
    ::SetTextColor(dc, palette::kBlack);
    if (action == ODA_SELECT && current == 1 && !(state & ODS_GRAYED)) {
        ui::FillSolid(dc, RECT{0, 0, widest_ + kColumnWidth, kRowHeight}, palette::kMenuHighlight);
        ui::FrameSolid(dc, 1, 0, widest_ + 10, kRowHeight, palette::kMenuHighlightFrame);
    } else {
        ui::FillSolid(dc, RECT{kColumnWidth, 0, widest_ + kColumnWidth, kRowHeight},
                      palette::kMenuRow);
    }
}

void CIMenu::DrawItemText(HDC dc, const std::wstring& text, UINT, const RECT& rect, UINT) {
    tomelo::SelectedObject font(dc, font_.Get());
    ::SetTextColor(dc, palette::kMenuText);
    ::SetBkMode(dc, TRANSPARENT);
    // An item of the system menu carries its key after a tab ("Close\tAlt+F4"): the key ends
    // near the row's right (the row has room for the whole text), the rest starts at 27.
    const std::wstring shown = WithoutAmpersands(text);
    const size_t tab = shown.find(L'\t');
    ui::DrawTextAt(dc, 27, 5, shown.substr(0, tab));
    if (tab != std::wstring::npos) {
        const std::wstring key = shown.substr(tab + 1);
        const int right = std::min<int>(widest_ + kColumnWidth, rect.right - rect.left) - 6;
        ui::DrawTextAt(dc, right - ui::TextSize(dc, key).cx, 5, key);
    }
}

void CIMenu::DrawItemIcon(HDC dc, UINT action, int current, const MenuItemRecord& record,
                          UINT state) {
    if (record.icons == nullptr) {
        return;
    }
    // Image 0 is highlighted, 1 normal and 2 greyed. Grey is tested first, so a disabled entry
    // keeps its grey icon under the pointer.
    int image = 1;
    if (state & ODS_GRAYED) {
        image = 2;
    } else if (action == ODA_SELECT && current == 1) {
        image = 0;
    }
    // An offset of 2 centres the 18-pixel icon in the 22-pixel row.
    ImageList_Draw(record.icons, image, dc, 2, 2, ILD_TRANSPARENT);
}

void CIMenu::DrawSeparator(HDC dc, const MenuItemRecord& record, HBITMAP column, int widest,
                           int height) {
    // The whole row is filled first: the platform may make it wider than the widest text.
    ui::FillSolid(dc, RECT{0, 0, widest + 2 * kColumnWidth, height}, palette::kMenuRow);
    ui::BlitBitmap(dc, 0, 0, 24, height, column, 0, kRowHeight * record.position);
    ui::FillSolid(dc, RECT{kColumnWidth, 0, widest + 14, height}, palette::kMenuRow);
    ui::Frame3d(dc, 1, 1, widest + 10, 2, palette::kMenuSeparatorDark,
                palette::kMenuSeparatorLight);
}

void CIMenu::DrawMenuFrame(const DRAWITEMSTRUCT* draw) {
    HWND window = ::WindowFromDC(draw->hDC);
    if (window == nullptr) {
        return;
    }
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    HDC dc = ::GetWindowDC(window);
    ui::FrameSolid(dc, 0, 0, w, h, palette::kMenuBorderOuter);
    ui::FrameSolid(dc, 1, 1, w - 2, h - 2, palette::kMenuBorderMiddle);
    ui::FrameSolid(dc, 2, 2, w - 4, h - 4, palette::kMenuBorderOuter);
    ::ReleaseDC(window, dc);
}

void CIMenu::DrawWhole(HDC memory, const MenuItemRecord& record, UINT action, int current,
                       UINT state, const RECT& rect) {
    // The background must come first, because its fills would cover the text and icon.
    DrawItemBackground(memory, column_.Get(), record, action, current, state);
    DrawItemText(memory, record.text, action, rect, state);
    DrawItemIcon(memory, action, current, record, state);
}

// Returns true for any menu item, even when nothing could be drawn; false means the request was
// for another kind of control.
bool CIMenu::DrawMenuItem(const DRAWITEMSTRUCT* draw) {
    if (draw == nullptr || draw->CtlType != ODT_MENU) {
        return false;
    }
    const RECT& r = draw->rcItem;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    tomelo::SelectedObject itemFont(draw->hDC, font_.Get());
    tomelo::MemoryDc memory(::CreateCompatibleDC(draw->hDC));
    buffer_.Reset();
    buffer_.Reset(::CreateCompatibleBitmap(draw->hDC, w + kColumnWidth, h));
    if (!memory || !buffer_) {
        return true;
    }
    // Declared after memory, so these selections end before the memory DC is destroyed.
    tomelo::SelectedObject buffer(memory.Get(), buffer_.Get());
    tomelo::SelectedObject font(memory.Get(), font_.Get());
    ::SetBkMode(memory.Get(), TRANSPARENT);
    auto copy = [&](int top) {
        ::BitBlt(draw->hDC, 0, top, w + kColumnWidth, h, memory.Get(), 0, 0, SRCCOPY);
    };

    DrawMenuFrame(draw);
    auto* record = reinterpret_cast<MenuItemRecord*>(draw->itemData);
    if (draw->itemID == 0) {
        if (record != nullptr) {
            DrawSeparator(memory.Get(), *record, column_.Get(), widest_, kSeparatorHeight);
        }
        copy(r.top);
        return true;
    }
    if (record == nullptr) {
        return true;
    }
    // For menus, hwndItem holds the menu handle rather than a window.
    HMENU menu = reinterpret_cast<HMENU>(draw->hwndItem);
    if (draw->itemAction == ODA_SELECT) {
        if (draw->itemID != 0xFFFFFFFF) {
            chosenText_ = record->text;
        }
        DrawWhole(memory.Get(), *record, draw->itemAction, 1, draw->itemState, r);
        copy(r.top);
        // ODA_SELECT arrives both when an entry gains the selection and when it loses it. Entering
        // A paints it highlighted and stores it. Leaving A paints it highlighted again, then finds
        // it stored and repaints it plain, so the plain copy must come second; the matching
        // highlightText is then cleared. Entering B starts afresh.
        auto found = highlighted_.find(menu);
        if (found != highlighted_.end() && found->second != nullptr) {
            MenuItemRecord* previous = found->second;
            DrawWhole(memory.Get(), *previous, draw->itemAction, 0, draw->itemState,
                      previous->highlightRect);
            copy(previous->highlightRect.top);
            highlighted_.erase(found);
        }
        if (record->highlightText == record->text) {
            record->highlightText.clear();
            record->highlightRect = RECT{};
        } else {
            record->highlightText = record->text;
            record->highlightRect = r;
            highlighted_[menu] = record;
        }
        return true;
    }
    // Passing 1 for current does not highlight here, since that also requires ODA_SELECT.
    DrawWhole(memory.Get(), *record, draw->itemAction, 1, draw->itemState, r);
    copy(r.top);
    return true;
}

HBITMAP CIMainMenu::ItemIconBitmap(UINT id) {
    switch (id) {
        case ids::cmd::SortShelf:
            return ui::LoadSkinBitmap(IDB_MENU_SORT);
        case ids::cmd::Help:
            return ui::LoadSkinBitmap(IDB_MENU_HELP);
        case ids::cmd::SelectGrid:
            return ui::LoadSkinBitmap(IDB_MENU_GRID);
        case ids::cmd::SelectTable:
            return ui::LoadSkinBitmap(IDB_MENU_TABLE);
        default:
            return nullptr;
    }
}

// ---- CITrayIcon ----

CITrayIcon::CITrayIcon() {
    data_.cbSize = sizeof(data_);
}

// Without this the shell could keep showing the icon after its owner is gone.
CITrayIcon::~CITrayIcon() {
    if (shown_) {
        ShowTray(false);
    }
}

// The shell identifies the icon by hWnd and uID, so hide a shown icon before setting up a
// different owner.
bool CITrayIcon::SetupTray(HWND owner, UINT callbackMessage, const std::wstring& tip, UINT iconId,
                           bool addNow) {
    if (owner == nullptr) {
        return false;
    }
    data_.hWnd = owner;
    data_.uID = 0;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = callbackMessage;
    // LR_SHARED leaves the icon to the system, so it must not be destroyed here.
    data_.hIcon = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 16, 16, LR_SHARED));
    // The platform record holds 127 characters and the terminator; longer tips are cut.
    ::lstrcpynW(data_.szTip, tip.c_str(), 128);
    if (addNow) {
        ShowTray(true);
    }
    return true;
}

bool CITrayIcon::ShowTray(bool on) {
    if (data_.hWnd == nullptr) {
        return false;
    }
    const BOOL ok = ::Shell_NotifyIconW(on ? NIM_ADD : NIM_DELETE, &data_);
    // Records what was asked for; the return value tells whether the shell agreed.
    shown_ = on;
    return ok != FALSE;
}

// ---- CIToolTipCtrl ----

CIToolTipCtrl::~CIToolTipCtrl() {
    if (Hwnd() != nullptr) {
        HWND tip = Hwnd();
        // Unsubclassing first keeps the messages of destruction away from an object that is being
        // destroyed. The handle is saved beforehand, so nothing depends on Hwnd() afterwards.
        Unsubclass();
        ::DestroyWindow(tip);
    }
}

bool CIToolTipCtrl::CreateTip(HWND owner) {
    owner_ = owner;
    HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    if (tip == nullptr) {
        return false;
    }
    if (!Subclass(tip)) {
        ::DestroyWindow(tip);
        return false;
    }
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(ui::SharedFont()), FALSE);
    Send(TTM_SETTIPBKCOLOR, palette::kTipBack);
    return true;
}

bool CIToolTipCtrl::AddTool(HWND owner, const std::wstring& text) {
    TOOLINFOW tool{};
    // The shorter version 2 size is also accepted by common controls older than version 6, which
    // reject the full structure.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tool is the whole owner window, and the tip watches its mouse messages itself, so nobody
    // has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(owner);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    // Removing the tool first makes a repeated call replace it instead of adding a duplicate.
    Send(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    text_ = text;
    return Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

// Updates both copies: text_ is what DrawTexts paints, while the control sizes the tip by its own
// text. The tool is looked up through owner_, which must be the window given to AddTool.
void CIToolTipCtrl::SetTipText(const std::wstring& text) {
    text_ = text;
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = owner_;
    tool.uId = reinterpret_cast<UINT_PTR>(owner_);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    Send(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CIToolTipCtrl::DrawFrame(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, palette::kTipBack);
    tomelo::UniqueRegion region(::CreateRectRgn(0, 0, 0, 0));
    if (::GetWindowRgn(Hwnd(), region.Get()) == ERROR) {
        region.Reset(::CreateRectRgnIndirect(&client));
    }
    tomelo::UniqueBrush white(::CreateSolidBrush(palette::kTipInnerBand));
    tomelo::UniqueBrush grey(::CreateSolidBrush(palette::kTipOuterBand));
    ::FrameRgn(dc, region.Get(), white.Get(), 2, 2);
    ::FrameRgn(dc, region.Get(), grey.Get(), 1, 1);
}

void CIToolTipCtrl::DrawTexts(HDC dc, const RECT&) {
    tomelo::SelectedObject font(dc, ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, palette::kTipText);
    ui::DrawTextAt(dc, 30, 12, title_);
    ui::DrawTextAt(dc, 12, 30, text_);
}

void CIToolTipCtrl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    DrawFrame(dc, client);
    DrawTexts(dc, client);
}

LRESULT CIToolTipCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        // Claims the background as erased, which avoids flicker because DrawFrame fills the client
        // area anyway.
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIResTip ----

bool CIResTip::SetTexts(const std::wstring& title, const std::wstring& author, HWND owner) {
    title_ = title;
    author_ = author;
    owner_ = owner;
    // The registered text only sets the tip's width, so the longer one is used, or the author when
    // they are equal. Painting takes both strings from the members.
    const bool titleLonger = ui::NarrowLength(title) > ui::NarrowLength(author);
    return AddTool(owner, titleLonger ? title : author);
}

void CIResTip::DrawTexts(HDC dc, const RECT& client) {
    tomelo::SelectedObject font(dc, ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    // Fills the whole client area, covering anything painted there before, so it must precede the
    // texts.
    ui::FillSolid(dc, client, static_cast<COLORREF>(Send(TTM_GETTIPBKCOLOR)));
    const int h = client.bottom - client.top;
    ::SetTextColor(dc, static_cast<COLORREF>(Send(TTM_GETTIPTEXTCOLOR)));
    // The two lines follow the height: at 40 pixels the title starts at y = 5 and the author at y
    // = 25.
    ui::DrawTextAt(dc, 12, h / 4 - 5, title_);
    ui::DrawTextAt(dc, 12, h / 2 + 5, author_);
}
