/*
 * Shows a book's chapters as a tree and turns a click on one into a page to show. Filling the tree
 * stores each chapter's page as the item's data; a left click reads it back and hands it to
 * showPage_. An item's image doubles as its state (leaf, collapsed or expanded) and the text
 * colour is chosen from it, so code that expands or collapses items has to set the image as well.
 * Fill also sets the window style that later decides whether root items get connecting lines. The
 * window must exist before the tree is filled or walked.
 */
#include "reader/dir_tree.h"

#include <windowsx.h>

#include <iterator>
#include <vector>

#include "resources/ids.h"
#include "shell/text.h"
#include "ui/toolkit.h"

namespace {

// Deeper chapter trees than this are flattened at this depth (a damaged file cannot make the
// insertion recurse without end).
constexpr int kDeepestLevel = 64;

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

}  // namespace

bool CDirTree::CreateDirTree(HWND parent, int id, const RECT& rect) {
    if (!CreateTree(parent, static_cast<UINT>(id), rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top)) {
        return false;
    }
    SetImages(ui::kBitmapListIcons, ui::kBitmapTreeGlyphs, palette::kMagentaKey, 18, 18);
    Send(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(palette::kContentsBack));
    return true;
}

int CDirTree::ControlId() const {
    return static_cast<int>(::GetWindowLongPtrW(Hwnd(), GWLP_ID));
}

void CDirTree::DeleteAll() {
    Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

// The data is narrowed to the 32 bits of a COLORREF on its way in, which a page number survives
// but a pointer in a 64-bit build would not.
HTREEITEM CDirTree::InsertNode(HTREEITEM parent, const std::wstring& text, int image, LPARAM data) {
    // The base keeps an item's data where it keeps its text colour; this tree colours by image.
    return AddItem(parent, text, image, image, static_cast<COLORREF>(data));
}

// Adds the chapters in reading order, each before its own children. With roots at depth 0, the
// children of a chapter at depth 64 go under that chapter's parent, so they appear after it as
// siblings; whatever is nested deeper lands under the same parent.
void CDirTree::InsertChapters(HTREEITEM parent, const BookChapter* chapters, uint32_t count,
                              int depth) {
    for (uint32_t i = 0; i < count && chapters != nullptr; ++i) {
        const BookChapter& chapter = chapters[i];
        const bool hasChildren = chapter.child_count > 0 && chapter.children != nullptr;
        HTREEITEM item =
            InsertNode(parent, Utf8ToWide(chapter.title != nullptr ? chapter.title : ""),
                       hasChildren ? kCollapsed : kLeaf, chapter.page);
        if (hasChildren) {
            InsertChapters(depth < kDeepestLevel ? item : parent, chapter.children,
                           chapter.child_count, depth + 1);
        }
    }
}

void CDirTree::Fill(const BookChapter* chapters, uint32_t count) {
    // Painting is held back until the whole tree is in, so a long table of contents does not
    // redraw for each item.
    Send(WM_SETREDRAW, FALSE);
    DeleteAll();
    bool rootHasChildren = false;
    for (uint32_t i = 0; i < count && chapters != nullptr; ++i) {
        rootHasChildren = rootHasChildren || chapters[i].child_count > 0;
    }
    // A book without nested chapters shows as a plain list with no lines. The style is written
    // anew on each fill because the previous book may have needed the other form.
    LONG_PTR style = ::GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    style = rootHasChildren ? (style | TVS_LINESATROOT)
                            : (style & ~static_cast<LONG_PTR>(TVS_LINESATROOT));
    ::SetWindowLongPtrW(Hwnd(), GWL_STYLE, style);
    InsertChapters(nullptr, chapters, count, 0);
    Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
}

bool CDirTree::LinesAtRoot() const {
    return (::GetWindowLongPtrW(Hwnd(), GWL_STYLE) & TVS_LINESATROOT) != 0;
}

// Gives 0 when the item cannot be read, the same as for an item whose data is 0.
LPARAM CDirTree::ItemData(HTREEITEM handle) const {
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = handle;
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}

std::wstring CDirTree::ItemText(HTREEITEM handle) const {
    // Titles longer than 1023 characters come back cut; the zeroed buffer makes a failed read an
    // empty string.
    wchar_t buffer[1024] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = handle;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(std::size(buffer));
    Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return buffer;
}

HTREEITEM CDirTree::Selected() const {
    return NextItem(Hwnd(), nullptr, TVGN_CARET);
}

void CDirTree::SetImage(HTREEITEM handle, int image) {
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = handle;
    // Both images are set so that an item looks the same whether or not it is selected.
    item.iImage = item.iSelectedImage = image;
    Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Covers first, the siblings after it and everything below them; a null first, as in an empty
// tree, does nothing.
void CDirTree::ExpandRecursively(HTREEITEM first, bool expand) {
    // Iterative walk: the nesting of a book's contents is the file's to choose.
    std::vector<HTREEITEM> pending;
    for (HTREEITEM item = first; item != nullptr; item = NextItem(Hwnd(), item, TVGN_NEXT)) {
        pending.push_back(item);
    }
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        HTREEITEM child = NextItem(Hwnd(), item, TVGN_CHILD);
        // A leaf has nothing to expand and must keep its leaf image, which also decides its
        // colour.
        if (child == nullptr) {
            continue;
        }
        Send(TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
        SetImage(item, expand ? kExpanded : kCollapsed);
        for (; child != nullptr; child = NextItem(Hwnd(), child, TVGN_NEXT)) {
            pending.push_back(child);
        }
    }
}

void CDirTree::ExpandAll() {
    ExpandRecursively(NextItem(Hwnd(), nullptr, TVGN_ROOT), true);
    // Scrolls the first root item to the top without changing the selection.
    Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE,
         reinterpret_cast<LPARAM>(NextItem(Hwnd(), nullptr, TVGN_ROOT)));
    HideScrollBars();
}

void CDirTree::CollapseAll() {
    ExpandRecursively(NextItem(Hwnd(), nullptr, TVGN_ROOT), false);
    Send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE,
         reinterpret_cast<LPARAM>(NextItem(Hwnd(), nullptr, TVGN_ROOT)));
    HideScrollBars();
}

