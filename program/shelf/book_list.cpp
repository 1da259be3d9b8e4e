/*
 * Runs one list box class in two roles: a filter list that narrows the books a view shows, and a
 * command list whose rows start actions through the owner. Create must come first, since it stores
 * the owner, the view and the role's fixed rows. Clicks, and in the filter list key moves too, end
 * in ChooseRow, which works from the row index alone. The fixed rows therefore keep their places
 * at the top, and category rows are appended after them on each refill.
 */
#include "shelf/book_list.h"

#include <windowsx.h>

#include "ids.h"
#include "shelf/shelf_view.h"
#include "ui/toolkit.h"

namespace shelf {

namespace {

constexpr int kRowHeight = 26;

// Icons of the list strip (168) for the fixed rows.
constexpr int kFilterIcons[kFixedFilterRows] = {3, 10, 26, 12, 40, 44};
constexpr int kCategoryIcon = 9;
constexpr TextId kFilterTexts[kFixedFilterRows] = {TextId::FilterAll,      TextId::FilterPurchased,
                                                   TextId::FilterFree,     TextId::FilterUploads,
                                                   TextId::FilterBorrowed, TextId::FilterLocal};
// The three command tables are matched by index and must be changed together: row 2 shows
// CommandStopUpload with icon 7 and runs UploadFirst + 3.
constexpr TextId kCommandTexts[] = {TextId::AddDocument, TextId::CommandStartUpload,
                                    TextId::CommandStopUpload, TextId::CommandClearQueue};
constexpr int kCommandIcons[] = {44, 18, 7, 27};
constexpr UINT kCommands[] = {ids::cmd::AddUploadDocument, ids::cmd::StartUpload,
                              ids::cmd::UploadFirst + 3, ids::cmd::UploadFirst + 5};

}  // namespace

CBookList::CBookList(Role role) : role_(role) {}

CBookList::~CBookList() = default;

// Gives 0 for a row outside the table, which ChooseRow takes as nothing to run.
UINT CBookList::CommandOfRow(int row) {
    return row >= 0 && row < static_cast<int>(std::size(kCommands)) ? kCommands[row] : 0;
}

// The owner is kept as a pointer, so it must outlive the list. The view may be null: choosing a
// filter row then moves the selection and sends an empty heading.
bool CBookList::Create(HWND parent, const RECT& rect, const ShelfServices& services,
                       ShelfViewsOwner& owner, CeView* view) {
    services_ = services;
    owner_ = &owner;
    view_ = view;
    const UINT id =
        static_cast<UINT>(role_ == Role::Filter ? ids::ctl::FilterList : ids::ctl::CommandList);
    if (!CreateListBox(parent, id, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top)) {
        return false;
    }
    SetImageStrip(IDB_LIST_ICONS);
    SetRowHeight(kRowHeight);
    if (role_ == Role::Filter) {
        for (int row = 0; row < kFixedFilterRows; ++row) {
            AddRow(Text(Number(kFilterTexts[row])), 0, kFilterIcons[row]);
        }
    } else {
        for (size_t row = 0; row < std::size(kCommandTexts); ++row) {
            AddRow(Text(Number(kCommandTexts[row])), 0, kCommandIcons[row]);
        }
    }
    return true;
}

void CBookList::FillFromShelf(std::vector<ShelfRecordPtr> records) {
    records_.Fill(std::move(records));
    RebuildCategoryRows();
    // Selecting the row by message does not pass through ChooseRow, so neither the view's filter
    // nor the owner's heading changes here.
    Send(LB_SETCURSEL, 0);
    Repaint();
}

void CBookList::RebuildCategoryRows() {
    // Redrawing is off while rows go and come, so the list does not flicker through half-built
    // states; it has to be on again before the final Repaint.
    Send(WM_SETREDRAW, FALSE);
    // Deletes from the end, so the indexes of the remaining rows do not shift and the fixed rows
    // are untouched.
    while (RowCount() > kFixedFilterRows) {
        DeleteRow(RowCount() - 1);
    }
    const FilterCounts counts = CountFilterRows(records_.Records());
    for (int row = 0; row < kFixedFilterRows && row < RowCount(); ++row) {
        Record(row)->value = counts.rows[row];
    }
    for (const CategoryRow& category : counts.categories) {
        // The count is stored beside the name, not in it, because ChooseRow passes the row's text
        // to the view as the category to show.
        AddRow(category.name, category.count, kCategoryIcon);
    }
    UpdateExtent();
    Send(WM_SETREDRAW, TRUE);
    Repaint();
}

int CBookList::Count(int row) const {
    const ListBoxRecord* record = Record(row);
    return record != nullptr ? record->value : 0;
}

std::wstring CBookList::RowText(int row) const {
    const ListBoxRecord* record = Record(row);
    return record != nullptr ? record->text : std::wstring();
}

// The number is what the view shows now, not the row's stored count, so the view must be filtered
// first. A row "Poetry" with 12 books in view gives "Poetry (12)".
std::wstring CBookList::Heading() const {
    const int row = SelectedRow();
    if (row < 0 || view_ == nullptr) {
        return {};
    }
    return RowText(row) + L" (" + std::to_wstring(view_->RowCount()) + L")";
}

void CBookList::ChooseRow(int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    if (SelectedRow() != row) {
        Send(LB_SETCURSEL, row);
    }
    // A command row leaves the view, the focus and the heading alone.
    if (role_ == Role::Commands) {
        if (const UINT command = CommandOfRow(row)) {
            owner_->RunCommand(command);
        }
        return;
    }
    if (view_ != nullptr) {
        if (row >= kFixedFilterRows) {
            view_->ShowBooksOfCategory(RowText(row));
        } else {
            view_->ShowBooksOfKind(kKindOfFilterRow[row]);
        }
        ::InvalidateRect(view_->Hwnd(), nullptr, FALSE);
        ::SetFocus(view_->Hwnd());
    }
    owner_->SetShelfHeading(Heading());
    Repaint();
}

void CBookList::SetHoverRow(int row) {
    if (row != hoverRow_) {
        hoverRow_ = row;
        Repaint();
    }
}

void CBookList::DrawBackgrounds(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    ui::FillSolid(dc, 0, 0, client.cx, client.cy, palette::kFilterListBack);
    const int selected = SelectedRow();
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const RECT rect = ItemRect(row);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        // Selection is tested before hover, so a selected row under the mouse keeps its selected
        // look.
        if (row == selected) {
            ui::FillSolid(dc, rect, palette::kFilterListSelectedFill);
            ui::FrameSolid(dc, rect.left, rect.top, width, height,
                           palette::kFilterListSelectedFrame);
        } else if (row == hoverRow_) {
            ui::FillSolid(dc, rect, palette::kFilterListHoverFill);
            ui::FrameSolid(dc, rect.left, rect.top, width, height, palette::kFilterListHoverFrame);
        }
    }
}

