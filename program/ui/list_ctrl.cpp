/*
 * Paints a report-style list view by itself and ties a record to each row inserted through it. The
 * record's address is the row's item data and also its key in records_, which owns it. Insertion
 * puts the record into the map before the row exists; removal happens in HandleMessage, after the
 * list view has dropped the row, and hands the record to DeleteRowData. Painting computes row
 * positions from the header height, the top row and rowHeight_, then lays down backgrounds, the
 * hot row, cells and grid in one buffer. The hot row is the highlighted one, set by a click or
 * SetHotRow. The progress bar functions at the end stand alone and need no list.
 */
#include "ui/list_ctrl.h"

#include <windowsx.h>

#include <algorithm>

#include "ui/header_ctrl.h"

CIListCtrl::CIListCtrl() : font_(ui::MakeFont(L"宋体", 12)) {}

CIListCtrl::~CIListCtrl() {
    if (Hwnd() != nullptr) {
        // The row-height list is about to go: the list view must not keep it.
        Send(LVM_SETIMAGELIST, LVSIL_SMALL, 0);
        // A window from CreateList belongs to this object; an attached one is left alive. Destroy
        // has to run while records_ still exists, because WM_NCDESTROY releases the records
        // through it.
        if (created_) {
            Destroy();  // frees the rows' records on the way
        }
    }
    // An attached list that is still alive keeps its rows, so their records are freed here,
    // without the DeleteRowData step.
    records_.clear();
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    if (heightList_ != nullptr) {
        ImageList_Destroy(heightList_);
    }
    ::DeleteObject(font_);
}

