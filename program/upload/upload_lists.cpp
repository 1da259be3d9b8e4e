/*
 * Shows uploads as striped dark list rows that draw their own cells, with a menu on right click.
 * The base class sets up the look, finds the clicked row from the drawn geometry, runs the menu
 * and passes the chosen command to a callback. The finished list keeps a whole upload record
 * behind each row; fresh and stored entries both go through AppendEntry, which fills the cells
 * from that record. Drawing reads the cells, while deleting and exporting read the record, whose
 * time identifies the stored entry.
 */
#include "upload/upload_lists.h"

#include <shellapi.h>

#include <algorithm>

#include "ids.h"
#include "shell/helpers.h"
#include "ui/toolkit.h"

namespace {

constexpr int kWideColumn = 200;
constexpr int kFinishedMenu = 10;

// Headings by column number; the cells array in AppendEntry must keep the same order.
constexpr TextId kFinishedColumns[CUpMsgList::kColumnCount] = {
    TextId::UploadedName,   TextId::UploadedSize,        TextId::UploadedCategory,
    TextId::UploadedShared, TextId::UploadedTags,        TextId::UploadedSummary,
    TextId::UploadedAuthor, TextId::UploadedAboutAuthor, TextId::UploadedPublisher,
    TextId::UploadedPath,   TextId::ColumnTime};

// The text's top in a row: the middle less 5 pixels.
int TextTop(const RECT& row) {
    // A row from 40 to 62 gives 40 + 11 - 5 = 46.
    return row.top + (row.bottom - row.top) / 2 - 5;
}

}  // namespace

// ---- CUploadListBase ----

bool CUploadListBase::CreateBase(HWND parent, UINT id, const RECT& rect,
                                 const UploadServices& services) {
    services_ = services;
    if (!CreateList(parent, id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS)) {
        return false;
    }
    menu_.SetMenuImages(IDB_MENU_COLUMN);
    SetRowHeight(ui::kDarkListRowHeight);
    SetBackgroundColour(palette::kDarkListBack);
    SetGridColour(palette::kDarkListGrid);
    SetSelectionColour(palette::kDarkListSelection);
    SetImageStrip(IDB_LIST_ICONS, 18, 18);
    UseHeader(header_);
    return true;
}

int CUploadListBase::SelectedRow() const {
    // Starting from -1 searches from the top. The list allows a single selection, so the first hit
    // is the only one; without a selection the result is -1.
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CUploadListBase::SelectRow(int row) {
    LVITEMW item{};
    // The mask names the bits to change. Focus moves along with the selection, so the keyboard
    // continues from this row.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    SetHotRow(row);
}

int CUploadListBase::RightClickedRow(LPARAM notify) {
    // The row as this list draws it under the point (the platform list may lay its rows out a
    // pixel apart from the drawn ones).
    const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(notify);
    const int y = activate->ptAction.y - HeaderBottom();
    // Must come before the division: a point just above the rows, say -5, would divide to 0 and
    // count as the first visible row.
    if (y < 0) {
        return -1;
    }
    // With row 3 on top, rows 22 high and a point 46 below the header, this is 3 + 46 / 22 = 5.
    const int row = FirstVisibleRow() + y / RowHeight();
    if (row >= RowCount()) {
        return -1;
    }
    // Selected before the menu opens, so that a command working on the selected row meets the one
    // clicked.
    SelectRow(row);
    return row;
}

void CUploadListBase::RunMenu(int menu, const std::vector<std::pair<int, UINT>>& items,
                              POINT screen) {
    if (items.empty()) {
        return;
    }
    tomelo::UniqueMenu popup(::CreatePopupMenu());
    for (const auto& [number, command] : items) {
        ::AppendMenuW(popup.Get(), MF_STRING, command, services_.MenuText(menu, number).c_str());
    }
    // Runs after the items have been appended, as it converts the items the menu holds at that
    // moment.
    menu_.MakeOwnerDrawn(popup.Get());
    // TPM_RETURNCMD returns the command instead of sending WM_COMMAND, and 0 when the menu is
    // dismissed. This window owns the menu, so its measure and draw requests arrive in
    // HandleMessage below.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        popup.Get(),
        TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NOANIMATION, screen.x,
        screen.y, 0, Hwnd(), nullptr));
    if (chosen != 0 && onCommand_) {
        onCommand_(chosen);
    }
}