void CBookList::TextColour(HDC dc, int row) {
    ::SetTextColor(dc, row == SelectedRow() ? palette::kFilterListSelectedText : palette::kWhite);
}

void CBookList::DrawRowText(HDC dc, int row, const RECT& rect) {
    const ListBoxRecord* record = Record(row);
    if (record == nullptr) {
        return;
    }
    std::wstring text = record->text;
    if (role_ == Role::Filter) {
        text += L" (" + std::to_wstring(record->value) + L")";
    }
    const int scroll = ::GetScrollPos(Hwnd(), SB_HORZ);
    // Text starts at 24 to clear the icon, or at 4 without one, and moves left with the horizontal
    // scroll: scrolled by 10, a row with an icon starts at 14.
    const int x = (record->image >= 0 ? 24 : 4) - scroll;
    SIZE size = ui::TextSize(dc, text);
    const int y = rect.top + (rect.bottom - rect.top - size.cy) / 2 + 1;
    ui::DrawTextAt(dc, x, y, FitText(text, rect.right - rect.left));
}

LRESULT CBookList::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The base handling selects the row; then the row does what it is for.
            const LRESULT result = CIListBox::HandleMessage(message, wparam, lparam);
            const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            const LRESULT hit = Send(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
            if (HIWORD(hit) == 0) {
                ChooseRow(LOWORD(hit));
            }
            return result;
        }
        case WM_KEYDOWN: {
            const int before = SelectedRow();
            const LRESULT result = CIListBox::HandleMessage(message, wparam, lparam);
            const int after = SelectedRow();
            // Acts only when the key really moved the selection, so other keys do not filter
            // again. In the command list keys just move the selection; running a command takes a
            // click.
            if (role_ == Role::Filter && after != before) {
                ChooseRow(after);
            }
            return result;
        }
        case WM_MOUSEMOVE: {
            // A leave request is used up by one WM_MOUSELEAVE, so the flag is cleared there and
            // the next move asks again. If the request fails, the flag stays false and the next
            // move retries.
            if (!tracking_) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Hwnd(), 0};
                tracking_ = ::TrackMouseEvent(&track) != FALSE;
            }
            const LRESULT hit = Send(LB_ITEMFROMPOINT, 0, lparam);
            SetHoverRow(HIWORD(hit) == 0 ? LOWORD(hit) : -1);
            break;
        }
        case WM_MOUSELEAVE:
            tracking_ = false;
            SetHoverRow(-1);
            break;
        case WM_MOUSEWHEEL:
            Repaint();
            break;
        default:
            break;
    }
    return CIListBox::HandleMessage(message, wparam, lparam);
}

}  // namespace shelf
