// The main window's popup menus as data: for each menu its number in the language pack and its
// entries (item number, command, when it shows). The upload lists keep their own two tables.
#pragma once

#include "ui/menu_table.h"

namespace mainwin {

// The menus of the main window by number: 0 main (button 1007), 1 reading (1006), 2 sort
// (1011), 3 tray, 4 contents tree, 5 shelf view, 6 bookmark list, 7 download list, 8 upload
// (1059). Null for another number.
const ui::MenuTable* MainMenuTable(int menu);

}  // namespace mainwin
