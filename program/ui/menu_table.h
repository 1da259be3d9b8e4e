// Popup menus as data: a menu is a table of entries (the language pack's item number, the
// command, and when the entry shows); one builder turns a table into a popup for the moment's
// conditions, and one tracker shows it with the dark owner-drawn look and returns the choice.
#pragma once

#include <windows.h>

#include <functional>
#include <span>
#include <string>

#include "base/handles.h"

class CIMenu;

namespace ui {

// Conditions of an entry: it shows when every condition it names holds at the opening.
enum MenuWhen : unsigned {
    kMenuAlways = 0,
    kMenuReadingShown = 1u << 0,   // the reading view is in front
    kMenuReadingHidden = 1u << 1,  // it is not
    kMenuWithRow = 1u << 2,        // the menu was opened over a row (a book, a document)
    kMenuWithoutRow = 1u << 3,     // it was not
    kMenuRunning = 1u << 4,        // the row's transfer runs
    kMenuNotRunning = 1u << 5,     // it does not
    kMenuLocalBook = 1u << 6,      // the row is a book added from this computer
    kMenuServiceBook = 1u << 7,    // it is not (a book of the service, or no row)
};

struct MenuEntry {
    int item = -1;     // the item's number in the language pack's menu; -1: a separator
    UINT command = 0;  // sent when the item is chosen
    unsigned when = kMenuAlways;
};

constexpr MenuEntry MenuSeparator(unsigned when = kMenuAlways) {
    return MenuEntry{-1, 0, when};
}

struct MenuTable {
    int number = 0;  // the menu's number in the language pack
    std::span<const MenuEntry> entries;
};

// The item text of (menu, item) in the active language.
using MenuTextLookup = std::function<std::wstring(int menu, int item)>;

// The popup of the entries whose conditions hold in context (MenuWhen bits). A separator shows
// only between two shown items (never first, last or twice in a row). Null when the platform
// gave no menu.
tomelo::UniqueMenu BuildPopup(const MenuTable& table, unsigned context,
                              const MenuTextLookup& text);

// Shows the popup at the screen point over the owner (brought to the front first, so that a
// click elsewhere closes it), with the look's owner-drawn items, and returns the chosen command
// (0 for none). The owner's WM_MEASUREITEM/WM_DRAWITEM must reach the look while it shows.
// Window thread of the owner.
UINT TrackPopup(HWND owner, HMENU popup, POINT screen, CIMenu& look);

// The point below a control's bottom left corner, where the menu of a tool button opens.
POINT BelowControl(HWND control);

}  // namespace ui