bool CIListCtrl::CreateList(HWND parent, UINT id, int x, int y, int width, int height,
                            DWORD style) {
    if (!CreateControl(WC_LISTVIEWW, parent, L"", WS_CHILD | LVS_SHAREIMAGELISTS | style, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    // Marks the window as this object's to destroy; AttachList does not set it.
    created_ = true;
    SetupAttached();
    return true;
}

bool CIListCtrl::AttachList(HWND list) {
    if (!Subclass(list)) {
        return false;
    }
    SetupAttached();
    return true;
}

void CIListCtrl::SetupAttached() {
    // The list view must leave the image lists to this object.
    const LONG_PTR style = ::GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    if ((style & LVS_SHAREIMAGELISTS) == 0) {
        ::SetWindowLongPtrW(Hwnd(), GWL_STYLE, style | LVS_SHAREIMAGELISTS);
    }
    AttachPos(Hwnd(), 0);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // The first value is the mask of bits to change, so other extended styles of an attached list
    // stay as they are.
    Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SetRowHeight(rowHeight_);
}

int CIListCtrl::InsertColumn(int index, const std::wstring& text, int width, int format) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = format;
    column.cx = width;
    std::wstring copy = text;
    column.pszText = copy.data();
    const int result =
        static_cast<int>(Send(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
    // DrawCells and DrawGrid go by columns_, so a column added with a plain LVM_INSERTCOLUMNW is
    // not counted and not drawn.
    if (result >= 0) {
        ++columns_;
    }
    return result;
}

int CIListCtrl::InsertRow(int index, const std::wstring& text, int image) {
    return InsertRecord(index, text, image, nullptr);
}

// Without a record from the caller, NewRowData supplies one, and a plain RowRecord stands in if
// that gives null, so the key is a real address. The returned row is the list view's answer and
// can differ from index, for example when index lies past the end.
int CIListCtrl::InsertRecord(int index, const std::wstring& text, int image,
                             std::unique_ptr<RowRecord> record) {
    if (!record) {
        record = NewRowData(index);
        if (!record) {
            record = std::make_unique<RowRecord>();
        }
    }
    // The address is taken before the move, which leaves record empty.
    const LPARAM key = reinterpret_cast<LPARAM>(record.get());
    // Owned before the row exists: the parent may look at it while the row is inserted.
    records_.emplace(key, std::move(record));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = index;
    std::wstring copy = text;
    item.pszText = copy.data();
    item.iImage = image;
    item.lParam = key;
    const int row = static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // No row was made, so erasing the entry frees the record again.
    if (row < 0) {
        records_.erase(key);
    }
    return row;
}

namespace {

// The item data of a row; false when there is no such row.
bool ItemData(const CIListCtrl& list, int row, LPARAM& data) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // Row -1, which hotRow_ holds when no row is hot, is turned away without asking the list.
    if (row < 0 || !list.Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        return false;
    }
    data = item.lParam;
    return true;
}

}  // namespace

CIListCtrl::RowRecord* CIListCtrl::Record(int row) const {
    LPARAM data = 0;
    if (!ItemData(*this, row, data)) {
        return nullptr;
    }
    // The item data is looked up rather than cast: a row inserted by a plain message may carry
    // data that is no record, and then the answer is null.
    const auto found = records_.find(data);
    return found != records_.end() ? found->second.get() : nullptr;
}

// Swaps a row's record in an order that keeps the row's key valid: the new record is owned first,
// the row is pointed at it, and the old one is released last. On failure the row keeps its old
// record and the new one is freed, as the caller has already given it up.
bool CIListCtrl::SetRecord(int row, std::unique_ptr<RowRecord> record) {
    LPARAM old = 0;
    if (!record || !ItemData(*this, row, old)) {
        return false;
    }
    const LPARAM key = reinterpret_cast<LPARAM>(record.get());
    records_.emplace(key, std::move(record));
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = key;
    if (!Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        records_.erase(key);
        return false;
    }
    if (auto previous = TakeRecord(old)) {
        DeleteRowData(std::move(previous));
    }
    return true;
}

// Takes the record out of the map before it reaches DeleteRowData, so a lookup made during that
// step no longer finds it. Data without an entry gives null.
std::unique_ptr<CIListCtrl::RowRecord> CIListCtrl::TakeRecord(LPARAM data) {
    const auto found = records_.find(data);
    if (found == records_.end()) {
        return nullptr;
    }
    std::unique_ptr<RowRecord> record = std::move(found->second);
    records_.erase(found);
    return record;
}

void CIListCtrl::ReleaseAllRecords() {
    // Taken out first: a step may look at the list while the records go.
    auto records = std::move(records_);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    records_.clear();
    for (auto& entry : records) {
        DeleteRowData(std::move(entry.second));
    }
}

bool CIListCtrl::SetCell(int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    std::wstring copy = text;
    item.pszText = copy.data();
    return Send(LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

std::wstring CIListCtrl::Cell(int row, int column) const {
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    // Holds up to 1023 characters and the terminator; longer text is cut. The buffer starts
    // zeroed, so a row that does not exist gives an empty string.
    item.cchTextMax = 1024;
    Send(LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// The records go in HandleMessage, so that a plain LVM_DELETEITEM or LVM_DELETEALLITEMS frees
// them too.
bool CIListCtrl::DeleteRow(int row) {
    return Send(LVM_DELETEITEM, row) != FALSE;
}

void CIListCtrl::DeleteAll() {
    Send(LVM_DELETEALLITEMS);
}

std::unique_ptr<CIListCtrl::RowRecord> CIListCtrl::NewRowData(int) {
    return std::make_unique<RowRecord>();
}

// The empty body still frees the record, which is owned by the parameter and dies with it.
void CIListCtrl::DeleteRowData(std::unique_ptr<RowRecord>) {}

void CIListCtrl::InvalidateRow(int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    RECT rect = RowRect(row);
    ::InvalidateRect(Hwnd(), &rect, FALSE);
}

// Repaints just the two rows concerned: going from 3 to 5 redraws rows 3 and 5. A row of -1 clears
// the highlight, since InvalidateRow ignores rows out of range.
void CIListCtrl::SetHotRow(int row) {
    const int old = hotRow_;
    hotRow_ = row;
    InvalidateRow(old);
    InvalidateRow(row);
}

void CIListCtrl::SetSelectionColour(COLORREF colour) {
    selection_ = colour;
    InvalidateRow(hotRow_);
}

void CIListCtrl::SetBackgroundColour(COLORREF colour) {
    background_ = colour;
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CIListCtrl::SetGridColour(COLORREF colour) {
    grid_.Reset(::CreatePen(PS_SOLID, 1, colour));
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

bool CIListCtrl::SetImageStrip(UINT bitmapId, int cellWidth, int cellHeight) {
    return SetImageStrip(ui::LoadSkinBitmap(bitmapId), cellWidth, cellHeight);
}

bool CIListCtrl::SetImageStrip(HBITMAP strip, int cellWidth, int cellHeight) {
    // The strip is taken over even when no list can be made; the old images and cell size then
    // stay as they were.
    tomelo::UniqueBitmap owned(strip);
    HIMAGELIST list = ui::MaskedImageList(strip, cellWidth, cellHeight, palette::kMagentaKey);
    if (list == nullptr) {
        return false;
    }
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    images_ = list;
    imageWidth_ = cellWidth;
    imageHeight_ = cellHeight;
    return true;
}

// The height must be above zero: WM_LBUTTONDOWN divides by it and DrawGrid steps by it. RowRect
// relies on it matching the height the list view uses.
void CIListCtrl::SetRowHeight(int height) {
    rowHeight_ = height;
    // The platform list takes its row height from its small image list.
    HIMAGELIST list = ImageList_Create(1, height, ILC_COLOR24, 1, 1);
    // The new list is set before the old one is destroyed, so the list view does not refer to a
    // dead image list in between.
    Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
    if (heightList_ != nullptr) {
        ImageList_Destroy(heightList_);
    }
    heightList_ = list;
}

// Measures by inserting an empty row at the end and deleting it again, so NewRowData and
// DeleteRowData both run and the parent hears of the insertion and the deletion. The hot row is
// not moved, as the probe comes after it.
int CIListCtrl::ProbeRowHeight() {
    const int row = InsertRow(RowCount(), L"");
    RECT rect{};
    // LVM_GETITEMRECT reads the wanted part from left before it fills the rectangle.
    rect.left = LVIR_BOUNDS;
    Send(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
    DeleteRow(row);
    return rect.bottom - rect.top;
}

bool CIListCtrl::UseHeader(CIHeaderCtrl& header) {
    HWND handle = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
    return handle != nullptr && header.AttachHeader(handle);
}

void CIListCtrl::ScrollToMiddle(int row) {
    const int perPage = static_cast<int>(Send(LVM_GETCOUNTPERPAGE));
    // Goes to the top first, overshooting because the list view stops there, so that the next
    // distance counts from row 0. For row 50 with 20 rows a page and 20-pixel rows the second step
    // is (50 - 10) * 20 = 800 pixels; for row 3 it is negative and the list stays at the top.
    Send(LVM_SCROLL, 0, -RowCount() * rowHeight_);
    Send(LVM_SCROLL, 0, (row - perPage / 2) * rowHeight_);
}

int CIListCtrl::ColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, column));
}

int CIListCtrl::ColumnLeft(int column) const {
    const int scroll = static_cast<int>(::GetScrollPos(Hwnd(), SB_HORZ));
    // With a scroll of 30 and widths 100 and 80, column 2 starts at -30 + 180 = 150. Columns count
    // in index order.
    int left = -scroll;
    for (int c = 0; c < column; ++c) {
        left += ColumnWidth(c);
    }
    return left;
}

void CIListCtrl::FillStripedRows(HDC dc, COLORREF even, COLORREF odd) {
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    for (int row = first; row < last; ++row) {
        ui::FillSolid(dc, RowRect(row), row % 2 == 0 ? even : odd);
    }
}

int CIListCtrl::FirstVisibleRow() const {
    return static_cast<int>(Send(LVM_GETTOPINDEX));
}

int CIListCtrl::VisibleRowCount() const {
    // The page count covers whole rows; one more takes in a row cut off at the bottom. Callers cap
    // the result with RowCount.
    return static_cast<int>(Send(LVM_GETCOUNTPERPAGE)) + 1;
}

// The header lies at the top of the client area, so its height is also the y where rows begin;
// without a visible header that is 0.
int CIListCtrl::HeaderBottom() const {
    HWND header = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
    if (header == nullptr || !::IsWindowVisible(header) ||
        (::GetWindowLongW(Hwnd(), GWL_STYLE) & LVS_NOCOLUMNHEADER)) {
        return 0;
    }
    RECT rect{};
    ::GetWindowRect(header, &rect);
    return rect.bottom - rect.top;
}

RECT CIListCtrl::RowRect(int row) const {
    const SIZE client = ui::ClientSize(Hwnd());
    // With a 24-pixel header, row 10 at the top and 20-pixel rows, row 12 spans 64 to 84. The
    // width is the client's, whatever the sideways scroll.
    const int top = HeaderBottom() + (row - FirstVisibleRow()) * rowHeight_;
    return RECT{0, top, client.cx, top + rowHeight_};
}

std::wstring CIListCtrl::CellText(int row, int column) {
    int width = ColumnWidth(column);
    if (column == 0 && images_ != nullptr) {
        width -= 17;
    }
    return FitNarrowText(Cell(row, column), width);
}

int CIListCtrl::TextOffset(int x, int column) {
    return column == 0 && images_ != nullptr ? x + 18 : x;
}

void CIListCtrl::DrawRowImage(HDC dc, int row, const RECT& rowRect) {
    // The image is not clipped to its column, so a first column narrower than 16 pixels gets none.
    if (images_ == nullptr || ColumnWidth(0) < 16) {
        return;
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (item.iImage >= 0) {
        // Centred in the row: a 16-pixel image in a 20-pixel row that starts at 64 is drawn at 66.
        const int y = rowRect.top + (rowRect.bottom - rowRect.top - imageHeight_) / 2;
        ImageList_Draw(images_, item.iImage, dc, ColumnLeft(0) + 1, y, ILD_TRANSPARENT);
    }
}

void CIListCtrl::CellAttributes(HDC dc, int row, int, int hotRow) {
    ::SetTextColor(dc, row == hotRow ? palette::kWhite : palette::kBlack);
    ::SetBkMode(dc, TRANSPARENT);
}

void CIListCtrl::DrawCells(HDC dc) {
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    tomelo::SelectedObject font(dc, font_);
    for (int column = 0; column < columns_; ++column) {
        currentColumn_ = column;
        const int left = ColumnLeft(column);
        const int width = ColumnWidth(column);
        for (int row = first; row < last; ++row) {
            const RECT rowRect = RowRect(row);
            // The right edge stops short of the column's last pixel, where DrawGrid puts its line:
            // a column at 100 that is 80 wide clips at 179, and the line is drawn at x 179.
            const RECT clip{left, rowRect.top, left + width - 1, rowRect.bottom};
            CellAttributes(dc, row, column, hotRow_);
            const int middle = (rowRect.top + rowRect.bottom) / 2;
            const int x = column == 0 && images_ != nullptr ? left + 20 : left + 3;
            const std::wstring text = CellText(row, column);
            ::ExtTextOutW(dc, x, middle - 6, ETO_CLIPPED, &clip, text.c_str(),
                          static_cast<UINT>(text.size()), nullptr);
            if (column == 0) {
                DrawRowImage(dc, row, rowRect);
            }
        }
    }
}

void CIListCtrl::DrawGrid(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    const int header = HeaderBottom();
    tomelo::SelectedObject pen(dc, grid_.Get());
    for (int column = 0; column < columns_; ++column) {
        const int x = ColumnLeft(column) + ColumnWidth(column) - 1;
        ::MoveToEx(dc, x, header, nullptr);
        ::LineTo(dc, x, client.cy);
    }
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    // The lines go on below the last row down to the client's bottom: with a 24-pixel header and
    // two 20-pixel rows they lie at 24 and 44, then 64, 84 and so on. An empty list starts them at
    // the header.
    int y = header;
    for (int row = first; row < last; ++row) {
        y = RowRect(row).top;
        ::MoveToEx(dc, 0, y, nullptr);
        ::LineTo(dc, client.cx, y);
        y += rowHeight_;
    }
    for (; y < client.cy; y += rowHeight_) {
        ::MoveToEx(dc, 0, y, nullptr);
        ::LineTo(dc, client.cx, y);
    }
}

void CIListCtrl::DrawRowBackgrounds(HDC dc) {
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    for (int row = first; row < last; ++row) {
        ui::FillSolid(dc, RowRect(row),
                      row % 2 == 0 ? palette::kLightListEvenRow : palette::kLightListOddRow);
    }
}

void CIListCtrl::FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    RECT fill = rect;
    // Beside images the fill starts 19 pixels in, so the image keeps the striped background.
    if (images_ != nullptr) {
        fill.left += 19;
    }
    ui::FillSolid(dc, fill, colour);
}

void CIListCtrl::PaintList(HDC dc) {
    if ((::GetWindowLongW(Hwnd(), GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT) {
        return;
    }
    const SIZE client = ui::ClientSize(Hwnd());
    ui::PaintOffscreen(
        dc, client.cx, client.cy,
        [&](HDC buffer) {
            // The order matters: the hot row covers its stripe, the cells go over both, and the
            // grid comes last so that nothing hides its lines. With no hot row, FillHotRow
            // discards the rectangle computed for -1.
            ui::FillSolid(buffer, 0, 0, client.cx, client.cy, background_);
            DrawRowBackgrounds(buffer);
            FillHotRow(buffer, RowRect(hotRow_), selection_, hotRow_);
            DrawCells(buffer);
            DrawGrid(buffer);
        },
        HeaderBottom());
}

void CIListCtrl::Paint(HDC dc) {
    PaintList(dc);
}

bool CIListCtrl::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        // The list view asks its parent before drawing; this answer stops its own drawing, since
        // PaintList does the work.
        if (header->code == NM_CUSTOMDRAW) {
            result = CDRF_SKIPDEFAULT;
            return true;
        }
    }
    return false;
}

LRESULT CIListCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            tomelo::PaintDc dc(Hwnd());
            PaintList(dc.Get());
            return 0;
        }
        case WM_PRINTCLIENT:
            PaintList(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN: {
            const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            // With a 24-pixel header, 20-pixel rows and row 10 at the top, a click at y 70 gives
            // 10 + 46 / 20 = 12. A click below the last row leaves the hot row alone, and the list
            // view still gets the message.
            if (point.y >= HeaderBottom()) {
                const int row = FirstVisibleRow() + (point.y - HeaderBottom()) / rowHeight_;
                if (row < RowCount()) {
                    SetHotRow(row);
                }
            }
            break;
        }
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            InvalidateRow(FirstVisibleRow() + VisibleRowCount());
            break;
        case WM_NOTIFY: {
            // The header's own notifications; tracking is allowed.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            return result;
        }
        case LVM_DELETEITEM: {
            const int row = static_cast<int>(wparam);
            LPARAM data = 0;
            // Read before the deletion, after which the index names the next row. The record is
            // freed afterwards, so the parent can still reach it while the list view reports the
            // deletion.
            const bool known = ItemData(*this, row, data);
            const LRESULT result = DefaultProc(message, wparam, lparam);
            if (result != FALSE && known) {
                if (hotRow_ == row) {
                    hotRow_ = -1;
                } else if (hotRow_ > row) {
                    // With row 5 hot, deleting row 3 makes it row 4.
                    --hotRow_;  // the hot row keeps its book
                }
                if (auto record = TakeRecord(data)) {
                    DeleteRowData(std::move(record));
                }
            }
            return result;
        }
        case LVM_DELETEALLITEMS: {
            const LRESULT result = DefaultProc(message, wparam, lparam);
            if (result != FALSE) {
                hotRow_ = -1;
                ReleaseAllRecords();
            }
            return result;
        }
        case WM_NCDESTROY: {
            // After the list view has deleted its items (and told its parent about them).
            const LRESULT result = DefaultProc(message, wparam, lparam);
            // Covers rows still present when the window goes; the destructor of a created list
            // counts on this.
            hotRow_ = -1;
            ReleaseAllRecords();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

namespace ui {

// Multiplies before dividing, in 64 bits, so small shares are not lost: 30 of 120 over 200 pixels
// gives 50. A done value outside 0 to total is clamped, and rounding down keeps the bar short of
// full until done reaches total.
int BarFilledWidth(int64_t done, int64_t total, int width) {
    if (total <= 0 || width <= 0) {
        return 0;
    }
    const int64_t clamped = std::clamp<int64_t>(done, 0, total);
    return static_cast<int>(clamped * width / total);
}

void DrawListProgressBar(HDC dc, const RECT& cell, HBITMAP bar, int64_t done, int64_t total) {
    // Four pixels go on the left and three on the right for margins and the two frames: a cell 100
    // wide leaves 93, from offset 4 to 96.
    const int inner = cell.right - cell.left - 7;
    if (inner <= 0) {
        return;
    }
    FrameSolid(dc, cell.left + 2, cell.top + 4, cell.right - 1 - (cell.left + 2),
               cell.bottom - 3 - (cell.top + 4), palette::kDarkListBarFrame);
    FrameSolid(dc, cell.left + 3, cell.top + 5, cell.right - 2 - (cell.left + 3),
               cell.bottom - 4 - (cell.top + 5), palette::kBlack);
    if (bar == nullptr || total <= 0) {
        return;  // nothing to measure against
    }
    const int filled = BarFilledWidth(done, total, inner);
    const SIZE size = BitmapSize(bar);
    const int x = cell.left + 4;
    const int y = cell.top + 6;
    if (filled > 0) {
        // The bitmap's first pixel column is stretched over the done part and its last one over
        // the rest. The height is the bitmap's own, so it has to suit the cell.
        StretchBitmap(dc, x, y, filled, size.cy, bar, 0, 0, 1, size.cy);
    }
    if (inner - filled > 0) {
        StretchBitmap(dc, x + filled, y, inner - filled, size.cy, bar, size.cx - 1, 0, 1, size.cy);
    }
}

}  // namespace ui
