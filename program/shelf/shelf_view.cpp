#include "shelf/shelf_view.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <unordered_map>

#include "base/ui_thread.h"
#include "ids.h"
#include "service/client.h"
#include "shelf/shelf_model.h"
#include "store/language.h"
#include "store/shelf_document.h"
#include "ui/toolkit.h"

namespace shelf {

namespace {

constexpr BYTE kHoverOpacity = 160;
constexpr BYTE kHoverButtonOpacity = 150;
constexpr int kTableRowHeight = 24;
constexpr int kTopPadding = 4;  // from the cell's top to the icon rectangle
constexpr UINT kTipPollMs = 100;
constexpr int kTipRestMs = 1000;
constexpr int kTipRestartMs = -4500;
constexpr int kTipDelayBase = 21000;

// Text numbers of the column headers (the table's columns, in order).
constexpr TextId kColumnTexts[kShelfColumnCount] = {TextId::ColumnTitle,    TextId::ColumnAuthor,
                                                    TextId::ColumnLastRead, TextId::ColumnAdded,
                                                    TextId::ColumnPages,    TextId::ColumnStatus};
// In pixels, in the same column order as kColumnTexts.
constexpr int kColumnWidths[kShelfColumnCount] = {200, 130, 135, 135, 50, 100};

// Grid state icons (the list strip 168): done, downloading, failed, waiting or other.
int GridStateIcon(int32_t state) {
    // A paused book takes the default icon here, while the table has an icon of its own for it
    // (TableIconOf).
    switch (state) {
        case kDownloaded:
            return 20;
        case kDownloading:
            return 17;
        case kFailed:
            return 19;
        default:
            return 6;
    }
}

// Orders rows by the places a sort gave them (ShelfRow::sortRank).
int CALLBACK CompareRanks(LPARAM first, LPARAM second, LPARAM) {
    // Each row's item data is its record (see CIListCtrl).
    const auto* a =
        static_cast<const ShelfRow*>(reinterpret_cast<const CIListCtrl::RowRecord*>(first));
    const auto* b =
        static_cast<const ShelfRow*>(reinterpret_cast<const CIListCtrl::RowRecord*>(second));
    return a->sortRank < b->sortRank ? -1 : (a->sortRank > b->sortRank ? 1 : 0);
}

// The box is a copy because DrawTextW takes a writable rectangle. DT_NOPREFIX keeps an "&" in a
// title from turning into an underline.
void DrawCentred(HDC dc, const std::wstring& text, RECT box) {
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
}

}  // namespace

std::wstring ShelfServices::Text(int number) const {
    return texts != nullptr ? texts->LangText(number) : std::wstring();
}

int StateTextNumber(int32_t state) {
    switch (state) {
        case kDownloaded:
            return Number(TextId::StateDownloaded);
        case kDownloading:
            return Number(TextId::StateDownloading);
        case kPaused:
            return Number(TextId::StatePaused);
        case kFailed:
            return Number(TextId::StateFailed);
        case kNotDownloaded:
            return Number(TextId::StateNotDownloaded);
        default:
            // 0 means that the state has no text; FillCells then empties the cell.
            return 0;
    }
}

// ---- CeView ----

CeView::CeView() : gridFont_(ui::MakeFont(L"宋体", 12)) {}

// Destroying the window here lets WM_DESTROY reach this class's HandleMessage. Left to the base
// class's destructor, the message would find the derived part already gone.
CeView::~CeView() {
    // The window goes while this object is whole, so that its rows' data is freed here.
    if (Hwnd() != nullptr) {
        Destroy();
    }
    // Repeated here for a view that has no window any more or never had one: the poller's thread
    // uses this object and must have ended before it goes.
    StopTipPoller();
    // The list was created with LVS_SHAREIMAGELISTS and so leaves the image list to the view.
    if (itemImages_ != nullptr) {
        ImageList_Destroy(itemImages_);
    }
    ::DeleteObject(gridFont_);
}

bool CeView::Create(HWND parent, UINT id, const RECT& rect, const ShelfServices& services,
                    const ShelfRecordList& records, ShelfViewsOwner& owner) {
    services_ = services;
    records_ = &records;
    owner_ = &owner;
    if (!CreateList(parent, id, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_ICON | LVS_AUTOARRANGE |
                        LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS)) {
        return false;
    }
    listProc_ = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(Hwnd(), GCLP_WNDPROC));
    art_.Load();
    SetRowHeight(kTableRowHeight);
    SetBackgroundColour(palette::kShelfBack);
    SetGridColour(palette::kShelfTableGrid);
    Send(LVM_SETBKCOLOR, 0, palette::kShelfBack);
    // The table's state icons (22 x 22) are the list's image strip: column 0's text then
    // starts 20 pixels in.
    SetImageStrip(IDB_TABLE_STATES, 22, 22);
    // The grid's items are 130 x 180, laid out in cells of their own size.
    itemImages_ =
        ImageList_Create(GridGeometry::kItemWidth, GridGeometry::kItemHeight, ILC_COLOR32, 1, 1);
    Send(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(itemImages_));
    Send(LVM_SETICONSPACING, 0, MAKELPARAM(GridGeometry::kCellWidth, GridGeometry::kCellHeight));
    for (int column = 0; column < kShelfColumnCount; ++column) {
        InsertColumn(column, Text(Number(kColumnTexts[column])), kColumnWidths[column]);
    }
    UseHeader(header_);
    tip_.CreateTip(Hwnd());
    StartTipPoller();
    // Files dropped on the shelf become books of the local shelf.
    ::DragAcceptFiles(Hwnd(), TRUE);
    return true;
}

// Goes past HandleMessage on purpose. If ClearRows sent LVM_DELETEALLITEMS to the window instead,
// HandleMessage would call ClearRows again, without end.
LRESULT CeView::ListCall(UINT message, WPARAM wparam, LPARAM lparam) const {
    return ::CallWindowProcW(listProc_, Hwnd(), message, wparam, lparam);
}

