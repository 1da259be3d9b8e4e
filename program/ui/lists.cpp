/*
 * Paints the list view, header, list box and tree view windows itself, while the platform's own
 * window procedures go on keeping the items, selection and scrolling. A paint message leads to a
 * buffer off screen, which a fixed chain of drawing steps fills from back to front before it is
 * copied to the window. The steps ask the window for its items at that moment, so no second copy
 * of the texts has to be kept in step. The two list classes also own one record per inserted row,
 * whose address is the item data; the record must outlive the item that points to it. The window
 * has to be created or attached first, because nearly everything here works by sending it
 * messages.
 */
#include "ui/lists.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::wstring Ellipsis(std::wstring head) {
    return head + L"...";
}

// Cuts a strip of pictures into cells; pixels of the transparent colour become the mask. The image
// list copies the pixels, so the strip stays the caller's and may be deleted right afterwards.
// Null for a missing strip or an empty cell size, which the callers take as "keep the old images".
HIMAGELIST MaskedImageList(HBITMAP strip, int cellWidth, int cellHeight, COLORREF transparent) {
    if (strip == nullptr || cellWidth <= 0 || cellHeight <= 0) {
        return nullptr;
    }
    const SIZE size = ui::BitmapSize(strip);
    // The strip's width gives the first capacity: 90 pixels with 18 pixel cells make 5. The lower
    // bound of 1 covers a strip narrower than one cell.
    HIMAGELIST list = ImageList_Create(cellWidth, cellHeight, ILC_COLOR32 | ILC_MASK,
                                       std::max(1L, size.cx / cellWidth), 4);
    if (list != nullptr) {
        ImageList_AddMasked(list, strip, transparent);
    }
    return list;
}

}  // namespace

// Reckons 6 pixels for each unit that NarrowLength counts, plus 5 of margin. At width 100, 15
// units need 95 and stay whole; 16 need 101, so the text is cut to (100 - 20) / 6 = 13 units and
// the dots.
std::wstring FitNarrowText(const std::wstring& text, int width) {
    const int n = ui::NarrowLength(text);
    if (6 * n + 5 < width) {
        return text;
    }
    return Ellipsis(ui::NarrowPrefix(text, (width - 20) / 6));
}

// Same sum as FitNarrowText, but over wchar_t units, whatever the width of the character. At width
// 80, 12 units (77) stay whole and 13 (83) are cut to 10 and the dots.
std::wstring FitHeaderText(const std::wstring& text, int width) {
    const int n = static_cast<int>(text.size());
    if (6 * n + 5 < width) {
        return text;
    }
    // Below width 20 the sum can go negative, and a negative count cast to size_t would keep the
    // whole text; clamped to 0, only the dots remain.
    const int keep = std::max(0, (width - 20) / 6);
    return Ellipsis(text.substr(0, static_cast<size_t>(keep)));
}

// Holds back 20 pixels instead of 5 and cuts two units shorter than the header version. At width
// 200, 29 units (194) stay whole, while 30 (200, not below the width) are cut to 180 / 6 - 2 = 28
// and the dots.
std::wstring FitListBoxText(const std::wstring& text, int width) {
    const int n = static_cast<int>(text.size());
    if (6 * n + 20 < width) {
        return text;
    }
    const int keep = std::max(0, (width - 20) / 6 - 2);
    return Ellipsis(text.substr(0, static_cast<size_t>(keep)));
}

// ---- CIListCtrl ----

CIListCtrl::CIListCtrl() : font_(ui::MakeFont(L"宋体", 12)) {}

// The derived part of the object is already gone here, so a DeleteRowData reached through Destroy
// is this class's own and not an override.
CIListCtrl::~CIListCtrl() {
    if (Hwnd() != nullptr) {
        // The row-height list is about to go: the list view must not keep it.
        Send(LVM_SETIMAGELIST, LVSIL_SMALL, 0);
        // A window that was merely attached belongs to someone else and is left standing.
        if (created_) {
            Destroy();  // frees the rows' records on the way
        }
    }
    // An attached list has had no WM_NCDESTROY yet, so its records are still here. They are freed
    // directly, without the DeleteRowData step.
    records_.clear();
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    if (heightList_ != nullptr) {
        ImageList_Destroy(heightList_);
    }
    ::DeleteObject(font_);
}

