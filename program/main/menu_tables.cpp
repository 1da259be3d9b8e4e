/*
 * Holds the main window's popup menus as constant tables and finds one by its number. Each entry
 * pairs an item number with a command and, where needed, the conditions under which it applies.
 * Item numbers count within their own menu: Help is 13 in menu 0 and 17 in menu 1. Nothing here
 * changes at run time, so the moment's state has to come from whoever opens the menu.
 */
#include "main/menu_tables.h"

#include <iterator>

#include "ids.h"

namespace mainwin {

namespace {

using ui::MenuEntry;
using ui::MenuSeparator;
namespace cmd = ids::cmd;

// The conditions come in opposite pairs, so two entries can share one command and differ in text,
// as items 8 and 9 of menu 0 do.
constexpr unsigned kReading = ui::kMenuReadingShown;
constexpr unsigned kNotReading = ui::kMenuReadingHidden;
constexpr unsigned kRow = ui::kMenuWithRow;
constexpr unsigned kNoRow = ui::kMenuWithoutRow;
constexpr unsigned kLocal = ui::kMenuLocalBook;
constexpr unsigned kService = ui::kMenuServiceBook;

// Menu 0 ends with one item per language pack, added when it opens.
constexpr MenuEntry kMain[] = {
    {2, cmd::SelectGrid},
    {3, cmd::SelectTable},
    {5, cmd::SyncShelf},
    {6, cmd::SyncAll},
    MenuSeparator(),
    {15, cmd::AddLocalBooks},
    MenuSeparator(),
    {8, cmd::ToggleReadingView, kNotReading},
    {9, cmd::ToggleReadingView, kReading},
    MenuSeparator(),
    {13, cmd::Help},
    {14, cmd::About},
};

constexpr MenuEntry kReadingMenu[] = {
    {0, cmd::BookDetails}, {1, cmd::ShowGuide},     MenuSeparator(),      {2, cmd::ZoomIn},
    {3, cmd::ZoomOut},     {12, cmd::PagePrevious}, {13, cmd::PageNext},  {14, cmd::FocusPageBox},
    MenuSeparator(),       {20, cmd::ExportMarks},  {21, cmd::CopyMarks}, MenuSeparator(),
    {17, cmd::Help},       {18, cmd::About},
};

// Each item sorts by the column whose title is the item's text.
constexpr MenuEntry kSort[] = {
    {0, cmd::SortShelf}, {1, cmd::SortShelf}, {2, cmd::SortShelf},
    {4, cmd::SortShelf}, {5, cmd::SortShelf}, {6, cmd::SortShelf},
};

constexpr MenuEntry kTray[] = {
    {0, cmd::About},
    {1, cmd::Help},
    MenuSeparator(),
    {3, cmd::CloseWindow},
};

constexpr MenuEntry kContents[] = {
    {0, cmd::ExpandAll},
    {1, cmd::CollapseAll},
};

// Items 6 and 7 appear twice because their place depends on the row: with one they join the book's
// entries, without one they follow a separator of their own. With a row and the reading view
// hidden, the first item 6 is the match. A change to one pair belongs in the other too.
constexpr MenuEntry kShelf[] = {
    {0, cmd::OpenBook, kRow},
    {1, cmd::OnlineReader, kService},
    MenuSeparator(),
    {4, cmd::BookDetails, kRow},
    {5, cmd::SyncBookMarks, kRow | kService},
    {6, cmd::ToggleReadingView, kNotReading | kRow},
    {7, cmd::ToggleReadingView, kReading | kRow},
    MenuSeparator(kNoRow),
    {6, cmd::ToggleReadingView, kNotReading | kNoRow},
    {7, cmd::ToggleReadingView, kReading | kNoRow},
    MenuSeparator(),
    {8, cmd::ShowBookInFolder, kRow},
    MenuSeparator(),
    {10, cmd::QueueDownload, kService},
    {14, cmd::RemoveLocalBook, kRow | kLocal},
    {15, cmd::UploadLocalBook, kRow | kLocal},
    MenuSeparator(),
    {13, cmd::AddLocalBooks},
    {12, cmd::ExportAllMarks},
};

constexpr MenuEntry kBookmarks[] = {
    {0, cmd::GoToBookmark},   MenuSeparator(),     {2, cmd::AddBookmark}, {3, cmd::RenameBookmark},
    {4, cmd::DeleteBookmark}, MenuSeparator(),     {6, cmd::NewNote},     MenuSeparator(),
    {8, cmd::ExportMarks},    {9, cmd::CopyMarks},
};

// Items 0 and 1 send the same command, so its handler must find out for itself whether the
// download is running.
constexpr MenuEntry kDownloads[] = {
    {0, cmd::StartDownload, kRow | ui::kMenuNotRunning},
    {1, cmd::StartDownload, kRow | ui::kMenuRunning},
    {2, cmd::DeleteDownload, kRow},
    MenuSeparator(),
    {3, cmd::RemoveDownloaded},
    MenuSeparator(),
    {5, cmd::ShowDownloadInFolder, kRow},
    {6, cmd::PauseResumeDownload, kRow},
    MenuSeparator(),
    {8, cmd::ToggleReadingView},
};

constexpr MenuEntry kUpload[] = {
    {0, cmd::AddUploadDocument},
    MenuSeparator(),
    {2, cmd::Help},
};

// The first field is the key of the lookup, so the order here is free, but a repeated number would
// hide the later table.
constexpr ui::MenuTable kTables[] = {
    {0, kMain},     {1, kReadingMenu}, {2, kSort},      {3, kTray},   {4, kContents},
    {5, kShelf},    {6, kBookmarks},   {7, kDownloads}, {8, kUpload},
};

}  // namespace

// The result points into static data: it stays valid for the whole run and the caller must not
// free it.
const ui::MenuTable* MainMenuTable(int menu) {
    for (const ui::MenuTable& table : kTables) {
        if (table.number == menu) {
            return &table;
        }
    }
    return nullptr;
}

}  // namespace mainwin