void CUploadListBase::DrawRowBackgrounds(HDC dc) {
    FillStripedRows(dc, palette::kDarkListBack, palette::kDarkListOddRow);
}

void CUploadListBase::CellAttributes(HDC dc, int, int, int) {
    ::SetTextColor(dc, palette::kWhite);
    ::SetBkMode(dc, TRANSPARENT);
}

void CUploadListBase::DrawCellText(HDC dc, const RECT& cell, int x, const std::wstring& text,
                                   bool alignRight) {
    // Ends one pixel short of the cell's right edge, so that long text does not run into the next
    // column.
    const RECT clip{cell.left, cell.top, cell.right - 1, cell.bottom};
    const int y = TextTop(cell);
    if (alignRight) {
        const SIZE size = ui::TextSize(dc, text);
        // Replaces the x passed in. Text wider than the cell begins left of it and is clipped
        // there, so its end stays visible.
        x = cell.right - 2 - size.cx;
    }
    ::ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()),
                  nullptr);
}

void CUploadListBase::ForEachCell(
    HDC dc, const std::function<void(int row, int column, const RECT& cell)>& draw) {
    const int first = FirstVisibleRow();
    // Not past the last row: with 10 rows, row 7 on top and 5 visible, the rows drawn are 7 to 9.
    const int last = std::min(RowCount(), first + VisibleRowCount());
    tomelo::SelectedObject font(dc, font_);
    for (int column = 0; column < ColumnCount(); ++column) {
        currentColumn_ = column;
        const int left = ColumnLeft(column);
        const int width = ColumnWidth(column);
        for (int row = first; row < last; ++row) {
            const RECT rowRect = RowRect(row);
            draw(row, column, RECT{left, rowRect.top, left + width, rowRect.bottom});
        }
    }
}