// The style carries LVS_SHAREIMAGELISTS from the start, so the list view does not destroy the
// row-height list that this object owns. Width and height are turned into the right and bottom
// edges of the rectangle.
bool CIListCtrl::CreateList(HWND parent, UINT id, int x, int y, int width, int height,
                            DWORD style) {
    if (!CreateControl(WC_LISTVIEWW, parent, L"", WS_CHILD | LVS_SHAREIMAGELISTS | style, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    // Set only after success: it is what tells the destructor to destroy the window.
    created_ = true;
    SetupAttached();
    return true;
}

// created_ stays false, so the window outlives this object. Columns that the list already has are
// not counted in columns_, and the drawing steps go by that count.
bool CIListCtrl::AttachList(HWND list) {
    if (!Subclass(list)) {
        return false;
    }
    SetupAttached();
    return true;
}

// Shared by both ways of getting a window. The sharing style must be in place before SetRowHeight
// hands over an image list, or the list view would count that list as its own to destroy.
void CIListCtrl::SetupAttached() {
    // The list view must leave the image lists to this object.
    const LONG_PTR style = ::GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    if ((style & LVS_SHAREIMAGELISTS) == 0) {
        ::SetWindowLongPtrW(Hwnd(), GWL_STYLE, style | LVS_SHAREIMAGELISTS);
    }
    AttachPos(Hwnd(), 0);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // The first value is the mask and the second the new bits, so the other extended styles stay
    // as they were.
    Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SetRowHeight(rowHeight_);
}

int CIListCtrl::InsertColumn(int index, const std::wstring& text, int width, int format) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = format;
    column.cx = width;
    // The structure wants a writable pointer, so the text is copied; the copy has to live until
    // the message returns. The other insert and set calls do the same.
    std::wstring copy = text;
    column.pszText = copy.data();
    const int result =
        static_cast<int>(Send(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
    // Painting loops over this count and not over the header's, so a column inserted by a plain
    // message would not be drawn.
    if (result >= 0) {
        ++columns_;
    }
    return result;
}

int CIListCtrl::InsertRow(int index, const std::wstring& text, int image) {
    return InsertRecord(index, text, image, nullptr);
}

// The address of the record serves both as the map key and as the row's item data. It stays the
// same when the unique_ptr moves into the map, since only the pointer moves. Use the returned row
// and not the index passed in: a sorting list view may put the row elsewhere.
int CIListCtrl::InsertRecord(int index, const std::wstring& text, int image,
                             std::unique_ptr<RowRecord> record) {
    if (!record) {
        // The step gets the requested index, before the row exists.
        record = NewRowData(index);
        if (!record) {
            // An override may return null; the row still needs an address of its own as its key.
            record = std::make_unique<RowRecord>();
        }
    }
    // Must be read before the move below, which leaves record empty.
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
    // No row refers to the record, so it is freed here without the DeleteRowData step.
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
    // A negative row is turned away before the list view is asked.
    if (row < 0 || !list.Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        return false;
    }
    data = item.lParam;
    return true;
}

}  // namespace

// Looks the item data up among the owned records instead of casting it. A row inserted by a plain
// message may carry any number there, and that gives null instead of a stray pointer. The result
// is valid until the row is deleted or gets another record.
CIListCtrl::RowRecord* CIListCtrl::Record(int row) const {
    LPARAM data = 0;
    if (!ItemData(*this, row, data)) {
        return nullptr;
    }
    const auto found = records_.find(data);
    return found != records_.end() ? found->second.get() : nullptr;
}

// Swaps in the order own the new, point the row at it, release the old, so the row's data refers
// to a living record at each step. A null record or a missing row changes nothing.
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
        // The row still points at its old record, so just the new one is dropped.
        records_.erase(key);
        return false;
    }
    // Null when the row's former data was not one of the owned records; then there is nothing to
    // release.
    if (auto previous = TakeRecord(old)) {
        DeleteRowData(std::move(previous));
    }
    return true;
}

// The entry leaves the map before the caller runs DeleteRowData, so a lookup made during that step
// no longer finds the record.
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
    // A moved-from map is valid but its contents are unspecified; this makes sure it is empty.
    records_.clear();
    // The map is unordered, so an override of DeleteRowData must not count on getting the records
    // in row order.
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

