#include "ui/tree_ctrl.h"

#include <cstring>

CITreeCtrl::CITreeCtrl() : dotted_(::CreatePen(PS_DOT, 1, palette::kLightTreeLines)) {}

CITreeCtrl::~CITreeCtrl() {
    // A tree view does not destroy its normal image list, so the list stays ours to free.
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
}

bool CITreeCtrl::CreateTree(HWND parent, UINT id, int x, int y, int width, int height) {
    // CreateControl takes edges, not a size: x 10 and width 200 give a right edge of 210.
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
    // Ownership of both loaded bitmaps passes to the other overload, so nothing is released here.
    return SetImages(ui::LoadSkinBitmap(stripId), ui::LoadSkinBitmap(glyphId), transparent,
                     cellWidth, cellHeight);
}

bool CITreeCtrl::SetImages(HBITMAP strip, HBITMAP glyphs, COLORREF transparent, int cellWidth,
                           int cellHeight) {
    // Frees the strip on both return paths; the list has been built from it by then.
    tomelo::UniqueBitmap owned(strip);
    // Taken before the list is built, so the glyph bitmap has an owner even when this returns
    // false.
    glyphs_.Reset(glyphs);
    HIMAGELIST list = ui::MaskedImageList(strip, cellWidth, cellHeight, transparent);
    if (list == nullptr) {
        return false;
    }
    // The old list goes only once a new one exists, so a failed load leaves the previous pictures
    // in use.
    if (images_ != nullptr) {
        ImageList_Destroy(images_);
    }
    images_ = list;
    cellHeight_ = cellHeight;
    Send(TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    return true;
}

HTREEITEM CITreeCtrl::AddItem(HTREEITEM parent, const std::wstring& text, int image,
                              int selectedImage, COLORREF colour) {
    TVINSERTSTRUCTW insert{};
    // A null parent makes a top-level item.
    insert.hParent = parent != nullptr ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    // pszText is a non-const pointer, so it gets a local copy, which has to live until the insert
    // message returns.
    std::wstring copy = text;
    insert.item.pszText = copy.data();
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    // The colour occupies the item's only data slot. Storing anything else in lParam would change
    // what TextColour paints with.
    insert.item.lParam = static_cast<LPARAM>(colour);
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Looks at direct children only, in display order, and returns the first match, so of two equal
// texts the upper one wins. A null parent searches the top-level items.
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
        // The count includes the terminator, so at most 511 characters of an item's text take part
        // in the comparison.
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

// The index doubles as the open/closed state in HandleReflected, which reads it here before
// swapping 0 and 1.
int CITreeCtrl::ItemImage(HTREEITEM handle) const {
    TVITEMW item{};
    item.mask = TVIF_IMAGE;
    item.hItem = handle;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

// Sets up the DC for DrawItemText, so it has to run first for each item. The transparent
// background mode lets the selection fill show behind the letters.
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

void CITreeCtrl::DrawItemImage(HDC dc, HTREEITEM handle, int x, int y) {
    if (images_ == nullptr) {
        return;
    }
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = handle;
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The caret item is the tree view's term for the selected one.
    const bool selected =
        reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_CARET, 0)) == handle;
    // x is the left edge of the text, so the picture sits one indent to its left: with x 60 and an
    // indent of 19 it starts at 40.
    ImageList_Draw(images_, selected ? item.iSelectedImage : item.iImage, dc, x - Indent() - 1, y,
                   ILD_TRANSPARENT);
}

void CITreeCtrl::DrawSelection(HDC dc, const RECT& rect) {
    ui::FillSolid(dc, rect, palette::kLightListHotRow);
    ui::Frame3d(dc, rect.left, rect.top + 1, rect.right - rect.left, rect.bottom - rect.top - 1,
                palette::kLightListHotTopLeft, palette::kLightTreeHotBottomRight);
}

void CITreeCtrl::DrawExpandGlyph(HDC dc, HTREEITEM handle, int x, int y) {
    if (!glyphs_ || Send(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle)) == 0) {
        return;
    }
    const bool expanded = (Send(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(handle), TVIS_EXPANDED) &
                           TVIS_EXPANDED) != 0;
    const SIZE size = ui::BitmapSize(glyphs_.Get());
    const int half = size.cx / 2;
    ui::BlitBitmap(dc, x - 2 * Indent() - 2, y + 2, half, size.cy, glyphs_.Get(),
                   expanded ? half : 0, 0, palette::kMagentaKey);
}

void CITreeCtrl::DrawLines(HDC dc, HTREEITEM handle, const RECT& rect) {
    tomelo::SelectedObject pen(dc, dotted_.Get());
    // The horizontal line runs at half the row's height: top 36 and bottom 54 give 45.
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
    // Climbs from the item to the root. A level with a next sibling gets a line through the whole
    // row, so that the rows join up. The item itself, when it is the last child, gets a line that
    // stops at the middle and forms a corner; an ancestor that is a last child gets none, as its
    // branch has already ended.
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
    ui::FillSolid(dc, client, palette::kLightTreeBack);
    ui::Frame3d(dc, 0, 0, client.right, client.bottom, palette::kLightTreeTopLeft,
                palette::kLightTreeBottomRight);
}

void CITreeCtrl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    ui::PaintOffscreen(dc, client.right, client.bottom, [&](HDC target) {
        HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));
        // WM_GETFONT returns null when no font was set, and the shared font stands in.
        tomelo::SelectedObject selectedFont(target, font != nullptr ? font : ui::SharedFont());
        DrawBackground(target, client);
        const HTREEITEM selected =
            reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_CARET, 0));
        // Starting from the first visible item takes care of scrolling, since the rectangles come
        // back in client coordinates.
        HTREEITEM item = reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
        while (item != nullptr) {
            RECT rect{};
            std::memcpy(&rect, &item, sizeof(item));  // the item goes in, its rectangle comes out
            // TRUE asks for the rectangle of the text alone, which is why the drawing steps work
            // leftwards from rect.left. TVGN_NEXTVISIBLE also returns expanded items below the
            // window, so the loop stops at the first row past the bottom edge.
            if (!Send(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)) ||
                rect.top > client.bottom) {
                break;
            }
            // The fill comes before the other steps, or it would cover the lines and text.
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
    });
}

bool CITreeCtrl::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    if (message != WM_NOTIFY) {
        return false;
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // Both notification forms are accepted. They differ only in the character type of the text
    // pointer, so hItem can be read through the wide structure either way.
    if (header->code == TVN_ITEMEXPANDEDW || header->code == TVN_ITEMEXPANDEDA) {
        const auto* view = reinterpret_cast<const NMTREEVIEWW*>(lparam);
        const int image = ItemImage(view->itemNew.hItem);
        // Pictures 0 and 1 are a closed/open pair: 1 - 0 gives 1 and 1 - 1 gives 0. Items with
        // another picture keep it.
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
    // Reports the background as erased. Paint fills the whole client area itself, and an extra
    // erase would flicker.
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    return DefaultProc(message, wparam, lparam);
}