// A row inserted through the toolkit's list (none of the view's own) gets a record of the
// view's type.
std::unique_ptr<CIListCtrl::RowRecord> CeView::NewRowData(int) {
    return std::make_unique<ShelfRow>();
}

// Gives null for a negative row and for one the list does not have, so callers can pass the -1 of
// a failed search. The row keeps the pointer: it is valid until that row is deleted.
ShelfRow* CeView::DataOf(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (row < 0 || !ListCall(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
        return nullptr;
    }
    // The item holds a RowRecord pointer, so the value is first turned back into that type and
    // then cast down. FillRows stores it the same way round.
    return static_cast<ShelfRow*>(reinterpret_cast<CIListCtrl::RowRecord*>(item.lParam));
}

const ShelfRow* CeView::RowData(int row) const {
    return DataOf(row);
}

std::wstring CeView::CellOf(int row, int column) const {
    // A cell is read up to 511 characters. The zeroed buffer makes the result empty when the list
    // writes nothing, as for a row that does not exist.
    wchar_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    ListCall(LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

void CeView::ShowLastRead(int32_t bookId, const std::wstring& time) {
    const int row = RowOfBook(bookId);
    if (row >= 0) {
        SetCellOf(row, kLastReadColumn, time);
    }
}

void CeView::SetCellOf(int row, int column, const std::wstring& text) {
    LVITEMW item{};
    item.iSubItem = column;
    // The cast merely suits the structure's type; the list copies the text and does not write to
    // it.
    item.pszText = const_cast<wchar_t*>(text.c_str());
    ListCall(LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

// Frees the row data while the list can still name it, then drops the index, whose pointers are
// now dead, and then the items themselves. Nothing may look up a row between these steps.
void CeView::ClearRows() {
    const int count = Rows();
    for (int row = 0; row < count; ++row) {
        delete DataOf(row);
    }
    rowOfBook_.clear();
    // The parent is told once (LVN_DELETEALLITEMS answered TRUE), not row by row.
    ListCall(LVM_DELETEALLITEMS);
    SetHotRow(-1);
}

int32_t CeView::BookOfRow(int row) const {
    const ShelfRow* data = DataOf(row);
    return data != nullptr ? data->bookId : 0;
}

// Answers from the index without searching the list. The number comes from the row's own data and
// is right as long as Renumber has run since rows were last added, moved or removed.
int CeView::RowOfBook(int32_t bookId) const {
    const auto found = rowOfBook_.find(bookId);
    return found != rowOfBook_.end() ? found->second->rowIndex : -1;
}

// Writes each row's current number into its data and maps its book to that data. It walks the
// whole list, so FillRows calls it once after the last insertion and not per row.
void CeView::RebuildBookIndex() {
    rowOfBook_.clear();
    const int count = Rows();
    for (int row = 0; row < count; ++row) {
        if (ShelfRow* data = DataOf(row)) {
            data->rowIndex = row;
            rowOfBook_.emplace(data->bookId, data);  // the first row of a book stays
        }
    }
}

void CeView::SetMode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    HideTitleTip();
    mode_ = mode;
    ListCall(WM_SETREDRAW, FALSE);
    const LONG style = ::GetWindowLongW(Hwnd(), GWL_STYLE) & ~(LVS_TYPEMASK | LVS_AUTOARRANGE);
    ::SetWindowLongW(Hwnd(), GWL_STYLE,
                     style | (mode == Mode::Grid ? LVS_ICON | LVS_AUTOARRANGE : LVS_REPORT));
    ResumeDrawing();
    const int selected = SelectedRow();
    if (selected >= 0) {
        ListCall(LVM_ENSUREVISIBLE, selected, FALSE);
    }
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CeView::ShowBooksOfKind(uint8_t kind) {
    std::vector<ShelfRecordPtr> chosen;
    for (const ShelfRecordPtr& record : records_->Records()) {
        // Kind 0 stands for all books; other kinds must match exactly, as in the filter row
        // counts.
        if (kind == 0 || record->Kind() == kind) {
            chosen.push_back(record);
        }
    }
    FillRows(chosen);
}

void CeView::ShowBooksOfCategory(const std::wstring& name) {
    std::vector<ShelfRecordPtr> chosen;
    for (const ShelfRecordPtr& record : records_->Records()) {
        // Letter case is ignored, as in CountFilterRows: a filter row that counts "Art" and "art"
        // together also shows both books. The invariant locale keeps the result independent of the
        // user's language, and a failed comparison gives 0, which is not CSTR_EQUAL.
        if (::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, record->Category().c_str(),
                             static_cast<int>(record->Category().size()), name.c_str(),
                             static_cast<int>(name.size())) == CSTR_EQUAL) {
            chosen.push_back(record);
        }
    }
    FillRows(chosen);
}

void CeView::FillRows(const std::vector<ShelfRecordPtr>& records) {
    HideTitleTip();
    // The download entries read once for all rows.
    const std::unordered_map<int, ShelfDocument::DownloadEntryValues> entries =
        services_.document != nullptr
            ? services_.document->DownloadEntries()
            : std::unordered_map<int, ShelfDocument::DownloadEntryValues>();
    ListCall(WM_SETREDRAW, FALSE);
    ClearRows();
    hoverRow_ = -1;
    menuRow_ = -1;
    // Each book goes in at the top, so the rows end in the reverse order of the shelf: the
    // same as appending from the last book.
    int row = 0;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        auto data = std::make_unique<ShelfRow>();
        data->bookId = (*record)->BookId();
        data->record = *record;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = row;
        item.iImage = I_IMAGENONE;
        item.pszText = const_cast<wchar_t*>((*record)->Title().c_str());
        item.lParam = reinterpret_cast<LPARAM>(static_cast<CIListCtrl::RowRecord*>(data.get()));
        const int inserted =
            static_cast<int>(ListCall(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (inserted < 0) {
            continue;
        }
        data.release();
        const auto entry = entries.find((*record)->BookId());
        FillCells(inserted, **record, entry != entries.end() ? &entry->second : nullptr);
        ++row;
    }
    Renumber();
    ResumeDrawing();
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

void CeView::ResumeDrawing() {
    const int width = ui::ClientSize(Hwnd()).cx;
    ListCall(WM_SETREDRAW, TRUE);
    if (mode_ == Mode::Grid && ui::ClientSize(Hwnd()).cx != width) {
        // Arranged again (the list arranges when its drawing comes back), now beside the bar.
        ListCall(WM_SETREDRAW, FALSE);
        ListCall(WM_SETREDRAW, TRUE);
    }
}

void CeView::FillCells(int row, const ShelfRecord& record,
                       const ShelfDocument::DownloadEntryValues* entry) {
    SetCellOf(row, kAuthorColumn, record.Author());
    SetCellOf(row, kPagesColumn, std::to_wstring(record.Pages()));
    ShelfRecord& live = const_cast<ShelfRecord&>(record);
    if (IsLocalBookId(record.BookId())) {
        // A book of this computer is there whatever its entry says (the entry keeps its page).
        if (entry != nullptr) {
            live.SetLastRead(entry->lastRead);
        }
        live.SetDownloadState(kDownloaded);
        SetCellOf(row, kLastReadColumn, record.LastRead());
        SetCellOf(row, kCreatedColumn, record.Created());
        SetCellOf(row, kStateColumn, Text(Number(TextId::StateDownloaded)));
    } else if (entry != nullptr) {
        live.SetCreated(entry->created);
        live.SetLastRead(entry->lastRead);
        live.SetDownloadState(entry->state);
        SetCellOf(row, kLastReadColumn, entry->lastRead);
        SetCellOf(row, kCreatedColumn, entry->created);
        const int text = StateTextNumber(record.DownloadState());
        SetCellOf(row, kStateColumn, text != 0 ? Text(text) : std::wstring());
    } else {
        SetCellOf(
            row, kStateColumn,
            Text(Number(record.Cover() ? TextId::StateDownloaded : TextId::StateNotDownloaded)));
    }
}

void CeView::Renumber() {
    RebuildBookIndex();
}

// Tells the direction the next sort of the column will take, since SortByColumn flips it after
// each sort. A column out of range gives false.
bool CeView::SortAscending(int column) const {
    return column >= 0 && column < kShelfColumnCount && ascending_[column];
}

void CeView::SortByColumn(int column) {
    if (column < 0 || column >= kShelfColumnCount) {
        return;
    }

    sortColumn_ = column;
    wchar_t title[256] = {};
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = title;
    info.cchTextMax = 256;
    ListCall(LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    const SortKind kind =
        Text(Number(TextId::ColumnPages)) == title ? SortKind::Integer : SortKind::Bytes;
    // Each row's record and column text are read once (one list read a row) and the order is
    // found here, stable, so that rows of equal texts keep their order; the list is then given
    // each row's place, and the book index follows from the order without reading the list
    // again.
    struct Keyed {
        ShelfRow* row;
        SortKey key;
    };
    const int count = Rows();
    std::vector<Keyed> rows;
    rows.reserve(static_cast<size_t>(count));
    wchar_t text[512];
    for (int row = 0; row < count; ++row) {
        text[0] = L'\0';
        LVITEMW item{};
        item.mask = LVIF_PARAM | LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 512;
        ListCall(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        auto* data = static_cast<ShelfRow*>(reinterpret_cast<CIListCtrl::RowRecord*>(item.lParam));
        if (data == nullptr) {
            return;  // every row of the view has its record
        }
        rows.push_back(Keyed{data, MakeSortKey(text, kind)});
    }
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    const bool ascending = ascending_[column];
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int compared = CompareSortKeys(rows[static_cast<size_t>(a)].key,
                                             rows[static_cast<size_t>(b)].key, kind);
        return ascending ? compared < 0 : compared > 0;
    });
    for (size_t place = 0; place < order.size(); ++place) {
        rows[static_cast<size_t>(order[place])].row->sortRank = static_cast<int>(place);
    }
    ListCall(LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(CompareRanks));

    ascending_[column] = !ascending_[column];
    // Renumbered from the order found: the places are distinct, so the list holds exactly it.
    rowOfBook_.clear();
    for (size_t place = 0; place < order.size(); ++place) {
        ShelfRow* data = rows[static_cast<size_t>(order[place])].row;
        data->rowIndex = static_cast<int>(place);
        rowOfBook_.emplace(data->bookId, data);  // the first row of a book stays
    }
    const int selected = SelectedRow();
    if (selected >= 0) {
        SetHotRow(selected);
    }
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

// The title is compared with the active language pack's texts, so a title kept from another
// language finds no column and gives false. The first match wins.
bool CeView::SortByColumnTitle(const std::wstring& title) {
    for (int column = 0; column < kShelfColumnCount; ++column) {
        if (Text(Number(kColumnTexts[column])) == title) {
            SortByColumn(column);
            return true;
        }
    }
    return false;
}

int CeView::SelectedRow() const {
    // A search from -1 starts before the first row. The list allows a single selection, so the
    // first hit is the selected row; -1 means none, for which BookOfRow gives 0.
    return static_cast<int>(ListCall(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int32_t CeView::SelectedBookId() const {
    return BookOfRow(SelectedRow());
}

// Selects a row and scrolls it into view, or clears the selection for a negative row. Selection
// and keyboard focus are set together, so arrow keys go on from the chosen row.
void CeView::SelectRow(int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    if (row < 0) {
        // Item number -1 addresses all items at once.
        ListCall(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    } else {
        ListCall(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
        ListCall(LVM_ENSUREVISIBLE, row, FALSE);
    }
    SetHotRow(row);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

// Changes the cell and not the record. TableIconOf looks at the cell before the record, and
// LeftClick judges by it too. A book that the current filter does not show is passed over.
void CeView::ShowStateText(int32_t bookId, int textNumber) {
    const int row = RowOfBook(bookId);
    if (row >= 0) {
        SetCellOf(row, kStateColumn, Text(textNumber));
        InvalidateItem(row);
    }
}

void CeView::RedrawBook(int32_t bookId) {
    // A book without a row gives -1, which InvalidateItem ignores.
    InvalidateItem(RowOfBook(bookId));
}

void CeView::InvalidateItem(int row) {
    if (row < 0 || row >= Rows()) {
        return;
    }
    RECT rect{};
    if (mode_ == Mode::Grid) {
        rect = IconRect(row);
        // Widened by the band below the icon rectangle, so that the item's lower edge is repainted
        // as well.
        rect.bottom += GridGeometry::kTextBandBelow;
    } else {
        // LVM_GETITEMRECT reads from left which part of the item is wanted, before it writes the
        // rectangle there.
        rect.left = LVIR_BOUNDS;
        ListCall(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
        // Row backgrounds span the whole client width, beyond the last column, so the rectangle is
        // widened to match.
        rect.left = 0;
        rect.right = ui::ClientSize(Hwnd()).cx;
    }
    ::InvalidateRect(Hwnd(), &rect, FALSE);
}

// ---- Grid geometry ----

RECT CeView::IconRect(int row) const {
    POINT position{};
    ListCall(LVM_GETITEMPOSITION, row, reinterpret_cast<LPARAM>(&position));
    const int top = position.y + kTopPadding;
    return RECT{position.x, top, position.x + GridGeometry::kCellWidth,
                top + GridGeometry::kItemHeight};
}

// Gives a half-open range: the second number is one past the last visible row, and an empty list
// gives 0 and 0. The bisection needs positions that rise with the row number, as the auto-arranged
// grid lays them out.
std::pair<int, int> CeView::VisibleGridRows() const {
    const int count = Rows();
    const int height = ui::ClientSize(Hwnd()).cy;
    // Items are laid out row by row in index order: the first visible item by bisection.
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        // True for an item that lies wholly above the window. With 8 items of which 0 to 3 are
        // scrolled out, middle becomes 4, 2 and 3, and low ends at 4.
        if (IconRect(middle).top + GridGeometry::kCellHeight <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    int last = low;
    // From the first visible item onwards until a cell starts below the window's lower edge.
    while (last < count && IconRect(last).top - kTopPadding < height) {
        ++last;
    }
    return {low, last};
}

// Gives -1 where no row lies. The table leaves the question to the platform list; the grid tests
// the rectangles it draws, for visible items only.
int CeView::RowAtPoint(POINT point) const {
    if (mode_ == Mode::Table) {
        LVHITTESTINFO hit{};
        hit.pt = point;
        return static_cast<int>(ListCall(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    const auto [first, last] = VisibleGridRows();
    for (int row = first; row < last; ++row) {
        const RECT icon = IconRect(row);
        if (::PtInRect(&icon, point)) {
            return row;
        }
    }
    return -1;
}

bool CeView::OnItemButton(int row, POINT point) const {
    if (mode_ != Mode::Grid || row < 0) {
        return false;
    }
    const RECT icon = IconRect(row);
    // A copy, since the constant is relative to the item's corner and is moved to the item here.
    RECT button = GridGeometry::kItemButton;
    ::OffsetRect(&button, icon.left, icon.top);
    return ::PtInRect(&button, point) != FALSE;
}

// Finds the item whose text band holds the point and hands out its full texts if the grid shows
// either of them cut. When it gives false, title and author are left untouched.
bool CeView::ShortenedTextsAt(POINT point, std::wstring& title, std::wstring& author) const {
    if (mode_ != Mode::Grid) {
        return false;
    }
    const auto [first, last] = VisibleGridRows();
    for (int row = first; row < last; ++row) {
        const RECT icon = IconRect(row);
        const RECT band{icon.left, icon.bottom - GridGeometry::kTextBandAbove, icon.right,
                        icon.bottom + GridGeometry::kTextBandBelow};
        if (!::PtInRect(&band, point)) {
            continue;
        }
        const ShelfRecordPtr record = records_->Find(BookOfRow(row));
        if (!record) {
            return false;
        }
        bool titleCut = false;
        bool authorCut = false;
        // The shortened texts are dropped; the calls serve to learn whether painting cuts these
        // texts.
        ShortenForDisplay(record->Title(), &titleCut);
        ShortenForDisplay(record->Author(), &authorCut);
        if (!titleCut && !authorCut) {
            return false;
        }
        // Both are given out even if just one was cut, so the tip shows title and author together.
        title = record->Title();
        author = record->Author();
        return true;
    }
    return false;
}

// Touches windows and the tip, so it belongs on the window thread; the poller gets here through
// SendToUi. The result tells the poller whether a tip is now up.
bool CeView::ShowTitleTipAt(POINT point) {
    if (!::IsWindowVisible(Hwnd()) || tip_.Hwnd() == nullptr) {
        return false;
    }
    std::wstring title;
    std::wstring author;
    if (!ShortenedTextsAt(point, title, author)) {
        return false;
    }
    tip_.SetTexts(title, author, Hwnd());
    tip_.Send(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(kTipDelayBase, 0));
    // Shown at once where the mouse rests: the view's tool becomes a tracked one (not relayed
    // the mouse), placed below the cursor.
    TOOLINFOW tool{};
    // The shorter structure size is accepted by older common controls as well, which refuse the
    // full one.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = Hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(Hwnd());
    // A local string, because the structure wants a writable pointer that stays valid while the
    // messages below are sent.
    std::wstring text = tip_.TipText();
    tool.lpszText = text.data();
    // Window and id name the tool, so removing it and adding it again replaces its flags and text
    // instead of leaving two.
    tip_.Send(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    tip_.Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    RECT margin{12, 8, 12, 24};
    tip_.Send(TTM_SETMARGIN, 0, reinterpret_cast<LPARAM>(&margin));
    POINT screen = point;
    ::ClientToScreen(Hwnd(), &screen);
    // In screen coordinates because of TTF_ABSOLUTE, moved 12 right and 20 down so that the cursor
    // does not cover the text.
    tip_.Send(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 20));
    tip_.Send(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    tipShown_ = true;
    return true;
}

void CeView::HideTitleTip() {
    // The exchange lets one caller take the flag, so repeated calls with no tip showing send
    // nothing. The flag is atomic because the poller's thread reads it too.
    if (tipShown_.exchange(false) && tip_.Hwnd() != nullptr) {
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = Hwnd();
        tool.uId = reinterpret_cast<UINT_PTR>(Hwnd());
        tip_.Send(TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    }
}

// Polls the cursor on a thread of its own. Movement resets the count of still time and takes a
// shown tip away; enough rest over the view asks the window thread for a tip.
void CeView::StartTipPoller() {
    // Read on the window thread and captured by value, so the worker need not ask the view for it.
    HWND view = Hwnd();
    tipPoller_.Start([this, view](const tomelo::StopToken& stop) -> unsigned {
        POINT last{};
        ::GetCursorPos(&last);
        int rested = 0;
        while (!stop.SleepFor(kTipPollMs)) {
            POINT now{};
            ::GetCursorPos(&now);
            if (now.x != last.x || now.y != last.y) {
                last = now;
                rested = 0;
                if (tipShown_.load()) {
                    // Posted, not sent: the poller needs no answer and goes on counting.
                    tomelo::PostToUi(view, [this] { HideTitleTip(); });
                }
                continue;
            }
            rested += kTipPollMs;
            // The still time keeps adding up while the mouse rests over another window, so the tip
            // can come at the next poll once the view lies under the cursor.
            if (rested < kTipRestMs || ::WindowFromPoint(now) != view) {
                continue;
            }
            bool shown = false;
            // Sent, because the lambda writes to a local of this loop and the answer is needed
            // below. The stop token goes along since StopTipPoller waits for this thread on the
            // window thread, which cannot serve the call meanwhile.
            tomelo::SendToUi(
                view,
                [this, view, now, &shown] {
                    POINT client = now;
                    ::ScreenToClient(view, &client);
                    shown = ShowTitleTipAt(client);
                },
                stop);
            if (shown) {
                // If no tip came up the count stays above the limit, and the next poll asks again.
                rested = kTipRestartMs;
            }
        }
        return 0;
    });
}

void CeView::StopTipPoller() {
    tipPoller_.StopAndWait();
}

// ---- Painting ----

void CeView::Paint(HDC dc) {
    PaintList(dc);
}

void CeView::PaintList(HDC dc) {
    if (mode_ == Mode::Grid) {
        PaintGrid(dc);
    } else {
        PaintTable(dc);
    }
}

void CeView::PaintGrid(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    ui::Offscreen buffer(dc, client.cx, client.cy);
    if (!buffer.Valid()) {
        return;
    }
    ui::FillSolid(buffer.Dc(), 0, 0, client.cx, client.cy, palette::kShelfBack);
    // Whether the program's window is active matters only for the item under the mouse (each
    // query is a round trip to the window server under Wine).
    const bool active = hoverRow_ >= 0 && ::GetActiveWindow() == ::GetAncestor(Hwnd(), GA_ROOT);
    const int selected = SelectedRow();
    tomelo::SelectedObject font(buffer.Dc(), gridFont_);
    ::SetBkMode(buffer.Dc(), TRANSPARENT);
    // One memory DC serves every picture of the paint.
    tomelo::MemoryDc memory(::CreateCompatibleDC(buffer.Dc()));
    const auto [first, last] = VisibleGridRows();
    for (int row = first; row < last; ++row) {
        DrawGridItem(buffer.Dc(), memory.Get(), row, selected, active);
    }
    buffer.CopyTo(dc);
}

void CeView::DrawGridItem(HDC dc, HDC memory, int row, int selected, bool active) {
    const RECT icon = IconRect(row);
    const int width = icon.right - icon.left;
    // The row's record from the row (a row made elsewhere, or one whose record the model has
    // let go, finds it in the model), and its shortened texts once per record.
    ShelfRow* data = DataOf(row);
    ShelfRecordPtr record = data != nullptr ? data->record.lock() : nullptr;
    if (data != nullptr && (!record || record->BookId() != data->bookId)) {
        record = records_->Find(data->bookId);
        data->record = record;
    }
    if (data != nullptr && record && data->shownFor != record.get()) {
        data->shownTitle = ShortenForDisplay(record->Title());
        data->shownAuthor = ShortenForDisplay(record->Author());
        data->shownFor = record.get();
    }
    const CImg& selection = art_.Selection();
    const int selectionX = icon.left + (width - selection.Width()) / 2;
    if (row == selected) {
        selection.DrawVia(memory, dc,
                          RECT{selectionX, icon.top, selectionX + selection.Width(),
                               icon.top + selection.Height()},
                          RECT{0, 0, selection.Width(), selection.Height()});
    }
    if (row == hoverRow_ && active) {
        ShelfArt::DrawFaded(dc, selection, selectionX, icon.top, kHoverOpacity);
    }
    // The item button: pressed while its menu is open, shown while the mouse is over it (and
    // faintly while the mouse is over the item, so that it can be found).
    const CImg& button = art_.ItemButton();
    const int half = button.Width() / 2;
    const RECT& place = GridGeometry::kItemButton;
    if (row == menuRow_ || (row == hoverRow_ && (hoverButton_ || active))) {
        const int source = row == menuRow_ ? half : 0;
        const RECT target{icon.left + place.left, icon.top + place.top,
                          icon.left + place.left + half, icon.top + place.top + button.Height()};
        if (row == menuRow_ || hoverButton_) {
            button.Draw(dc, target, RECT{source, 0, source + half, button.Height()});
        } else {
            tomelo::MemoryDc source(::CreateCompatibleDC(dc));
            tomelo::SelectedObject picture(source.Get(), button.Handle());
            BLENDFUNCTION blend{AC_SRC_OVER, 0, kHoverButtonOpacity, AC_SRC_ALPHA};
            ::AlphaBlend(dc, target.left, target.top, half, button.Height(), source.Get(), 0, 0,
                         half, button.Height(), blend);
        }
    }
    // The cover, or the default cover.
    RECT cover{};
    bool ownCover = false;
    if (record) {
        const CoverThumbnails::Thumbnail thumbnail =
            thumbnails_.Get(record->BookId(), record->Cover());
        if (thumbnail.bitmap != nullptr) {
            cover.left = icon.left + (width - thumbnail.width) / 2;
            cover.top = icon.top + GridGeometry::kCoverTop;
            cover.right = cover.left + thumbnail.width;
            cover.bottom = cover.top + thumbnail.height;
            tomelo::SelectedObject picture(memory, thumbnail.bitmap);
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ::AlphaBlend(dc, cover.left, cover.top, thumbnail.width, thumbnail.height, memory, 0, 0,
                         thumbnail.width, thumbnail.height, blend);
            ownCover = true;
        }
    }
    if (!ownCover) {
        const CImg& fallback = art_.DefaultCover();
        const int x = icon.left + (width - fallback.Width()) / 2;
        const int y = icon.top + GridGeometry::kCoverTop;
        fallback.DrawVia(memory, dc, RECT{x, y, x + fallback.Width(), y + fallback.Height()},
                         RECT{0, 0, fallback.Width(), fallback.Height()});
    }
    if (!record) {
        return;
    }
    // Title and author, centred and shortened.
    ::SetTextColor(dc, row == selected ? palette::kShelfSelectedTitle : palette::kWhite);
    const int titleBottom = icon.bottom - GridGeometry::kTitleAboveBottom;
    DrawCentred(dc, data->shownTitle, RECT{icon.left, titleBottom - 14, icon.right, titleBottom});
    ::SetTextColor(dc, palette::kWhite);
    DrawCentred(dc, data->shownAuthor, RECT{icon.left, icon.bottom - 14, icon.right, icon.bottom});
    if (ownCover) {
        art_.DrawFrameAround(dc, cover, memory);
    }
    // The download overlay while a download has reported.
    const int32_t total = record->TotalBytes();
    if (total == -1) {
        return;
    }
    const CImg& bar = art_.ProgressBar();
    const int barX = icon.left + GridGeometry::kProgressBar.x;
    const int barY = icon.top + GridGeometry::kProgressBar.y;
    const int barHeight = bar.Height() / 2;
    bar.Draw(dc, RECT{barX, barY, barX + bar.Width(), barY + barHeight},
             RECT{0, 0, bar.Width(), barHeight});
    if (total > 0) {
        // 64-bit: received × width overflows 32 bits for books above a few megabytes.
        const int64_t inner = bar.Width() - 4;
        const int64_t received = std::clamp<int64_t>(record->ReceivedBytes(), 0, total);
        const int fill = static_cast<int>(inner * received / total);
        if (fill > 0) {
            bar.Draw(dc, RECT{barX + 2, barY + 2, barX + 2 + fill, barY + barHeight - 2},
                     RECT{2, barHeight + 2, 2 + static_cast<int>(inner), bar.Height() - 2});
        }
    }
    ImageList_Draw(art_.StateIcons(), GridStateIcon(record->DownloadState()), dc,
                   icon.left + GridGeometry::kStateIcon.x, icon.top + GridGeometry::kStateIcon.y,
                   ILD_TRANSPARENT);
}

// ---- Table steps ----

RECT CeView::TableGeometry::RowRect(int row, int rowHeight) const {
    // With a header of 25, rows of 24 and row 10 on top, row 12 starts at 25 + 2 * 24 = 73.
    const int top = header + (row - first) * rowHeight;
    return RECT{0, top, client.cx, top + rowHeight};
}

void CeView::PaintTable(HDC dc) {
    TableGeometry& g = table_;
    g.client = ui::ClientSize(Hwnd());
    g.header = 0;
    HWND header = reinterpret_cast<HWND>(ListCall(LVM_GETHEADER));
    if (header != nullptr && ::IsWindowVisible(header)) {
        RECT rect{};
        ::GetWindowRect(header, &rect);
        g.header = rect.bottom - rect.top;
    }
    const int rowHeight = std::max(1, RowHeight());
    g.first = static_cast<int>(ListCall(LVM_GETTOPINDEX));
    g.last = std::min<int>(Rows(), g.first + (g.client.cy - g.header) / rowHeight + 2);
    g.selected = SelectedRow();
    g.lefts.clear();
    g.widths.clear();
    int left = -::GetScrollPos(Hwnd(), SB_HORZ);
    for (int column = 0; column < ColumnCount(); ++column) {
        const int width = static_cast<int>(ListCall(LVM_GETCOLUMNWIDTH, column));
        g.lefts.push_back(left);
        g.widths.push_back(width);
        left += width;
    }
    ui::Offscreen buffer(dc, g.client.cx, g.client.cy);
    if (!buffer.Valid()) {
        return;
    }
    ui::FillSolid(buffer.Dc(), 0, 0, g.client.cx, g.client.cy, palette::kShelfBack);
    DrawRowBackgrounds(buffer.Dc());
    FillHotRow(buffer.Dc(), RECT{}, palette::kShelfSelectedRow, g.selected);
    DrawCells(buffer.Dc());
    DrawGrid(buffer.Dc());
    ::BitBlt(dc, 0, g.header, g.client.cx, g.client.cy - g.header, buffer.Dc(), 0, g.header,
             SRCCOPY);
}

void CeView::DrawRowBackgrounds(HDC dc) {
    for (int row = table_.first; row < table_.last; ++row) {
        ui::FillSolid(dc, table_.RowRect(row, RowHeight()),
                      row % 2 == 0 ? palette::kShelfBack : palette::kShelfOddRow);
    }
}

void CeView::FillHotRow(HDC dc, const RECT&, COLORREF colour, int row) {
    // A row outside the visible range is passed over, which includes the -1 of an empty selection.
    if (row >= table_.first && row < table_.last) {
        ui::FillSolid(dc, table_.RowRect(row, RowHeight()), colour);
    }
}

void CeView::CellAttributes(HDC dc, int row, int column, int) {
    ::SetTextColor(dc, column == kTitleColumn && row == table_.selected ? palette::kShelfAccentText
                                                                        : palette::kWhite);
    ::SetBkMode(dc, TRANSPARENT);
}

void CeView::DrawCells(HDC dc) {
    tomelo::SelectedObject font(dc, font_);
    const bool icons = HasImageStrip();
    for (size_t column = 0; column < table_.lefts.size(); ++column) {
        const int left = table_.lefts[column];
        const int width = table_.widths[column];
        // Columns that lie wholly outside the window are skipped, which spares reading their
        // cells.
        if (left >= table_.client.cx || left + width <= 0) {
            continue;
        }
        const int c = static_cast<int>(column);
        // The same width limit as in DrawRowImage, so that no room is left for an icon that is not
        // drawn.
        const bool withIcon = c == kTitleColumn && icons && width > 15;
        for (int row = table_.first; row < table_.last; ++row) {
            const RECT rowRect = table_.RowRect(row, RowHeight());
            // One pixel narrower than the column, which leaves its last pixel to the line from
            // DrawGrid.
            const RECT clip{left, rowRect.top, left + width - 1, rowRect.bottom};
            CellAttributes(dc, row, c, table_.selected);
            const std::wstring text = FitNarrowText(CellOf(row, c), withIcon ? width - 17 : width);
            // Past the 22 pixel icon's place in the title column, otherwise a margin of 3 pixels.
            const int x = left + (withIcon ? 20 : 3);
            const int middle = (rowRect.top + rowRect.bottom) / 2;
            ::ExtTextOutW(dc, x, middle - 6, ETO_CLIPPED, &clip, text.c_str(),
                          static_cast<UINT>(text.size()), nullptr);
            if (withIcon) {
                DrawRowImage(dc, row, rowRect);
            }
        }
    }
}

void CeView::DrawGrid(HDC dc) {
    tomelo::UniquePen pen(::CreatePen(PS_SOLID, 1, palette::kShelfTableGrid));
    tomelo::SelectedObject selected(dc, pen.Get());
    for (size_t column = 0; column < table_.lefts.size(); ++column) {
        const int x = table_.lefts[column] + table_.widths[column] - 1;
        ::MoveToEx(dc, x, table_.header, nullptr);
        ::LineTo(dc, x, table_.client.cy);
    }
}

// Asks the cell's text first and the record second, because ShowStateText changes the text alone.
// The numbers are places in the table's image strip.
int CeView::TableIconOf(int row) const {
    const std::wstring state = CellOf(row, kStateColumn);
    if (state == Text(Number(TextId::StateNotDownloaded))) return 0;
    if (state == Text(Number(TextId::StateDownloaded))) return 1;
    const std::wstring paused = Text(Number(TextId::StatePaused));
    // Searched for inside the text, so a longer text that contains the word counts too. The check
    // for empty is needed because an empty text would be found in any cell.
    if (!paused.empty() && state.find(paused) != std::wstring::npos) return 3;
    const ShelfRecordPtr record = records_->Find(BookOfRow(row));
    // Reached when the text did not decide, for instance while downloading or after a failure.
    switch (record ? record->DownloadState() : -1) {
        case kDownloaded:
            return 1;
        case kDownloading:
            return 2;
        case kPaused:
            return 3;
        case kFailed:
            return 4;
        default:
            return 0;
    }
}

void CeView::DrawRowImage(HDC dc, int row, const RECT& rowRect) {
    if (!HasImageStrip() || ColumnWidth(kTitleColumn) <= 15) {
        return;
    }
    // Centres the 22 pixel icon: a row of 24 puts it 1 pixel below the row's top.
    const int y = rowRect.top + (rowRect.bottom - rowRect.top - 22) / 2;
    ImageList_Draw(images_, TableIconOf(row), dc, ColumnLeft(kTitleColumn) - 1, y, ILD_TRANSPARENT);
}

// ---- Mouse ----

void CeView::SetHover(int row, bool overButton) {
    // Mouse messages come in quick succession; without this each one would repaint the item.
    if (row == hoverRow_ && overButton == hoverButton_) {
        return;
    }
    const int old = hoverRow_;
    hoverRow_ = row;
    hoverButton_ = overButton;
    if (mode_ == Mode::Grid) {
        for (const int changed : {old, row}) {
            // The old number can be -1 or lie past the end after rows were removed.
            if (changed >= 0 && changed < Rows()) {
                RECT rect = IconRect(changed);
                ::InvalidateRect(Hwnd(), &rect, FALSE);
            }
        }
    }
}

void CeView::MouseMoved(POINT point) {
    if (!tracking_) {
        // The platform reports leaving once per request. WM_MOUSELEAVE clears the flag, so the
        // next movement asks again.
        tracking_ = TrackMouse(TME_LEAVE);
    }
    const int row = RowAtPoint(point);
    SetHover(row, OnItemButton(row, point));
}

void CeView::LeftClick(POINT point) {
    ::SetFocus(Hwnd());
    const int row = RowAtPoint(point);
    if (row < 0) {
        return;
    }
    const int32_t bookId = BookOfRow(row);
    if (OnItemButton(row, point)) {
        menuRow_ = row;
        SelectRow(row);
        ::UpdateWindow(Hwnd());
        RECT icon = IconRect(row);
        POINT screen{icon.left + GridGeometry::kItemButton.left,
                     icon.top + GridGeometry::kItemButton.bottom};
        ::ClientToScreen(Hwnd(), &screen);
        owner_->ShowBookMenu(bookId, screen);
        menuRow_ = -1;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
        return;
    }
    SelectRow(row);
    if (WaitsForDownload(row)) {
        const ShelfRecordPtr record = records_->Find(bookId);
        const std::wstring title = record ? record->Title() : CellOf(row, kTitleColumn);
        const bool confirmed =
            services_.context == nullptr ||
            services_.context->Confirm(MessageOwner::MainWindow,
                                       Text(Number(TextId::DownloadAskPrefix)) + title +
                                           Text(Number(TextId::DownloadAskSuffix)),
                                       kIconDone);
        if (confirmed) {
            owner_->DownloadRequested(bookId);
        }
        return;
    }
    owner_->OpenBook(bookId);
}

bool CeView::WaitsForDownload(int row) const {
    if (CellOf(row, kStateColumn) == Text(Number(TextId::StateNotDownloaded))) {
        return true;
    }
    // A download that was paused, failed or cut has no book to open yet: the click resumes it.
    const int32_t bookId = BookOfRow(row);
    const ShelfRecordPtr record = records_->Find(bookId);
    if (!record || services_.context == nullptr) {
        return false;
    }
    const int32_t state = record->DownloadState();
    return (state == kPaused || state == kFailed || state == kNotDownloaded) &&
           ::GetFileAttributesW(BookFilePath(*services_.context, bookId).c_str()) ==
               INVALID_FILE_ATTRIBUTES;
}

void CeView::RightClick(POINT point) {
    ::SetFocus(Hwnd());
    const int row = RowAtPoint(point);
    if (row >= 0) {
        // The row is selected and painted before the menu opens, so the user sees which book it is
        // for. A click beside the rows leaves the selection as it is.
        SelectRow(row);
        ::UpdateWindow(Hwnd());
    }
    POINT screen = point;
    ::ClientToScreen(Hwnd(), &screen);
    owner_->ShowShelfMenu(row >= 0 ? BookOfRow(row) : 0, screen);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

// Handles notifications about the list that come back to it from its parent. True means that
// result holds the answer; what is not handled goes to the base class.
bool CeView::HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->code == LVN_DELETEALLITEMS) {
            result = TRUE;  // no LVN_DELETEITEM for every row
            return true;
        }
        if (header->code == LVN_COLUMNCLICK) {
            SortByColumn(reinterpret_cast<const NMLISTVIEW*>(lparam)->iSubItem);
            result = 0;
            return true;
        }
        if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
            // The exclusive or picks out changes of the selected bit, so a notification about the
            // focus alone does nothing here.
            if ((change->uChanged & LVIF_STATE) &&
                ((change->uNewState ^ change->uOldState) & LVIS_SELECTED)) {
                const int selected = SelectedRow();
                SetHotRow(selected);
                ::InvalidateRect(Hwnd(), nullptr, FALSE);
                // Moving from one row to another sends a notification for each of them; the owner
                // is told for the row that gains the selection.
                if (owner_ != nullptr && (change->uNewState & LVIS_SELECTED)) {
                    owner_->ShelfSelectionChanged(BookOfRow(selected));
                }
            }
            result = 0;
            return true;
        }
    }
    return CIListCtrl::HandleReflected(message, wparam, lparam, result);
}

LRESULT CeView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (message) {
        case WM_LBUTTONDOWN:
            // Selection and the click's meaning are the view's own: the platform list's drag
            // detection and its hit test of the grid (smaller than the drawn items) stay out.
            LeftClick(point);
            return 0;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            ::SetFocus(Hwnd());
            return 0;
        case WM_DROPFILES: {
            auto drop = reinterpret_cast<HDROP>(wparam);
            std::vector<std::wstring> paths;
            const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
                path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
                if (!path.empty()) {
                    paths.push_back(std::move(path));
                }
            }
            ::DragFinish(drop);
            if (!paths.empty()) {
                owner_->FilesDropped(paths);
            }
            return 0;
        }
        case WM_RBUTTONUP:
            RightClick(point);
            return 0;
        case WM_MOUSEMOVE:
            MouseMoved(point);
            break;
        case WM_MOUSELEAVE:
            tracking_ = false;
            SetHover(-1, false);
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_RETURN && SelectedRow() >= 0) {
                const int32_t bookId = SelectedBookId();
                if (CellOf(SelectedRow(), kStateColumn) !=
                    Text(Number(TextId::StateNotDownloaded))) {
                    owner_->OpenBook(bookId);
                }
                return 0;
            }
            break;
        case WM_ACTIVATE:
        case WM_NCACTIVATE:
            ::InvalidateRect(Hwnd(), nullptr, FALSE);
            break;
        case WM_SIZE: {
            // A new size may bring or take away the vertical bar while the list arranges the
            // grid: arranged again in the width the bar leaves.
            const LRESULT result = CIListCtrl::HandleMessage(message, wparam, lparam);
            if (mode_ == Mode::Grid && !resizing_ && ui::ClientSize(Hwnd()).cx != LOWORD(lparam)) {
                resizing_ = true;
                ListCall(WM_SETREDRAW, FALSE);
                ListCall(WM_SETREDRAW, TRUE);
                resizing_ = false;
            }
            return result;
        }
        case LVM_DELETEALLITEMS:
            // Sent from outside: the rows' records are the view's, freed here.
            ClearRows();
            return TRUE;
        case LVM_DELETEITEM: {
            ShelfRow* data = DataOf(static_cast<int>(wparam));
            if (data == nullptr || !ListCall(message, wparam, lparam)) {
                return FALSE;
            }
            delete data;
            Renumber();
            return TRUE;
        }
        case WM_DESTROY:
            StopTipPoller();
            HideTitleTip();
            ClearRows();
            break;
        default:
            break;
    }
    return CIListCtrl::HandleMessage(message, wparam, lparam);
}

}  // namespace shelf
