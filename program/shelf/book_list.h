// CBookList: the list boxes left of the shelf view. The filter list (control id 0) chooses
// which books the shelf view shows, counts them per row and owns the shelf's model, the
// records of the online shelf; the command list (control id -1) has four command rows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "shelf/shelf_model.h"
#include "shelf/shelf_owner.h"
#include "shell/shelf_record.h"
#include "ui/lists.h"

namespace shelf {

class CeView;

class CBookList : public CIListBox {
public:
    enum class Role { Filter, Commands };

    explicit CBookList(Role role);
    ~CBookList() override;

    // Creates the list with its fixed rows. The filter list shows its books in the view.
    bool Create(HWND parent, const RECT& rect, const ShelfServices& services,
                ShelfViewsOwner& owner, CeView* view = nullptr);
    Role GetRole() const { return role_; }

    // ---- The filter list's model (safe from any thread) ----
    const ShelfRecordList& Records() const { return records_; }
    ShelfRecordList& Records() { return records_; }
    ShelfRecordPtr FindRecord(int32_t bookId) const { return records_.Find(bookId); }

    // ---- Window thread ----
    // Replaces every record with the new ones (in shelf order), rebuilds the category rows
    // and all counts and selects row 0. The shelf view is refilled by the caller.
    void FillFromShelf(std::vector<ShelfRecordPtr> records);
    // Removes the category rows and counts the rows again from the records.
    void RebuildCategoryRows();
    // What a click on a row does: shows its books in the view, gives the view the focus and
    // sets the shelf heading. The command list runs the row's command instead.
    void ChooseRow(int row);
    // The heading of the selected row, "<text> (<rows in the view>)", empty without one.
    std::wstring Heading() const;
    int Count(int row) const;
    std::wstring RowText(int row) const;
    int SelectedRow() const { return static_cast<int>(Send(LB_GETCURSEL)); }

    // The command of a command list row; 0 for none.
    static UINT CommandOfRow(int row);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void DrawBackgrounds(HDC dc) override;
    void TextColour(HDC dc, int row) override;
    void DrawRowText(HDC dc, int row, const RECT& rect) override;

private:
    void SetHoverRow(int row);
    std::wstring Text(int number) const { return services_.Text(number); }

    const Role role_;
    ShelfServices services_;
    ShelfViewsOwner* owner_ = nullptr;
    CeView* view_ = nullptr;
    ShelfRecordList records_;
    int hoverRow_ = -1;
    bool tracking_ = false;
};

}  // namespace shelf
