#include "shelf/shelf_views.h"

#include "ids.h"

namespace shelf {

ShelfViews::ShelfViews() = default;

ShelfViews::~ShelfViews() = default;

bool ShelfViews::Create(HWND parent, const ShelfServices& services, ShelfViewsOwner& owner) {
    services_ = services;
    owner_ = &owner;
    const RECT none{0, 0, 10, 10};
    return view_.Create(parent, kShelfViewId, none, services, filters_.Records(), owner) &&
           filters_.Create(parent, none, services, owner, &view_) &&
           commands_.Create(parent, none, services, owner);
}

void ShelfViews::FillFromShelf(std::vector<ShelfRecordPtr> records) {
    filters_.FillFromShelf(std::move(records));
    ShowAllBooks();
}

void ShelfViews::ShowAllBooks() {
    filters_.ChooseRow(0);
}

}  // namespace shelf