LRESULT CUploadListBase::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
            // Only menu requests are answered here; those of other control types, and any the menu
            // declines, go on to the base class.
            if (measure != nullptr && measure->CtlType == ODT_MENU &&
                menu_.MeasureMenuItem(measure)) {
                return TRUE;
            }
            break;
        }
        case WM_DRAWITEM: {
            auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
            if (draw != nullptr && draw->CtlType == ODT_MENU && menu_.DrawMenuItem(draw)) {
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    return CIListCtrl::HandleMessage(message, wparam, lparam);
}

// ---- CUpMsgList ----

namespace {

// The row record of the finished list: the whole entry (cells show it fitted and read back at
// most 1023 characters).
struct FinishedRow : CIListCtrl::RowRecord {
    UploadRecord entry;
};

}  // namespace

bool CUpMsgList::Create(HWND parent, UINT id, const RECT& rect, const UploadServices& services) {
    if (!CreateBase(parent, id, rect, services)) {
        return false;
    }
    for (int column = 0; column < kColumnCount; ++column) {
        // The path column and the one after it get the wide setting.
        InsertColumn(column, Text(Number(kFinishedColumns[column])),
                     column >= kPath ? kWideColumn : kColumnWidth);
    }
    return true;
}

int CUpMsgList::AppendFinished(const UploadItem& item, const std::wstring& sizeText) {
    UploadRecord entry;
    entry.name = item.name;
    entry.size = sizeText;
    entry.category = item.categoryText;
    // Only the value 1 counts as shared, which is what the details dialog stores for a ticked box.
    entry.share = item.shared == 1;
    entry.keyword = item.tags;
    entry.intro = item.introduction;
    entry.author = item.author;
    entry.authorIntro = item.authorIntroduction;
    entry.press = item.publisher;
    entry.path = item.path;
    entry.time = item.time;
    const std::wstring share = Text(Number(entry.share ? TextId::Yes : TextId::No));
    return AppendEntry(std::move(entry), share);
}

int CUpMsgList::AppendStored(const UploadRecord& record) {
    UploadRecord entry;
    entry.name = record.name;
    entry.size = record.size;
    entry.cate = record.cate;
    entry.category = record.category;
    entry.share = record.share;
    entry.keyword = record.keyword;
    entry.intro = record.intro;
    entry.author = record.author;
    entry.authorIntro = record.authorIntro;
    entry.press = record.press;
    entry.path = record.path;
    entry.time = record.time;
    // Uses another pair of texts than AppendFinished does, so a change of wording has to cover
    // both pairs.
    const std::wstring share = Text(Number(entry.share ? TextId::Yes2 : TextId::No2));
    return AppendEntry(std::move(entry), share);
}

int CUpMsgList::AppendEntry(UploadRecord entry, const std::wstring& shareText) {
    auto record = std::make_unique<FinishedRow>();
    record->entry = std::move(entry);
    // Refers into the heap record, so moving the pointer into the list does not disturb it. The
    // cells are copies, and filling the row no longer depends on the record.
    const UploadRecord& e = record->entry;
    const std::wstring cells[kColumnCount] = {e.name,    e.size,  e.category, shareText,
                                              e.keyword, e.intro, e.author,   e.authorIntro,
                                              e.press,   e.path,  e.time};
    const int row = InsertRecord(RowCount(), e.name, kDoneImage, std::move(record));
    if (row < 0) {
        return -1;
    }
    // Starts at 1 because InsertRecord has already received the name for column 0.
    for (int column = 1; column < kColumnCount; ++column) {
        SetCell(row, column, cells[column]);
    }
    return row;
}

// Null for a row without a record or with a record of another type. The pointer belongs to the row
// and is invalid once the row is deleted.
const UploadRecord* CUpMsgList::Entry(int row) const {
    const auto* record = dynamic_cast<const FinishedRow*>(Record(row));
    return record != nullptr ? &record->entry : nullptr;
}

// Returns copies in row order, so the result stays usable when rows are deleted afterwards. Rows
// without a finished entry are skipped.
std::vector<UploadRecord> CUpMsgList::Records() const {
    std::vector<UploadRecord> records;
    for (int row = 0; row < RowCount(); ++row) {
        if (const UploadRecord* entry = Entry(row)) {
            UploadRecord copy;
            copy.name = entry->name;
            copy.size = entry->size;
            copy.category = entry->category;
            copy.share = entry->share;
            copy.keyword = entry->keyword;
            copy.intro = entry->intro;
            copy.author = entry->author;
            copy.authorIntro = entry->authorIntro;
            copy.press = entry->press;
            copy.path = entry->path;
            copy.time = entry->time;
            records.push_back(std::move(copy));
        }
    }
    return records;
}

void CUpMsgList::DeleteRowAndEntry(int row) {
    const UploadRecord* entry = Entry(row);
    if (entry != nullptr && services_.document != nullptr) {
        // Must precede DeleteRow: entry points into the row's record, which goes with the row.
        // Without a document only the row is removed. Reporting the change is left to the callers.
        services_.document->RemoveUpload(entry->time);
    }
    DeleteRow(row);
}

bool CUpMsgList::DeleteSelected() {
    const int row = SelectedRow();
    if (row < 0) {
        return false;
    }
    DeleteRowAndEntry(row);
    Changed();
    return true;
}

void CUpMsgList::ClearAll() {
    if (RowCount() == 0) {
        return;
    }
    // The rows move up after each deletion, so row 0 is always the next one. The change is
    // reported once at the end, and not at all for a list that was already empty.
    while (RowCount() > 0) {
        DeleteRowAndEntry(0);
    }
    Changed();
}

bool CUpMsgList::HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == NM_RCLICK) {
        if (RightClickedRow(lparam) >= 0) {
            // The notification carries the point in the list's client coordinates, while the menu
            // needs screen coordinates, so the cursor's position is read instead.
            POINT screen{};
            ::GetCursorPos(&screen);
            RunMenu(kFinishedMenu,
                    {{0, upload_cmd::DeleteFinished}, {1, upload_cmd::ClearFinished}}, screen);
        }
        // A right click counts as handled even when it hit no row, so the base class does not see
        // it.
        result = 0;
        return true;
    }
    return CIListCtrl::HandleReflected(message, wparam, lparam, result);
}

void CUpMsgList::DrawCells(HDC dc) {
    ForEachCell(dc, [&](int row, int column, const RECT& cell) {
        CellAttributes(dc, row, column, HotRow());
        // The name starts 22 pixels in, leaving space for the row's image from the 18-pixel strip.
        // Sizes are aligned to the right, which makes the x given for them irrelevant.
        DrawCellText(dc, cell, column == kName ? cell.left + 22 : cell.left + 3,
                     CellText(row, column), column == kSize);
        if (column == kName) {
            DrawRowImage(dc, row, RowRect(row));
        }
    });
}