void CDirTree::HideScrollBars() {
    ::ShowScrollBar(Hwnd(), SB_BOTH, FALSE);
}

void CDirTree::TextColour(HDC dc, HTREEITEM handle) {
    const int image = ItemImage(handle);
    ::SetTextColor(dc, image == kExpanded || image == kCollapsed ? palette::kContentsParentText
                                                                 : palette::kContentsLeafText);
    ::SetBkMode(dc, TRANSPARENT);
}

void CDirTree::DrawSelection(HDC dc, const RECT& rect) {
    ui::FillSolid(dc, rect, palette::kContentsSelectionFill);
    ui::FrameSolid(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   palette::kContentsSelectionFrame);
}

void CDirTree::DrawLines(HDC dc, HTREEITEM item, const RECT& rect) {
    HTREEITEM parent = NextItem(Hwnd(), item, TVGN_PARENT);
    if (parent == nullptr && !LinesAtRoot()) {
        return;
    }
    if (!linePen_) {
        linePen_.Reset(::CreatePen(PS_SOLID, 1, palette::kContentsLines));
    }
    tomelo::SelectedObject pen(dc, linePen_.Get());
    const int middle = (rect.top + rect.bottom) / 2;
    // For example, with an indent of 18 and rect.left at 54, the column is at x = 23 and the line
    // to the item ends before 35; the parent's own column is then at x = 5. LineTo leaves out its
    // end point, hence the middle + 1 below.
    const int indent = Indent();
    // From the item to its parent's column, then the column: from the row above unless this is
    // the first item of the tree, down to the next sibling when there is one.
    int x = rect.left - 2 * indent + 5;
    ::MoveToEx(dc, x, middle, nullptr);
    ::LineTo(dc, rect.left - indent - 1, middle);
    // Only the first root item counts: a first child still draws from the top of its row, to meet
    // its parent above.
    const bool first = parent == nullptr && NextItem(Hwnd(), item, TVGN_PREVIOUS) == nullptr;
    const bool more = NextItem(Hwnd(), item, TVGN_NEXT) != nullptr;
    ::MoveToEx(dc, x, first ? middle : rect.top, nullptr);
    ::LineTo(dc, x, more ? rect.bottom : middle + 1);
    // The columns of the ancestors that have further siblings.
    for (HTREEITEM above = parent; above != nullptr; above = NextItem(Hwnd(), above, TVGN_PARENT)) {
        x -= indent;
        if (NextItem(Hwnd(), above, TVGN_NEXT) != nullptr) {
            ::MoveToEx(dc, x, rect.top, nullptr);
            ::LineTo(dc, x, rect.bottom);
        }
    }
}

void CDirTree::DrawBackground(HDC dc, const RECT& client) {
    ui::FillSolid(dc, client, palette::kContentsBack);
}

LRESULT CDirTree::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The base goes first so that the selection already reflects this click when it is
            // compared below. Its handling can run other code, so the window is checked before it
            // is used further.
            const LRESULT result = CITreeCtrl::HandleMessage(message, wparam, lparam);
            if (ControlId() == kNoClicksId || !showPage_ || !::IsWindow(Hwnd())) {
                return result;
            }
            TVHITTESTINFO hit{};
            hit.pt = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            HTREEITEM item =
                reinterpret_cast<HTREEITEM>(Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
            // Clicks on the expand button or the empty part of a row are left out, as is an item
            // that did not become the selection. Clicking the item already selected shows its page
            // again.
            if (item != nullptr && (hit.flags & TVHT_ONITEM) && item == Selected()) {
                showPage_(static_cast<int>(ItemData(item)));
            }
            return result;
        }
        case WM_LBUTTONDBLCLK: {
            const LRESULT result = CITreeCtrl::HandleMessage(message, wparam, lparam);
            ::SendMessageW(::GetParent(Hwnd()), WM_COMMAND,
                           MAKEWPARAM(ids::cmd::TreeDoubleClick, 0xFFFF), 0);
            return result;
        }
        default:
            break;
    }
    return CITreeCtrl::HandleMessage(message, wparam, lparam);
}
