// CMarkList: the bookmark list of the reading view (and of any list of named rows in the same
// look). Each row shows a name with the plain bookmark icon (14), the selected row the amber one
// (13), and carries the page it goes to (0: none). Dark look: background (19, 19, 19), rows
// framed (57, 57, 57), the row under the mouse filled (51, 51, 51), the selected row (62, 62, 62),
// both framed (85, 85, 85), text (231, 231, 111).
//
// A click on a row with a page shows that page; a right click selects the row under the mouse
// before the default handling (the owner's context menu).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/lists.h"

class CMarkList : public CIListBox {
public:
    static constexpr int kRowIcon = 14;
    static constexpr int kSelectedIcon = 13;

    CMarkList();
    ~CMarkList() override;

    bool CreateMarkList(HWND parent, int id, const RECT& rect);
    void SetShowIcons(bool show);

    // The book whose rows are shown (0 for none).
    int BookId() const { return bookId_; }
    void SetBookId(int bookId) { bookId_ = bookId; }

    // A row with its page (0: the row goes nowhere).
    int AppendRow(const std::wstring& name, int page);
    int SelectedRow() const;
    void SelectRow(int row);
    int PageOfRow(int row) const;
    std::wstring TextOfRow(int row) const;
    void SetRowText(int row, const std::wstring& text);
    int TopRow() const { return FirstVisible(); }
    void SetTopRow(int row);
    int HotRowIndex() const { return hot_.Row(); }

    // What a click on a row with a page does.
    void SetPageHandler(std::function<void(int page)> handler) { showPage_ = std::move(handler); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void DrawBackgrounds(HDC dc) override;
    void DrawRowImages(HDC dc) override;
    void DrawRowText(HDC dc, int row, const RECT& rect) override;
    void TextColour(HDC dc, int row) override;

private:
    int RowAt(LPARAM point) const;

    HIMAGELIST icons_ = nullptr;
    bool showIcons_ = true;
    int bookId_ = 0;
    HotRowFollower hot_;
    std::function<void(int page)> showPage_;
};
