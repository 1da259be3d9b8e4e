/*
 * Paints a list of named pages in its own colours, with an optional icon per row, and reports the
 * page of a clicked row. Texts, pages and icons sit in the records of the base list box; the
 * selection is kept by the window and the row under the pointer by hot_, and the drawing methods
 * read both afresh. Changes therefore only invalidate the window. CreateMarkList has to come
 * first, as the other methods talk to its window.
 */
#include "reader/mark_list.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/toolkit.h"

CMarkList::CMarkList() = default;

CMarkList::~CMarkList() {
    // The image list belongs to this object; it stays null when the strip could not be used.
    if (icons_ != nullptr) {
        ImageList_Destroy(icons_);
    }
}

bool CMarkList::CreateMarkList(HWND parent, int id, const RECT& rect) {
    if (!CreateListBox(parent, static_cast<UINT>(id), rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top)) {
        return false;
    }
    tomelo::UniqueBitmap strip(ui::LoadSkinBitmap(ui::kBitmapListIcons));
    const SIZE size = ui::BitmapSize(strip.Get());
    // A missing or too narrow strip is not an error: the list is created all the same and draws
    // its text without icons.
    if (strip && size.cx >= 18) {
        // The strip is one row of 18-pixel icons, so its width gives their number: 54 pixels make
        // 3.
        icons_ = ImageList_Create(18, 18, ILC_COLOR32 | ILC_MASK, size.cx / 18, 1);
        if (icons_ != nullptr) {
            // Pixels in the key colour become transparent. The image list keeps its own copy, so
            // the strip may be freed at the end of this function.
            ImageList_AddMasked(icons_, strip.Get(), palette::kMagentaKey);
        }
    }
    return true;
}

void CMarkList::SetShowIcons(bool show) {
    showIcons_ = show;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

int CMarkList::AppendRow(const std::wstring& name, int page) {
    return AddRow(name, page, kRowIcon, true);
}

int CMarkList::SelectedRow() const {
    const LRESULT row = Send(LB_GETCURSEL);
    return row == LB_ERR ? -1 : static_cast<int>(row);
}

// Row -1 clears the selection. Unlike a left click, this does not call showPage_.
void CMarkList::SelectRow(int row) {
    Send(LB_SETCURSEL, static_cast<WPARAM>(row));
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

// Gives 0 for a row without a record, which the click handler takes as no page to show.
int CMarkList::PageOfRow(int row) const {
    const ListBoxRecord* record = Record(row);
    return record != nullptr ? record->value : 0;
}

std::wstring CMarkList::TextOfRow(int row) const {
    const ListBoxRecord* record = Record(row);
    return record != nullptr ? record->text : std::wstring();
}

void CMarkList::SetRowText(int row, const std::wstring& text) {
    if (ListBoxRecord* record = Record(row)) {
        record->text = text;
        UpdateExtent();
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

void CMarkList::SetTopRow(int row) {
    // A negative row, such as -1 from SelectedRow, scrolls to the top.
    Send(LB_SETTOPINDEX, static_cast<WPARAM>(std::max(0, row)));
}

void CMarkList::DrawBackgrounds(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    // Fills the whole client area first, so the space below the last row is painted as well.
    ui::FillSolid(dc, 0, 0, client.cx, client.cy, palette::kMarksBack);
    const int selected = SelectedRow();
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const RECT rect = ItemRect(row);
        const int x = rect.left + 1;
        const int y = rect.top + 1;
        const int w = rect.right - rect.left - 2;
        const int h = rect.bottom - rect.top - 2;
        // A row that is both selected and under the pointer gets the selected fill.
        if (row == selected || row == hot_.Row()) {
            ui::FillSolid(dc, x, y, w, h,
                          row == selected ? palette::kMarksSelectedFill : palette::kMarksHotFill);
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksHighlightFrame);
        } else {
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksRowFrame);
        }
    }
}

void CMarkList::DrawRowImages(HDC dc) {
    if (icons_ == nullptr || !showIcons_) {
        return;
    }
    const int selected = SelectedRow();
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const ListBoxRecord* record = Record(row);
        // A negative image means no icon, even while the row is selected.
        if (record == nullptr || record->image < 0) {
            continue;
        }
        const RECT rect = ItemRect(row);
        // Half the icon's 18 pixels is taken off the row's centre: a row from 40 to 64 has its
        // icon at 43.
        ImageList_Draw(icons_, row == selected ? kSelectedIcon : record->image, dc, 1,
                       (rect.top + rect.bottom) / 2 - 9, ILD_TRANSPARENT);
    }
}

void CMarkList::TextColour(HDC dc, int) {
    ::SetTextColor(dc, palette::kMarksText);
}

void CMarkList::DrawRowText(HDC dc, int row, const RECT& rect) {
    const ListBoxRecord* record = Record(row);
    if (record == nullptr) {
        return;
    }
    const int scroll = ::GetScrollPos(Hwnd(), SB_HORZ);
    // Text starts at 20 to clear the icon, which covers 1 to 19, and moves left with the scroll
    // position: scrolled by 15, it starts at 5.
    const int x = (icons_ != nullptr && showIcons_ ? 20 : 4) - scroll;
    RECT text{x, rect.top, rect.right - 2, rect.bottom};
    ::DrawTextW(dc, record->text.c_str(), static_cast<int>(record->text.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

int CMarkList::RowAt(LPARAM point) const {
    const LRESULT hit = Send(LB_ITEMFROMPOINT, 0, point);
    if (HIWORD(hit) != 0) {
        return -1;  // outside every row
    }
    const int row = LOWORD(hit);
    // In an empty list even row 0 does not exist, and this comparison turns it into -1.
    return row < RowCount() ? row : -1;
}

LRESULT CMarkList::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The base class goes first because it moves the selection; read earlier, SelectedRow
            // would still give the previous row.
            const LRESULT result = CIListBox::HandleMessage(message, wparam, lparam);
            const int row = SelectedRow();
            const int page = row >= 0 ? PageOfRow(row) : 0;
            if (page > 0 && showPage_) {
                showPage_(page);
            }
            return result;
        }
        case WM_RBUTTONDOWN: {
            const int row = RowAt(lparam);
            // A right click outside the rows leaves the selection as it was. The message then goes
            // on to the base class, which finds the clicked row already selected.
            if (row >= 0) {
                SelectRow(row);
            }
            break;
        }
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
            // Leaving the window counts as being over no row, and the repaint is done only when
            // Follow returns true.
            if (hot_.Follow(Hwnd(), message, message == WM_MOUSEMOVE ? RowAt(lparam) : -1)) {
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
            }
            break;
        case LB_RESETCONTENT:
        case LB_DELETESTRING:
            // Removing rows changes their numbers, so the remembered row could stand for another
            // one or for none.
            hot_.Forget();
            break;
        default:
            break;
    }
    // The left click has returned by now, so the base class handles it only once.
    return CIListBox::HandleMessage(message, wparam, lparam);
}
