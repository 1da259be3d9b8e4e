/*
 * Creates the shelf's child windows over the one record list the filter list owns, shows refills
 * through filter row 0 and opens books in the online reader; Create comes first, as it stores the
 * services and owner used later.
 */
#include "shelf/shelf_views.h"

#include <shellapi.h>

#include "ids.h"
#include "service/client.h"
#include "shell/text.h"

namespace shelf {

ShelfViews::ShelfViews() = default;

ShelfViews::~ShelfViews() = default;

bool ShelfViews::Create(HWND parent, const ShelfServices& services, ShelfViewsOwner& owner) {
    services_ = services;
    owner_ = &owner;
    const RECT none{0, 0, 10, 10};
    if (services.context != nullptr) {
        LoadLocalShelf();
    }
    // The view goes first because the filter and download lists are handed it; the chain stops at
    // the first failure, leaving the later ones uncreated.
    return view_.Create(parent, kShelfViewId, none, services, filters_.Records(), owner) &&
           filters_.Create(parent, none, services, owner, &view_) &&
           commands_.Create(parent, none, services, owner) &&
           downloads_.Create(parent, none, services, filters_.Records(), view_, owner);
}

void ShelfViews::FillFromShelf(std::vector<ShelfRecordPtr> records) {
    filters_.FillFromShelf(std::move(records));
    ShowAllBooks();
}

void ShelfViews::ShowAllBooks() {
    filters_.ChooseRow(0);
}

std::wstring ShelfViews::OnlineReaderAddress(int32_t bookId) const {
    const std::string base =
        services_.context != nullptr ? services_.context->baseAddress : std::string();
    return AnsiToWide(base.c_str()) + L"/reader/online.html?bookid=" + std::to_wstring(bookId);
}

bool ShelfViews::OpenOnlineReader(int32_t bookId) {
    // Id 0 passes only when a record has it; other ids are not looked up.
    if (bookId == 0 && !filters_.FindRecord(0)) {
        return false;
    }
    const std::wstring address = OnlineReaderAddress(bookId);
    if (browser_) {
        return browser_(address);
    }
    // ShellExecuteW reports success as a value above 32, so 2 (file not found) gives false.
    return reinterpret_cast<INT_PTR>(::ShellExecuteW(owner_->MainWindow(), L"open", address.c_str(),
                                                     nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace shelf
