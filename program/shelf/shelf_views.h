// The shelf side of the main window as one component: the filter list with the shelf's model,
// the command list and the shelf view, wired to each other. The owner creates it, places its
// children (each is an ordinary child window) and routes its commands to the functions here.
#pragma once

#include <windows.h>

#include <memory>

#include "shelf/book_list.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_view.h"

namespace shelf {

class ShelfViews {
public:
    ShelfViews();
    ~ShelfViews();
    ShelfViews(const ShelfViews&) = delete;
    ShelfViews& operator=(const ShelfViews&) = delete;

    // Creates every view as a child of the parent (placed later by the owner).
    bool Create(HWND parent, const ShelfServices& services, ShelfViewsOwner& owner);

    CBookList& Filters() { return filters_; }
    CBookList& Commands() { return commands_; }
    CeView& View() { return view_; }
    ShelfRecordList& Records() { return filters_.Records(); }
    const ShelfServices& Services() const { return services_; }
    ShelfViewsOwner& Owner() { return *owner_; }

    // Replaces the records (window thread), rebuilds the filter rows and shows every book.
    void FillFromShelf(std::vector<ShelfRecordPtr> records);
    // Shows every book again (filter row 0) and sets the heading: the refresh after a
    // synchronisation.
    void ShowAllBooks();

    // Commands the owner routes here.
    void SetGridMode() { view_.SetMode(CeView::Mode::Grid); }    // 32900 / 1009
    void SetTableMode() { view_.SetMode(CeView::Mode::Table); }  // 32901 / 1010
    bool SortByColumnTitle(const std::wstring& title) {          // 32803
        return view_.SortByColumnTitle(title);
    }

private:
    ShelfServices services_;
    ShelfViewsOwner* owner_ = nullptr;
    CBookList filters_{CBookList::Role::Filter};
    CBookList commands_{CBookList::Role::Commands};
    CeView view_;
};

}  // namespace shelf
