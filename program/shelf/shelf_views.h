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
#include "shelf/local_shelf.h"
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

    // ---- The local shelf (window thread; shelf/local_books.cpp) ----
    // Reads "local.shelf" of the user folder into the kept records (at creation). False when
    // the file is there but cannot be read: it is then never written over in this run.
    bool LoadLocalShelf();
    const LocalShelfFile& LocalShelf() const { return local_; }
    // Converts the files into local books under a wait dialog (a bar, the current file's
    // name), adds them to the shelf and its file, shows the "On this computer" row, and names
    // the files that were not added, with their reasons, in one message at the end. The number
    // of books added.
    size_t AddLocalBooks(const std::vector<std::wstring>& files);
    // Removes a local book (its converted file, its marks, its download entry; never the
    // original) after the user confirmed; false when it was not removed.
    bool RemoveLocalBook(int32_t bookId, bool ask = true);
    // The platform's open dialog over the main window, several files at once, filtered to the
    // kinds the local shelf takes; the chosen paths (none when it was cancelled).
    std::vector<std::wstring> ChooseLocalFiles() const;
    // The original file of a local book; empty for another book.
    std::wstring LocalOriginal(int32_t bookId) const;
    // Tests convert through their own converter.
    void SetLocalConverter(LocalBookConverter converter) { converter_ = std::move(converter); }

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
    LocalShelfFile local_;
    bool localReadable_ = true;  // false: the file could not be read and is left alone
    LocalBookConverter converter_;
    // Merges books a worker converted (window thread): into the shelf, its file and the records.
    void TakeLocalBooks(const std::vector<LocalBook>& added, int32_t nextId,
                        const std::vector<ShelfRecordPtr>& records);
    void SaveLocal();
    void ShowLocalBooks();
    friend class ShelfSynchroniser;
};

}  // namespace shelf