// Gives at most 1023 characters. The buffer starts zeroed, so a cell for which nothing is written
// comes back as an empty string.
std::wstring CIListCtrl::Cell(int row, int column) const {
    wchar_t buffer[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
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

void CIListCtrl::DeleteRowData(std::unique_ptr<RowRecord>) {}

// Callers may pass -1 for "no hot row" or a row that has since gone; both end here without effect.
void CIListCtrl::InvalidateRow(int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    RECT rect = RowRect(row);
    ::InvalidateRect(Hwnd(), &rect, FALSE);
}

// The hot row is kept apart from the list view's own selection, and it is the one painted in the
// selection colour. The old and the new row both need repainting. The number is stored unchecked;
// FillHotRow ignores one out of range, and -1 clears it.
void CIListCtrl::SetHotRow(int row) {
    const int old = hotRow_;
    hotRow_ = row;
    InvalidateRow(old);
    InvalidateRow(row);
}

void CIListCtrl::SetSelectionColour(COLORREF colour) {
    selection_ = colour;
    // Only the hot row is filled with this colour, so nothing else needs repainting.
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

// The bitmap is deleted on each way out, failure included; on failure the former images stay in
// use. The new list is not handed to the list view, whose small image list slot is taken by the
// row-height list. DrawRowImage draws from it instead.
bool CIListCtrl::SetImageStrip(HBITMAP strip, int cellWidth, int cellHeight) {
    tomelo::UniqueBitmap owned(strip);
    HIMAGELIST list = MaskedImageList(strip, cellWidth, cellHeight, ui::kMagenta);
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

// The height must be above zero: DrawGrid steps by it and the mouse handler divides by it. RowRect
// uses the same number, so it has to match the height that the list view gives its rows, or
// painting and scrolling drift apart.
void CIListCtrl::SetRowHeight(int height) {
    rowHeight_ = height;
    // The platform list takes its row height from its small image list.
    HIMAGELIST list = ImageList_Create(1, height, ILC_COLOR24, 1, 1);
    // The new list goes in before the old one is destroyed, so the list view does not hold a freed
    // handle in between.
    Send(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
    if (heightList_ != nullptr) {
        ImageList_Destroy(heightList_);
    }
    heightList_ = list;
}

// Measures the height the list view really uses: adds an empty row at the end, asks for its bounds
// and deletes it again. NewRowData and DeleteRowData both run for that row. The stored row height
// is not changed.
int CIListCtrl::ProbeRowHeight() {
    const int row = InsertRow(RowCount(), L"");
    RECT rect{};
    // This message takes the wanted part of the item in the left field of the rectangle it then
    // fills.
    rect.left = LVIR_BOUNDS;
    Send(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
    DeleteRow(row);
    return rect.bottom - rect.top;
}

bool CIListCtrl::UseHeader(CIHeaderCtrl& header) {
    HWND handle = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
    return handle != nullptr && header.AttachHeader(handle);
}

// LVM_SCROLL moves by a distance and not to a place, so the list first goes up by its whole height
// to reach the top and then down to the goal. With row 50, 20 rows a page and height 19 the second
// move is (50 - 10) * 19 = 760 pixels, which puts row 40 at the top. A row in the first half page
// gives a negative distance, and the list stays at the top.
void CIListCtrl::ScrollToMiddle(int row) {
    const int perPage = static_cast<int>(Send(LVM_GETCOUNTPERPAGE));
    Send(LVM_SCROLL, 0, -RowCount() * rowHeight_);
    Send(LVM_SCROLL, 0, (row - perPage / 2) * rowHeight_);
}

int CIListCtrl::ColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, column));
}

// Adds up the widths of the columns before this one, in index order, and subtracts the horizontal
// scroll. With widths 100 and 60 and a scroll of 30, column 2 starts at 130; a column scrolled out
// to the left gets a negative value.
int CIListCtrl::ColumnLeft(int column) const {
    const int scroll = static_cast<int>(::GetScrollPos(Hwnd(), SB_HORZ));
    int left = -scroll;
    for (int c = 0; c < column; ++c) {
        left += ColumnWidth(c);
    }
    return left;
}

int CIListCtrl::FirstVisibleRow() const {
    return static_cast<int>(Send(LVM_GETTOPINDEX));
}

// The page count covers whole rows only; the extra one is the row cut off by the bottom edge. The
// result can run past the last row, so the callers cap it with RowCount.
int CIListCtrl::VisibleRowCount() const {
    return static_cast<int>(Send(LVM_GETCOUNTPERPAGE)) + 1;
}

// The header sits at the top of the client area, so its height is also where the rows start.
// Without a visible header that is 0.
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

// In client coordinates and over the full client width, not just the columns. With a header of 20,
// first visible row 10 and height 19, row 12 runs from 20 + 2 * 19 = 58 to 77. The row is not
// checked: one above the first visible row gets a place higher than the header's bottom.
RECT CIListCtrl::RowRect(int row) const {
    const SIZE client = ui::ClientSize(Hwnd());
    const int top = HeaderBottom() + (row - FirstVisibleRow()) * rowHeight_;
    return RECT{0, top, client.cx, top + rowHeight_};
}

std::wstring CIListCtrl::CellText(int row, int column) {
    int width = ColumnWidth(column);
    if (column == 0 && images_ != nullptr) {
        // Room taken by the row's picture: a first column of 120 pixels leaves 103 for the text.
        width -= 17;
    }
    return FitNarrowText(Cell(row, column), width);
}

int CIListCtrl::TextOffset(int x, int column) {
    return column == 0 && images_ != nullptr ? x + 18 : x;
}

void CIListCtrl::DrawRowImage(HDC dc, int row, const RECT& rowRect) {
    // A first column squeezed below 16 pixels gets no picture, as the picture is not clipped and
    // would spill into the next column.
    if (images_ == nullptr || ColumnWidth(0) < 16) {
        return;
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (item.iImage >= 0) {
        // Centres the picture in the row: a height of 24 with an 18 pixel image leaves 3 pixels
        // above it.
        const int y = rowRect.top + (rowRect.bottom - rowRect.top - imageHeight_) / 2;
        ImageList_Draw(images_, item.iImage, dc, ColumnLeft(0) + 1, y, ILD_TRANSPARENT);
    }
}

void CIListCtrl::CellAttributes(HDC dc, int row, int, int hotRow) {
    ::SetTextColor(dc, row == hotRow ? ui::kWhite : ui::kBlack);
    ::SetBkMode(dc, TRANSPARENT);
}

// Draws column by column over the visible rows. CellAttributes runs again before each cell, so an
// override can colour single cells without putting anything back.
void CIListCtrl::DrawCells(HDC dc) {
    const int first = FirstVisibleRow();
    const int last = std::min(RowCount(), first + VisibleRowCount());
    tomelo::SelectedObject font(dc, font_);
    for (int column = 0; column < columns_; ++column) {
        // Set before the steps run, so that an override can read which column is being drawn.
        currentColumn_ = column;
        const int left = ColumnLeft(column);
        const int width = ColumnWidth(column);
        for (int row = first; row < last; ++row) {
            const RECT rowRect = RowRect(row);
            // Stops one pixel short of the column's right edge, where DrawGrid puts its line.
            const RECT clip{left, rowRect.top, left + width - 1, rowRect.bottom};
            CellAttributes(dc, row, column, hotRow_);
            const int middle = (rowRect.top + rowRect.bottom) / 2;
            // With images the text of the first column starts after the picture, which
            // DrawRowImage puts one pixel from the left edge.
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

// Vertical lines take the last pixel of each column, horizontal ones the top pixel of each row.
// The horizontal lines go on below the last row, so a short or empty list is ruled down to the
// bottom.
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
    // With no rows the loop below does not run and the ruling starts right under the header.
    int y = header;
    for (int row = first; row < last; ++row) {
        y = RowRect(row).top;
        ::MoveToEx(dc, 0, y, nullptr);
        ::LineTo(dc, client.cx, y);
        // Leaves y at the bottom of the last row for the next loop. With a header of 20 and three
        // rows of 19 the rows' lines are at 20, 39 and 58, and the empty ones go on from 77.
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
        // The stripe follows the row's index and not its place on screen, so a row keeps its
        // colour while scrolling. A COLORREF holds blue in the high byte: 0xE7E6DB is red 219,
        // green 230, blue 231.
        ui::FillSolid(dc, RowRect(row), row % 2 == 0 ? 0xE7E6DB : 0xF6F8F8);
    }
}

// PaintList calls this even when there is no hot row, so the range check is what handles -1. With
// images the fill starts 19 pixels in and leaves the picture on the row's normal colour.
void CIListCtrl::FillHotRow(HDC dc, const RECT& rect, COLORREF colour, int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    RECT fill = rect;
    if (images_ != nullptr) {
        fill.left += 19;
    }
    ui::FillSolid(dc, fill, colour);
}

// The order matters, as each step paints over the one before: stripes, hot row, texts and
// pictures, grid. In any view but the report view nothing is drawn.
void CIListCtrl::PaintList(HDC dc) {
    if ((::GetWindowLongW(Hwnd(), GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT) {
        return;
    }
    const SIZE client = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, client.cx, client.cy);
    if (!buffer.Valid()) {
        return;
    }
    ui::FillSolid(buffer.Dc(), 0, 0, client.cx, client.cy, background_);
    DrawRowBackgrounds(buffer.Dc());
    FillHotRow(buffer.Dc(), RowRect(hotRow_), selection_, hotRow_);
    DrawCells(buffer.Dc());
    DrawGrid(buffer.Dc());
    // The copy starts below the header, which is a window of its own and paints itself.
    const int header = HeaderBottom();
    ::BitBlt(dc, 0, header, client.cx, client.cy - header, buffer.Dc(), 0, header, SRCCOPY);
}

void CIListCtrl::Paint(HDC dc) {
    PaintList(dc);
}

// Answers the list view's custom draw notice with "skip", so that it does not draw items over the
// picture made by PaintList.
bool CIListCtrl::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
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
        // Claims the background is erased; PaintList fills it in the buffer, which avoids a flash
        // of the plain background before the copy.
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN: {
            const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            if (point.y >= HeaderBottom()) {
                // The whole width of a row counts as a hit. With a header of 20, height 19 and
                // first visible row 10, a click at y = 60 gives 10 + 40 / 19 = row 12. The test
                // above keeps clicks on the header from giving a negative offset.
                const int row = FirstVisibleRow() + (point.y - HeaderBottom()) / rowHeight_;
                if (row < RowCount()) {
                    SetHotRow(row);
                }
            }
            // Goes on to the list view, which still does its own selecting and notifying.
            break;
        }
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            InvalidateRow(FirstVisibleRow() + VisibleRowCount());
            break;
        // The list view must handle the header's notice first, so that a new column width is in
        // force when the repaint comes. Cells and grid lines to the right all depend on it, hence
        // the whole window.
        case WM_NOTIFY: {
            // The header's own notifications; tracking is allowed.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            return result;
        }
        case LVM_DELETEITEM: {
            const int row = static_cast<int>(wparam);
            LPARAM data = 0;
            // The item data must be read before the row goes; afterwards the same index means the
            // next row.
            const bool known = ItemData(*this, row, data);
            const LRESULT result = DefaultProc(message, wparam, lparam);
            if (result != FALSE && known) {
                // Rows below the deleted one move up. With hot row 5, deleting row 3 makes it 4,
                // deleting row 5 clears it, and deleting row 7 leaves it alone.
                if (hotRow_ == row) {
                    hotRow_ = -1;
                } else if (hotRow_ > row) {
                    --hotRow_;  // the hot row keeps its book
                }
                // Comes last, so DeleteRowData sees the list without the row and the hot row
                // already corrected.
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
                // Only once the list view has dropped its items; until then they still carry the
                // records' addresses.
                ReleaseAllRecords();
            }
            return result;
        }
        case WM_NCDESTROY: {
            // After the list view has deleted its items (and told its parent about them).
            const LRESULT result = DefaultProc(message, wparam, lparam);
            hotRow_ = -1;
            ReleaseAllRecords();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIHeaderCtrl ----

CIHeaderCtrl::~CIHeaderCtrl() = default;

// Subclasses first, so that the timer's messages reach this object. The timer runs Poll every 100
// milliseconds until WM_DESTROY stops it.
bool CIHeaderCtrl::AttachHeader(HWND header) {
    if (!Subclass(header)) {
        return false;
    }
    ::SetTimer(header, 1, 100, nullptr);
    return true;
}

std::wstring CIHeaderCtrl::FitText(const std::wstring& text, int width) {
    return FitHeaderText(text, width);
}

int CIHeaderCtrl::ItemUnderCursor() {
    const POINT cursor = ui::CursorClientPoint(Hwnd());
    HDHITTESTINFO hit{};
    hit.pt = cursor;
    const int item = static_cast<int>(Send(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // The hit test also gives an item for the divider between two columns; the flag accepts the
    // item's own surface alone, and anything else counts as no item.
    return (hit.flags & HHT_ONHEADER) ? item : -1;
}

// Asks for the pointer's place on a timer instead of waiting for mouse messages, which stop once
// the pointer has left the window. The highlight therefore also goes out after a quick exit. It
// repaints on a change only, not ten times a second.
void CIHeaderCtrl::Poll() {
    const int item = ItemUnderCursor();
    if (item != hotItem_) {
        hotItem_ = item;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

// Leaves its font and colours selected in the DC; DrawItems puts the former ones back through
// SaveDC and RestoreDC.
void CIHeaderCtrl::TextAttributes(HDC dc) {
    HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));
    ::SelectObject(dc, font != nullptr ? font : ui::SharedFont());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ui::kBlack);
}

// Reads at most 511 characters. The text is shortened for the full column width but starts 4
// pixels in, and the drawing box cuts off what still sticks out. DT_NOPREFIX keeps an ampersand as
// a plain character.
void CIHeaderCtrl::DrawItemText(HDC dc, int item, const RECT& rect) {
    wchar_t buffer[512] = {};
    HDITEMW info{};
    info.mask = HDI_TEXT;
    info.pszText = buffer;
    info.cchTextMax = 512;
    Send(HDM_GETITEMW, item, reinterpret_cast<LPARAM>(&info));
    RECT box{rect.left + 4, 2, rect.right, rect.bottom};
    const std::wstring text = FitText(buffer, rect.right - rect.left);
    ::DrawTextW(dc, text.c_str(), -1, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

void CIHeaderCtrl::DrawItems(HDC dc) {
    const int count = static_cast<int>(Send(HDM_GETITEMCOUNT));
    for (int item = 0; item < count; ++item) {
        RECT rect{};
        Send(HDM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
        DrawItemFrame(dc, rect);
        // Saved for each item, so whatever TextAttributes selects does not carry over to the next
        // item's frame.
        const int saved = ::SaveDC(dc);
        TextAttributes(dc);
        DrawItemText(dc, item, rect);
        ::RestoreDC(dc, saved);
    }
}

void CIHeaderCtrl::DrawBackground(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, 0xC8D0D4);
}

// Starts one pixel above the item and is one taller, so for an item at the top of the header the
// upper edge falls outside the window and the other three sides remain.
void CIHeaderCtrl::DrawItemFrame(HDC dc, const RECT& rect) {
    ui::FrameSolid(dc, rect.left, rect.top - 1, rect.right - rect.left, rect.bottom - rect.top + 1,
                   0xA0A0A0);
}

void CIHeaderCtrl::FillHotItem(HDC dc, const RECT& rect) {
    ui::FillSolid(dc, rect, 0xC8C8C8);
}

void CIHeaderCtrl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    ui::Offscreen buffer(dc, client.right, client.bottom);
    if (!buffer.Valid()) {
        return;
    }
    DrawBackground(buffer.Dc(), client);
    if (hotItem_ >= 0) {
        RECT rect{};
        // Fails when the hot column has gone since the last poll; then nothing is highlighted. The
        // fill comes before DrawItems so that frame and text lie on top of it.
        if (Send(HDM_GETITEMRECT, hotItem_, reinterpret_cast<LPARAM>(&rect))) {
            FillHotItem(buffer.Dc(), rect);
        }
    }
    DrawItems(buffer.Dc());
    buffer.CopyTo(dc);
}

LRESULT CIHeaderCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            // Timers with another number are passed on to the header.
            if (wparam == 1) {
                Poll();
                return 0;
            }
            break;
        // The timer is stopped while the window handle is still valid.
        case WM_DESTROY:
            ::KillTimer(Hwnd(), 1);
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CIListBox ----

CIListBox::CIListBox() : font_(ui::MakeFont(L"宋体", 12)) {}

CIListBox::~CIListBox() {
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    ::DeleteObject(font_);
}

// Owner-drawn without LBS_HASSTRINGS, which makes the list box store the pointer it is given
// instead of copying a string. InsertRow and Record rest on that; with the string style the
// record's bytes would be read as text. LBS_NOINTEGRALHEIGHT keeps the window at the height asked
// for.
bool CIListBox::CreateListBox(HWND parent, UINT id, int x, int y, int width, int height) {
    if (!CreateControl(L"LISTBOX", parent, L"",
                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY |
                           LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED,
                       0, RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Needs the window, and passes on the height that ItemRect reckons with.
    SetRowHeight(rowHeight_);
    return true;
}

std::unique_ptr<ListBoxRecord> CIListBox::NewRecord(const std::wstring& text, int value,
                                                    int image) {
    auto record = std::make_unique<ListBoxRecord>();
    record->text = text;
    record->value = value;
    record->image = image;
    return record;
}

// The record's address travels in the place of the string and becomes the item data. An index of
// -1 appends.
int CIListBox::InsertRow(int index, const std::wstring& text, int value, int image) {
    auto record = NewRecord(text, value, image);
    const int row = static_cast<int>(
        Send(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record.get())));
    // The list box gives a negative code on failure. The record is still held by the local pointer
    // and is freed on return.
    if (row < 0) {
        return row;
    }
    records_.push_back(std::move(record));
    Repaint();
    return row;
}

// Widening measures all rows again, so when adding many rows pass widen for the last one only.
int CIListBox::AddRow(const std::wstring& text, int value, int image, bool widen) {
    const int row = InsertRow(-1, text, value, image);
    if (widen) {
        UpdateExtent();
    }
    return row;
}

// The pointer belongs to records_ and is valid until the row is deleted or the list is cleared.
ListBoxRecord* CIListBox::Record(int index) const {
    const LRESULT data = Send(LB_GETITEMDATA, static_cast<WPARAM>(index));
    return data == LB_ERR ? nullptr : reinterpret_cast<ListBoxRecord*>(data);
}

// The record is looked up first, because after the deletion the index means the next row. The item
// goes before its record, so the list box holds no pointer to freed memory.
bool CIListBox::DeleteRow(int index) {
    ListBoxRecord* record = Record(index);
    if (record == nullptr || Send(LB_DELETESTRING, static_cast<WPARAM>(index)) == LB_ERR) {
        return false;
    }
    records_.remove_if([record](const auto& owned) { return owned.get() == record; });
    if (hotRow_ == index) {
        hotRow_ = -1;
    }
    Repaint();
    return true;
}

void CIListBox::DeleteAll() {
    // Items first, then the records they point to, for the same reason as in DeleteRow.
    Send(LB_RESETCONTENT);
    records_.clear();
    hotRow_ = -1;
    Repaint();
}

bool CIListBox::SetImageStrip(UINT bitmapId) {
    return SetImageStrip(ui::LoadSkinBitmap(bitmapId));
}

// Takes the bitmap over and deletes it, also on failure. The cells are fixed at 18 by 18, which
// the offsets in DrawRowImages and DrawRowText count on.
bool CIListBox::SetImageStrip(HBITMAP strip) {
    tomelo::UniqueBitmap owned(strip);
    HIMAGELIST list = MaskedImageList(strip, 18, 18, ui::kMagenta);
    if (list == nullptr) {
        return false;
    }
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    images_ = list;
    Repaint();
    return true;
}

void CIListBox::SetRowHeight(int height) {
    rowHeight_ = height;
    // A list box of this style has one height for all its rows, so the index is 0.
    Send(LB_SETITEMHEIGHT, 0, height);
    Repaint();
}

void CIListBox::SetHotRow(int row) {
    hotRow_ = row;
    Repaint();
}

RECT CIListBox::ItemRect(int row) const {
    const SIZE client = ui::ClientSize(Hwnd());
    const int top = (row - FirstVisible()) * rowHeight_;
    return RECT{0, top, client.cx, top + rowHeight_};
}

// How many rows to draw from the first visible one, with one more for a row cut off at the bottom.
// A client height of 100 with rows of 18 fits 5 + 1 = 6; with 8 rows and the first visible one at
// 4, only 4 are left. An empty list gives 0, and a row height of 0 is divided as 1.
int CIListBox::VisibleCount() const {
    const int fit = ui::ClientSize(Hwnd()).cy / std::max(1, rowHeight_) + 1;
    return std::min(fit, RowCount() - FirstVisible());
}

std::wstring CIListBox::FitText(const std::wstring& text, int width) {
    return FitListBoxText(text, width);
}

void CIListBox::TextColour(HDC dc, int row) {
    const int selected = static_cast<int>(Send(LB_GETCURSEL));
    ::SetTextColor(dc, row == selected ? ui::kWhite : ui::kBlack);
}

// Selected goes before hot: a selected row gets the selection colour, with a white inner frame
// when it is hot too. A row that is just hot gets a light fill with a 3D edge, and the rest are
// striped by index. The white fill at the start covers the area below the last row.
void CIListBox::DrawBackgrounds(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    ui::FillSolid(dc, 0, 0, client.cx, client.cy, ui::kWhite);
    const int selected = static_cast<int>(Send(LB_GETCURSEL));
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const RECT rect = ItemRect(row);
        if (row == selected) {
            ui::FillSolid(dc, rect, selection_);
            if (row == hotRow_) {
                ui::FrameSolid(dc, rect.left + 1, rect.top + 1, rect.right - rect.left - 2,
                               rect.bottom - rect.top - 2, ui::kWhite);
            }
        } else if (row == hotRow_) {
            ui::FillSolid(dc, rect, 0xE6EEE8);
            ui::Frame3d(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        0xD2D2D2, 0xA0A0A0);
        } else {
            ui::FillSolid(dc, rect, row % 2 == 1 ? 0xEBEBEB : ui::kWhite);
        }
    }
}

void CIListBox::DrawRowImages(HDC dc) {
    if (images_ == nullptr) {
        return;
    }
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const ListBoxRecord* record = Record(row);
        if (record != nullptr && record->image >= 0) {
            const RECT rect = ItemRect(row);
            // Half the 18 pixel cell above the row's middle.
            ImageList_Draw(images_, record->image, dc, 1, (rect.top + rect.bottom) / 2 - 9,
                           ILD_TRANSPARENT);
        }
    }
}

void CIListBox::DrawRowText(HDC dc, int row, const RECT& rect) {
    const ListBoxRecord* record = Record(row);
    if (record == nullptr) {
        return;
    }
    const int scroll = ::GetScrollPos(Hwnd(), SB_HORZ);
    // Text starts after the picture column when there are images, and moves left with the
    // horizontal scroll.
    const int x = (images_ != nullptr ? 20 : 4) - scroll;
    const int middle = (rect.top + rect.bottom) / 2;
    const std::wstring text = FitText(record->text, rect.right - rect.left);
    // An inactive row looks engraved: a white copy one pixel down and to the right, then the grey
    // text over it. Drawn the other way round, the white would cover the grey. The colour that
    // TextColour chose is put back afterwards.
    if (!record->active) {
        const COLORREF old = ::SetTextColor(dc, ui::kWhite);
        ui::DrawTextAt(dc, x + 1, middle - 5, text);
        ::SetTextColor(dc, 0xA8A8A8);
        ui::DrawTextAt(dc, x, middle - 6, text);
        ::SetTextColor(dc, old);
        return;
    }
    ui::DrawTextAt(dc, x, middle - 6, text);
}

void CIListBox::DrawTexts(HDC dc) {
    tomelo::SelectedObject font(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        TextColour(dc, row);
        DrawRowText(dc, row, ItemRect(row));
    }
}

// Sets the scrollable width to the widest text plus one average character. The font has to be
// selected first, since a fresh window DC measures with the system font.
void CIListBox::UpdateExtent() {
    tomelo::WindowDc dc(Hwnd());
    tomelo::SelectedObject font(dc.Get(), font_);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.Get(), &metrics);
    int widest = 0;
    for (int row = 0; row < RowCount(); ++row) {
        if (const ListBoxRecord* record = Record(row)) {
            widest = std::max(widest, static_cast<int>(ui::TextSize(dc.Get(), record->text).cx));
        }
    }
    Send(LB_SETHORIZONTALEXTENT, widest + metrics.tmAveCharWidth);
}

void CIListBox::Repaint() {
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CIListBox::Paint(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, client.cx, client.cy);
    if (!buffer.Valid()) {
        return;
    }
    SpareStep();
    DrawBackgrounds(buffer.Dc());
    DrawRowImages(buffer.Dc());
    DrawTexts(buffer.Dc());
    buffer.CopyTo(dc);
}

LRESULT CIListBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_DESTROY:
            // The list box drops its items while the records still exist, then they are freed.
            Send(LB_RESETCONTENT);
            records_.clear();
            break;
        case WM_LBUTTONDOWN:
        case WM_KEYDOWN:
        case WM_VSCROLL:
        case WM_HSCROLL:
        case WM_MOUSEWHEEL: {
            // The list box first changes its selection or scroll position, and may draw or shift
            // pixels itself; the full repaint afterwards uses the new state and covers those
            // traces.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            Repaint();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CITreeCtrl ----

CITreeCtrl::CITreeCtrl() : dotted_(::CreatePen(PS_DOT, 1, 0xA8A8A8)) {}

CITreeCtrl::~CITreeCtrl() {
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
}

bool CITreeCtrl::CreateTree(HWND parent, UINT id, int x, int y, int width, int height) {
    if (!CreateControl(WC_TREEVIEWW, parent, L"",
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                           TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                       0, RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(ui::SharedFont()), FALSE);
    return true;
}

bool CITreeCtrl::SetImages(UINT stripId, UINT glyphId, COLORREF transparent, int cellWidth,
                           int cellHeight) {
    return SetImages(ui::LoadSkinBitmap(stripId), ui::LoadSkinBitmap(glyphId), transparent,
                     cellWidth, cellHeight);
}

// Takes over both bitmaps. The strip is deleted on return, while the glyphs are kept for painting
// and are replaced even when the strip fails and the result is false.
bool CITreeCtrl::SetImages(HBITMAP strip, HBITMAP glyphs, COLORREF transparent, int cellWidth,
                           int cellHeight) {
    tomelo::UniqueBitmap owned(strip);
    glyphs_.Reset(glyphs);
    HIMAGELIST list = MaskedImageList(strip, cellWidth, cellHeight, transparent);
    if (list == nullptr) {
        return false;
    }
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    images_ = list;
    cellHeight_ = cellHeight;
    // The tree view gets the images as well, although Paint draws them: it then leaves room for
    // them to the left of the text, and Paint takes its positions from the text rectangle.
    Send(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    return true;
}

// The item data holds the text colour, which TextColour reads back at each paint, so it is not
// free for other use. A null parent adds the item at the top level.
HTREEITEM CITreeCtrl::AddItem(HTREEITEM parent, const std::wstring& text, int image,
                              int selectedImage, COLORREF colour) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent != nullptr ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    std::wstring copy = text;
    insert.item.pszText = copy.data();
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.lParam = static_cast<LPARAM>(colour);
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Searches the direct children only, or the top level for a null parent, and returns the first
// match. Case is ignored by the rules of the user's locale, and at most 511 characters of an
// item's text are compared.
HTREEITEM CITreeCtrl::FindChild(HTREEITEM parent, const std::wstring& text) const {
    HTREEITEM child = reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM,
                                                       parent != nullptr ? TVGN_CHILD : TVGN_ROOT,
                                                       reinterpret_cast<LPARAM>(parent)));
    while (child != nullptr) {
        wchar_t buffer[512] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = child;
        item.pszText = buffer;
        item.cchTextMax = 512;
        Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, buffer, -1, text.c_str(), -1) ==
            CSTR_EQUAL) {
            return child;
        }
        child = reinterpret_cast<HTREEITEM>(
            Send(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    return nullptr;
}

int CITreeCtrl::ItemImage(HTREEITEM handle) const {
    TVITEMW item{};
    item.mask = TVIF_IMAGE;
    item.hItem = handle;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

void CITreeCtrl::TextColour(HDC dc, HTREEITEM handle) {
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    ::SetTextColor(dc, static_cast<COLORREF>(item.lParam));
    ::SetBkMode(dc, TRANSPARENT);
}

void CITreeCtrl::DrawItemText(HDC dc, HTREEITEM handle, int x, int y) {
    wchar_t buffer[512] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = handle;
    item.pszText = buffer;
    item.cchTextMax = 512;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    ui::DrawTextAt(dc, x + 1, y + 3, buffer);
}

// x is the left edge of the text, so the picture goes one indent further left: with text at 60 and
// an indent of 19 it starts at 40. The item holding the caret uses its selected picture.
void CITreeCtrl::DrawItemImage(HDC dc, HTREEITEM handle, int x, int y) {
    if (images_ == nullptr) {
        return;
    }
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = handle;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const bool selected =
        reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_CARET, 0)) == handle;
    ImageList_Draw(images_, selected ? item.iSelectedImage : item.iImage, dc, x - Indent() - 1, y,
                   ILD_TRANSPARENT);
}

void CITreeCtrl::DrawSelection(HDC dc, const RECT& rect) {
    ui::FillSolid(dc, rect, 0xE6EEE8);
    ui::Frame3d(dc, rect.left, rect.top + 1, rect.right - rect.left, rect.bottom - rect.top - 1,
                0xD2D2D2, 0xAAAAAA);
}

// An item without children gets no glyph. The bitmap holds two pictures side by side, collapsed on
// the left and expanded on the right: at 18 pixels wide each is 9, and the expanded one is read
// from x = 9.
void CITreeCtrl::DrawExpandGlyph(HDC dc, HTREEITEM handle, int x, int y) {
    if (!glyphs_ || Send(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle)) == 0) {
        return;
    }
    const bool expanded = (Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(handle), TVIS_EXPANDED) &
                           TVIS_EXPANDED) != 0;
    const SIZE size = ui::BitmapSize(glyphs_.Get());
    const int half = size.cx / 2;
    ui::BlitBitmap(dc, x - 2 * Indent() - 2, y + 2, half, size.cy, glyphs_.Get(),
                   expanded ? half : 0, 0, ui::kMagenta);
}

void CITreeCtrl::DrawLines(HDC dc, HTREEITEM handle, const RECT& rect) {
    tomelo::SelectedObject pen(dc, dotted_.Get());
    const int middle = (rect.top + rect.bottom) / 2;
    const int indent = Indent();
    // From the item to its parent's column.
    const int column = rect.left - 2 * indent + 5;
    ::MoveToEx(dc, column, middle, nullptr);
    ::LineTo(dc, rect.left - indent - 1, middle);
    // Vertical connectors: this level down to a next sibling, each ancestor with one.
    HTREEITEM item = handle;
    int x = column;
    bool first = true;
    // Walks from the item up through its parents, one level further left each time. A level with a
    // next sibling gets a line through the full row, which joins up with the rows below. The item
    // itself, when it is the last child, gets a line to its middle only, which forms the corner;
    // an ancestor without a next sibling gets none.
    while (item != nullptr) {
        const bool hasNext = Send(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)) != 0;
        if (hasNext) {
            ::MoveToEx(dc, x, first ? rect.top : rect.top, nullptr);
            ::LineTo(dc, x, rect.bottom);
        } else if (first) {
            ::MoveToEx(dc, x, rect.top, nullptr);
            ::LineTo(dc, x, middle);
        }
        first = false;
        item = reinterpret_cast<HTREEITEM>(
            Send(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
        x -= 21;
    }
}

void CITreeCtrl::DrawBackground(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, ui::kWhite);
    ui::Frame3d(dc, 0, 0, client.right, client.bottom, 0x808080, 0xC8C8C8);
}

void CITreeCtrl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    ui::Offscreen buffer(dc, client.right, client.bottom);
    if (!buffer.Valid()) {
        return;
    }
    HDC target = buffer.Dc();
    HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));
    tomelo::SelectedObject selectedFont(target, font != nullptr ? font : ui::SharedFont());
    DrawBackground(target, client);
    const HTREEITEM selected = reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_CARET, 0));
    HTREEITEM item = reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    // The next "visible" item means one whose parents are expanded, even far below the window. The
    // walk therefore also stops at the first item whose text rectangle lies under the client area
    // or cannot be had.
    while (item != nullptr) {
        RECT rect{};
        std::memcpy(&rect, &item, sizeof(item));  // the item goes in, its rectangle comes out
        if (!Send(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)) ||
            rect.top > client.bottom) {
            break;
        }
        // The selection goes in before lines, picture and text, which would otherwise be covered
        // by its fill.
        if (item == selected) {
            DrawSelection(target, rect);
        }
        DrawLines(target, item, rect);
        DrawItemImage(target, item, rect.left, rect.top);
        DrawExpandGlyph(target, item, rect.left, rect.top);
        TextColour(target, item);
        DrawItemText(target, item, rect.left, rect.top);
        item = reinterpret_cast<HTREEITEM>(
            Send(TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)));
    }
    buffer.CopyTo(dc);
}

bool CITreeCtrl::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message != WM_NOTIFY) {
        return false;
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // The code is the wide or the ANSI one depending on what the parent asked for; the item handle
    // is in the same place in both structures.
    if (header->code == TVN_ITEMEXPANDEDW || header->code == TVN_ITEMEXPANDEDA) {
        const auto* view = reinterpret_cast<const NMTREEVIEWW*>(lparam);
        const int image = ItemImage(view->itemNew.hItem);
        // Pictures 0 and 1 are a pair that swaps on each expand or collapse: 1 - 0 = 1 and 1 - 1 =
        // 0. Other pictures stay. The swap does not look at the item's state, so the picture must
        // match that state when the item is added.
        if (image == 0 || image == 1) {
            TVITEMW item{};
            item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            item.hItem = view->itemNew.hItem;
            item.iImage = item.iSelectedImage = 1 - image;
            Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        ::SendMessageW(::GetParent(Hwnd()), WM_USER, reinterpret_cast<WPARAM>(Hwnd()), 0);
        result = 0;
        return true;
    }
    return false;
}

LRESULT CITreeCtrl::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    // What is left goes to the tree view, which handles clicks, keys and scrolling and marks the
    // changed areas for the next Paint.
    return DefaultProc(message, wparam, lparam);
}
