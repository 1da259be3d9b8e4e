// The shelf side of the main window as one component: the filter list with the shelf's model,
// the command list, the shelf view, the download list and the synchronisation, wired to each
// other. The owner creates it, places its children (each is an ordinary child window) and routes
// its commands to the functions here.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shelf/book_list.h"
#include "shelf/down_list.h"
#include "shelf/shelf_owner.h"
#include "shelf/shelf_view.h"
#include "shelf/synchroniser.h"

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
    CDownList& Downloads() { return downloads_; }
    ShelfSynchroniser& Synchroniser() { return synchroniser_; }
    ShelfRecordList& Records() { return filters_.Records(); }
    const ShelfRecordList& Records() const { return filters_.Records(); }
    size_t RecordCount() const { return filters_.Records().Records().size(); }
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
    // 32883: the selected book (or the given one) onto the download list.
    bool QueueDownload(int32_t bookId) { return downloads_.QueueDownload(bookId); }
    // 32899: the book in the service's online reader, in the browser; false without a book.
    bool OpenOnlineReader(int32_t bookId);
    // "<service>/reader/online.html?bookid=<id>".
    std::wstring OnlineReaderAddress(int32_t bookId) const;
    // How an address is opened (default: the shell's "open" verb, shown normally); tests
    // replace it.
    void SetBrowser(std::function<bool(const std::wstring& address)> browser) {
        browser_ = std::move(browser);
    }

private:
    ShelfServices services_;
    ShelfViewsOwner* owner_ = nullptr;
    // The filter list owns the records the other views and the workers use: it goes last.
    CBookList filters_{CBookList::Role::Filter};
    CBookList commands_{CBookList::Role::Commands};
    CeView view_;
    CDownList downloads_;
    ShelfSynchroniser synchroniser_{*this};
    std::function<bool(const std::wstring&)> browser_;
};

}  // namespace shelf
