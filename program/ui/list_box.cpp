/*
 * Draws a platform list box entirely by itself and keeps a record of text, value, image and active
 * flag behind each row. The list box stores a pointer to the record as item data while records_
 * owns the record, so a row and its record have to come and go together. Scroll position and
 * selection are asked of the list box at paint time; Paint then draws backgrounds, images and
 * texts, in that order, into one buffer. HotRowFollower works out the row under the pointer from
 * mouse messages and is not tied to hotRow_ here.
 */
#include "ui/list_box.h"

#include <algorithm>

CIListBox::CIListBox() : font_(ui::MakeFont(L"宋体", 12)) {}

CIListBox::~CIListBox() {
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    ::DeleteObject(font_);
}

bool CIListBox::CreateListBox(HWND parent, UINT id, int x, int y, int width, int height) {
    // Without LBS_HASSTRINGS an owner-drawn list box keeps the pointer given to LB_INSERTSTRING as
    // item data, which is what Record reads back. LBS_NOINTEGRALHEIGHT keeps the requested height,
    // so the bottom row may be cut off.
    if (!CreateControl(L"LISTBOX", parent, L"",
                       WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY |
                           LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED,
                       0, RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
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

int CIListBox::InsertRow(int index, const std::wstring& text, int value, int image) {
    auto record = NewRecord(text, value, image);
    const int row = static_cast<int>(
        Send(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(record.get())));
    // A negative answer (LB_ERR or LB_ERRSPACE) means no row was made; the record is then freed on
    // return, because records_ has not taken it.
    if (row < 0) {
        return row;
    }
    records_.push_back(std::move(record));
    Repaint();
    return row;
}

int CIListBox::AddRow(const std::wstring& text, int value, int image, bool widen) {
    const int row = InsertRow(-1, text, value, image);
    if (widen) {
        UpdateExtent();
    }
    return row;
}

ListBoxRecord* CIListBox::Record(int index) const {
    const LRESULT data = Send(LB_GETITEMDATA, static_cast<WPARAM>(index));
    return data == LB_ERR ? nullptr : reinterpret_cast<ListBoxRecord*>(data);
}

bool CIListBox::DeleteRow(int index) {
    // Read before the deletion, since afterwards the index names the following row. The record
    // itself is freed once the list box has let go of it.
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
    // The rows go first, so that the list box holds no pointer to a freed record.
    Send(LB_RESETCONTENT);
    records_.clear();
    hotRow_ = -1;
    Repaint();
}

bool CIListBox::SetImageStrip(UINT bitmapId) {
    return SetImageStrip(ui::LoadSkinBitmap(bitmapId));
}

bool CIListBox::SetImageStrip(HBITMAP strip) {
    // The strip is taken over on failure too. The old image list goes only once the new one
    // exists, so a strip that cannot be used leaves the present images in place.
    tomelo::UniqueBitmap owned(strip);
    HIMAGELIST list = ui::MaskedImageList(strip, 18, 18, palette::kMagentaKey);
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
    Send(LB_SETITEMHEIGHT, 0, height);
    Repaint();
}

bool HotRowFollower::Follow(HWND list, UINT message, int rowUnderPointer) {
    int row = row_;
    if (message == WM_MOUSEMOVE) {
        // Asked while no request is pending; a failed TrackMouseEvent leaves the flag false, so
        // the next move tries again.
        if (!leaveAsked_) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, list, 0};
            leaveAsked_ = ::TrackMouseEvent(&track) != FALSE;
        }
        row = rowUnderPointer;
    } else if (message == WM_MOUSELEAVE) {
        leaveAsked_ = false;
        row = -1;
    }
    // With row_ at 3, a move within row 3 gives false and a leave gives true with row_ at -1;
    // unrelated messages leave row unchanged and end here.
    if (row == row_) {
        return false;
    }
    row_ = row;
    return true;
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

int CIListBox::VisibleCount() const {
    // The extra row is the one cut off at the bottom: 105 pixels with 20-pixel rows give 5 + 1 =
    // 6. The count stops at the last row, and max keeps a zero height from dividing.
    const int fit = ui::ClientSize(Hwnd()).cy / std::max(1, rowHeight_) + 1;
    return std::min(fit, RowCount() - FirstVisible());
}

std::wstring CIListBox::FitText(const std::wstring& text, int width) {
    return FitListBoxText(text, width);
}

void CIListBox::TextColour(HDC dc, int row) {
    const int selected = static_cast<int>(Send(LB_GETCURSEL));
    ::SetTextColor(dc, row == selected ? palette::kWhite : palette::kBlack);
}

void CIListBox::DrawBackgrounds(HDC dc) {
    const SIZE client = ui::ClientSize(Hwnd());
    ui::FillSolid(dc, 0, 0, client.cx, client.cy, palette::kWhite);
    const int selected = static_cast<int>(Send(LB_GETCURSEL));
    const int first = FirstVisible();
    for (int row = first; row < first + VisibleCount(); ++row) {
        const RECT rect = ItemRect(row);
        if (row == selected) {
            ui::FillSolid(dc, rect, selection_);
            if (row == hotRow_) {
                ui::FrameSolid(dc, rect.left + 1, rect.top + 1, rect.right - rect.left - 2,
                               rect.bottom - rect.top - 2, palette::kWhite);
            }
        } else if (row == hotRow_) {
            ui::FillSolid(dc, rect, palette::kLightListHotRow);
            ui::Frame3d(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        palette::kLightListHotTopLeft, palette::kLightListBoxHotBottomRight);
        } else {
            // Stripes go by row number, not by place on screen, so a row keeps its shade while the
            // list scrolls.
            ui::FillSolid(dc, rect,
                          row % 2 == 1 ? palette::kLightListBoxStripe : palette::kLightListBoxRow);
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
    // The text starts at 20 beside images and at 4 without them, less the sideways scroll: with
    // images and a scroll of 30 it starts at -10.
    const int x = (images_ != nullptr ? 20 : 4) - scroll;
    const int middle = (rect.top + rect.bottom) / 2;
    const std::wstring text = FitText(record->text, rect.right - rect.left);
    // An inactive row is drawn twice, first the shadow one pixel right and down, so that the text
    // lies over it. The colour chosen by TextColour is put back afterwards.
    if (!record->active) {
        const COLORREF old = ::SetTextColor(dc, palette::kInactiveRowShadow);
        ui::DrawTextAt(dc, x + 1, middle - 5, text);
        ::SetTextColor(dc, palette::kInactiveRowText);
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
    SpareStep();
    ui::PaintOffscreen(dc, client.cx, client.cy, [&](HDC buffer) {
        DrawBackgrounds(buffer);
        DrawRowImages(buffer);
        DrawTexts(buffer);
    });
}

LRESULT CIListBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_DESTROY:
            // Emptied while the window still answers messages, and before the records are freed.
            Send(LB_RESETCONTENT);
            records_.clear();
            break;
        case WM_LBUTTONDOWN:
        case WM_KEYDOWN:
        case WM_VSCROLL:
        case WM_HSCROLL:
        case WM_MOUSEWHEEL: {
            // The list box handles the input first, so that the repaint sees the new selection and
            // scroll position.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            Repaint();
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
