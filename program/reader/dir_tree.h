// CDirTree: the contents tree of the reading view (and the tree of the category chooser). One
// item per chapter in the book's order and nesting, its start page as the item data; images 1
// (chapter with sub-chapters, collapsed), 0 (expanded) and 2 (without sub-chapters) from the
// list strip. Dark look: background (19, 19, 19), parent chapters amber, others light grey.
//
// A left click on the item that is then selected shows its page (trees with an id other than
// -1); a double click sends the parent the command 0xFFFF with notification 0xFFFF.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <functional>
#include <string>

#include "base/handles.h"
#include "tomelodll.h"
#include "ui/lists.h"

class CDirTree : public CITreeCtrl {
public:
    enum Image : int { kExpanded = 0, kCollapsed = 1, kLeaf = 2 };
    static constexpr int kNoClicksId = -1;

    // Creates the tree with the list strip and the tree glyphs.
    bool CreateDirTree(HWND parent, int id, const RECT& rect);

    // Replaces the items with the chapters (titles converted from UTF-8), each appended as the
    // last child of its parent; the root has lines only when a top-level chapter has children.
    void Fill(const BookChapter* chapters, uint32_t count);
    void DeleteAll();
    // An item of one's own (the category chooser): text, image (normal and selected), data.
    HTREEITEM InsertNode(HTREEITEM parent, const std::wstring& text, int image, LPARAM data);
    LPARAM ItemData(HTREEITEM item) const;
    std::wstring ItemText(HTREEITEM item) const;
    HTREEITEM Selected() const;

    // Every item with children expanded (image 0) or collapsed (image 1), recursively; then the
    // first root item is the first visible one and the tree's scroll bars are hidden.
    void ExpandAll();
    void CollapseAll();
    void HideScrollBars();
    bool LinesAtRoot() const;

    // What a click on a chapter does: show that page (set by the reading view).
    void SetPageHandler(std::function<void(int page)> handler) { showPage_ = std::move(handler); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void TextColour(HDC dc, HTREEITEM item) override;
    void DrawSelection(HDC dc, const RECT& rect) override;
    void DrawBackground(HDC dc, const RECT& client) override;
    void DrawLines(HDC dc, HTREEITEM item, const RECT& rect) override;

private:
    void InsertChapters(HTREEITEM parent, const BookChapter* chapters, uint32_t count, int depth);
    void ExpandRecursively(HTREEITEM first, bool expand);
    void SetImage(HTREEITEM item, int image);
    int ControlId() const;

    std::function<void(int page)> showPage_;
    tomelo::UniquePen linePen_;
};
