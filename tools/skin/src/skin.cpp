// The resource table: every picture under its number, type and file name.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "art.h"
#include "palette.h"

namespace skin {

namespace {

using namespace pal;

std::string FileName(const char* prefix, int id, const std::string& name, const char* ext) {
    return std::string(prefix) + std::to_string(id) + "_" + name + "." + ext;
}

SkinImage Bitmap(int id, std::string macro, const std::string& name, std::string use,
                 const Canvas& c) {
    for (const Color& p : c.pixels())
        if (p.a != 255)
            throw std::logic_error("bitmap " + std::to_string(id) + " has transparent pixels");
    return {id,
            Kind::Bitmap,
            std::move(macro),
            FileName("bmp", id, name, "bmp"),
            std::move(use),
            EncodeBmp24(c)};
}

SkinImage Png(int id, std::string macro, const std::string& name, std::string use,
              const Canvas& c) {
    return {id,
            Kind::Png,
            std::move(macro),
            FileName("png", id, name, "png"),
            std::move(use),
            EncodePng(c, true)};
}

SkinImage Tiff(int id, std::string macro, const std::string& name, std::string use, const Canvas& c,
               bool alpha) {
    return {id,
            Kind::Tiff,
            std::move(macro),
            FileName("img", id, name, "tif"),
            std::move(use),
            EncodeTiff(c, alpha)};
}

SkinImage IconGroup(int id, std::string macro, const std::string& name, std::string use,
                    const std::vector<Canvas>& sizes) {
    return {id,
            Kind::Icon,
            std::move(macro),
            FileName("ico", id, name, "ico"),
            std::move(use),
            EncodeIco(sizes)};
}

const char* TypeName(Kind kind) {
    switch (kind) {
        case Kind::Bitmap:
            return "BITMAP";
        case Kind::Icon:
            return "ICON";
        case Kind::Png:
            return "PNG";
        case Kind::Tiff:
            return "IMG";
    }
    return "";
}

}  // namespace

std::vector<SkinImage> BuildSkin() {
    std::vector<SkinImage> s;
    // Program and message icons.
    s.push_back(IconGroup(128, "IDI_PROGRAM", "program",
                          "program icon: frames, about box, tray, window (16-256)", ProgramIcon()));
    s.push_back(IconGroup(198, "IDI_MSG_QUESTION", "question", "message icon: questions",
                          MessageIcon(Icon::Question)));
    s.push_back(IconGroup(199, "IDI_MSG_INFORMATION", "information",
                          "message icon: notices and successes", MessageIcon(Icon::Info)));
    s.push_back(IconGroup(204, "IDI_MSG_WARNING", "warning", "message icon: failures and checks",
                          MessageIcon(Icon::Warning)));
    s.push_back(IconGroup(205, "IDI_MSG_ERROR", "error", "message icon: the note fetch failure",
                          MessageIcon(Icon::Error)));

    // Frame and caption buttons.
    s.push_back(Bitmap(129, "IDB_CAPTION_CLOSE", "caption_close",
                       "close button strip 7 x 8x8; cell 1 is the message box's close glyph",
                       CaptionButtonStrip(CaptionGlyph::Close)));
    s.push_back(Bitmap(130, "IDB_CAPTION_MAXIMIZE", "caption_maximize",
                       "maximize button strip 7 x 9x8",
                       CaptionButtonStrip(CaptionGlyph::Maximize)));
    s.push_back(Bitmap(131, "IDB_CAPTION_MINIMIZE", "caption_minimize",
                       "minimize button strip 7 x 9x8",
                       CaptionButtonStrip(CaptionGlyph::Minimize)));
    s.push_back(Bitmap(174, "IDB_BAR_GRID", "bar_grid",
                       "skin bitmap of frames: scroll bar host grid 9 x 3 cells of 13x13",
                       BarGrid()));

    // Buttons.
    s.push_back(Bitmap(183, "IDB_BUTTON", "button", "dialog and message box buttons 7 x 80x20",
                       PushButtonStrip(80, 20, kBody)));
    s.push_back(Bitmap(208, "IDB_BUTTON_SMALL", "button_small", "small \" ...\" buttons 7 x 31x20",
                       PushButtonStrip(31, 20, kBody)));
    s.push_back(Bitmap(219, "IDB_RELEASE_BUTTON", "release_button",
                       "device list release buttons 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::Release, kList)));
    s.push_back(Bitmap(192, "IDB_CHECK_SHARE", "check_share",
                       "share check box 9 x 27x34 (details dialog, wizard)",
                       CheckBoxStrip(27, 34, 13, 7, 4, kBody)));
    s.push_back(Bitmap(232, "IDB_CHECK_GUIDE", "check_guide", "guide check box 9 x 16x16",
                       CheckBoxStrip(16, 16, 13, 1, 1, kBody)));

    // Bars.
    s.push_back(Bitmap(187, "IDB_WAIT_BAR", "wait_bar",
                       "wait dialog bar 272x20: caps of 4, column 4 done, column 267 to do",
                       WaitBar()));
    s.push_back(Bitmap(195, "IDB_UPLOAD_BAR", "upload_bar",
                       "upload and download progress 93x8: first column done, last to do",
                       UploadBar()));
    s.push_back(Bitmap(217, "IDB_ENDLESS_BAR", "endless_bar",
                       "endless and segmented bar 38x20: caps, track columns 11 and 34, marker",
                       EndlessBar()));
    s.push_back(
        Bitmap(202, "IDB_SCROLL_SKIN", "scroll_skin", "scroll bar frame skin 64x96", ScrollSkin()));

    // Lists, trees and menus.
    s.push_back(Bitmap(168, "IDB_LIST_ICONS", "list_icons",
                       "list and tree images 47 x 18x18, magenta transparent", ListStrip()));
    s.push_back(Bitmap(176, "IDB_TREE_GLYPHS", "tree_glyphs",
                       "tree expand glyphs 2 x 14x15 (collapsed, expanded), magenta transparent",
                       TreeGlyphs()));
    s.push_back(Bitmap(142, "IDB_MENU_COLUMN", "menu_column",
                       "menu image column 23x562, one 23x22 cell per item", MenuColumn()));
    s.push_back(Bitmap(143, "IDB_MENU_GRID", "menu_grid",
                       "menu icons of 32900: highlighted, normal, grayed 18x18, black transparent",
                       MenuIcons(Symbol::Grid)));
    s.push_back(Bitmap(144, "IDB_MENU_TABLE", "menu_table", "menu icons of 32901",
                       MenuIcons(Symbol::Table)));
    s.push_back(
        Bitmap(146, "IDB_MENU_SORT", "menu_sort", "menu icons of 32803", MenuIcons(Symbol::Sort)));
    s.push_back(
        Bitmap(165, "IDB_MENU_HELP", "menu_help", "menu icons of 32808", MenuIcons(Symbol::Help)));

    // Main window.
    s.push_back(Tiff(173, "IDR_SPLIT_VERTICAL", "split_vertical",
                     "vertical splitter picture 8x48 (last row fills the bar)", SplitterVertical(),
                     false));
    s.push_back(Tiff(194, "IDR_SPLIT_HORIZONTAL", "split_horizontal",
                     "horizontal splitter picture 48x9 (first column fills the bar)",
                     SplitterHorizontal(), false));
    s.push_back(Bitmap(225, "IDB_HEADER_BAND", "header_band",
                       "tool band under the caption 8x50, stretched across", HeaderBand()));
    s.push_back(Bitmap(175, "IDB_LOGO", "logo", "logo for the caption band", Logo()));
    s.push_back(Bitmap(193, "IDB_PANE_TAB_BAND", "pane_tab_band",
                       "band behind the left pane's tabs 8x41, stretched across", PaneTabBand()));
    s.push_back(Bitmap(207, "IDB_LAST_BOOK_PANEL", "last_book_panel",
                       "panel behind the last book 184x96", LastBookPanel()));
    s.push_back(Bitmap(137, "IDB_ACCOUNT_FRAME", "account_frame",
                       "account picture frame and placeholder 44x44", AccountFrame()));
    s.push_back(Bitmap(132, "IDB_ACCOUNT_PLATE", "account_plate",
                       "plate behind the account name 140x22", AccountPlate()));
    s.push_back(Bitmap(229, "IDB_PAGE_FIELD", "page_field",
                       "picture 229 at the page number box 27x22", PageField()));
    s.push_back(Bitmap(230, "IDB_SEARCH_PICTURE", "search_picture",
                       "picture 230 beside the search box 20x20", SearchPicture()));
    s.push_back(Bitmap(244, "IDB_TAB_SHELF", "tab_shelf", "tab 1004 (shelf) 9 x 31x27",
                       ToolTabStrip(31, 27, Symbol::Library, kHeader)));
    s.push_back(Bitmap(245, "IDB_TAB_READER", "tab_reader", "tab 1005 (reading) 9 x 31x27",
                       ToolTabStrip(31, 27, Symbol::OpenBook, kHeader)));
    s.push_back(Bitmap(246, "IDB_TAB_UPLOAD", "tab_upload", "tab 1058 (uploads) 9 x 31x27",
                       ToolTabStrip(31, 27, Symbol::Upload, kHeader)));
    s.push_back(Bitmap(247, "IDB_PANE_TAB_BOOKS", "pane_tab_books",
                       "left pane tab 1065 9 x 50x41, black transparent",
                       PaneTabStrip(50, 41, Symbol::Books, kPane)));
    s.push_back(Bitmap(248, "IDB_PANE_TAB_CONTENTS", "pane_tab_contents",
                       "left pane tab 1067 9 x 50x41, black transparent",
                       PaneTabStrip(50, 41, Symbol::ListTree, kPane)));
    s.push_back(Bitmap(249, "IDB_MODE_GRID", "mode_grid", "display mode 1009 (grid) 9 x 29x27",
                       ToolTabStrip(29, 27, Symbol::Grid, kHeader)));
    s.push_back(Bitmap(250, "IDB_MODE_TABLE", "mode_table", "display mode 1010 (table) 9 x 29x27",
                       ToolTabStrip(29, 27, Symbol::Table, kHeader)));
    s.push_back(Bitmap(251, "IDB_MENU_BUTTON", "menu_button",
                       "tool buttons that open menus (1006, 1007, 1011, 1059) 7 x 110x22",
                       MenuButtonStrip(110, 22, kHeader)));
    s.push_back(Bitmap(252, "IDB_READER_BOOKMARK", "reader_bookmark",
                       "reader button 1014 (add bookmark) 7 x 29x27",
                       SymbolButtonStrip(29, 27, Symbol::BookmarkAdd, kHeader)));
    s.push_back(Bitmap(253, "IDB_READER_NOTE", "reader_note",
                       "reader button 1015 (add note) 7 x 29x27",
                       SymbolButtonStrip(29, 27, Symbol::Note, kHeader)));
    s.push_back(Bitmap(254, "IDB_READER_CONTENTS", "reader_contents",
                       "reader button 1016 (show or hide the reading view) 7 x 29x27",
                       SymbolButtonStrip(29, 27, Symbol::Contents, kHeader)));
    s.push_back(Bitmap(255, "IDB_ZOOM_OUT", "zoom_out", "reader button 1025 (zoom out) 7 x 29x27",
                       SymbolButtonStrip(29, 27, Symbol::ZoomOut, kHeader)));
    s.push_back(Bitmap(256, "IDB_ZOOM_IN", "zoom_in", "reader button 1026 (zoom in) 7 x 29x27",
                       SymbolButtonStrip(29, 27, Symbol::ZoomIn, kHeader)));
    s.push_back(Bitmap(257, "IDB_PAGE_PREVIOUS", "page_previous",
                       "page button 1041 (previous) 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::ChevronLeft, kHeader)));
    s.push_back(Bitmap(258, "IDB_PAGE_NEXT", "page_next", "page button 1042 (next) 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::ChevronRight, kHeader)));
    s.push_back(Bitmap(259, "IDB_SEARCH_PREVIOUS", "search_previous",
                       "search button 1021 (backwards) 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::ChevronUp, kHeader)));
    s.push_back(Bitmap(260, "IDB_SEARCH_NEXT", "search_next",
                       "search button 1022 (forwards) 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::ChevronDown, kHeader)));
    s.push_back(Bitmap(261, "IDB_RADIO", "radio",
                       "radio buttons (search scope) 9 x 15x15, black transparent",
                       RadioStrip(15, kHeader)));
    s.push_back(Bitmap(262, "IDB_SEARCH_BOOK", "search_book",
                       "search button 1069 (the whole book) 7 x 19x19",
                       SymbolButtonStrip(19, 19, Symbol::FindInBook, kHeader)));
    s.push_back(Bitmap(263, "IDB_PANE_TAB_RESULTS", "pane_tab_results",
                       "left pane tab 1068 (search results) 9 x 50x41, black transparent",
                       PaneTabStrip(50, 41, Symbol::FoundList, kPane)));

    // Shelf view.
    s.push_back(Tiff(188, "IDR_SHELF_SELECTION", "shelf_selection",
                     "shelf grid selection image 130x180 with alpha", SelectionImage(), true));
    s.push_back(
        Png(216, "IDR_DEFAULT_COVER", "default_cover", "default cover 84x112", DefaultCover()));
    s.push_back(Png(240, "IDR_COVER_FRAME", "cover_frame",
                    "cover frame 27x27, nine parts with 9-pixel corners", CoverFrame()));
    s.push_back(Png(241, "IDR_SHELF_ITEM_BUTTON", "shelf_item_button",
                    "grid item button 2 x 20x20 (normal, menu open)", ShelfItemButton()));
    s.push_back(Png(242, "IDR_SHELF_PROGRESS", "shelf_progress",
                    "grid download bar 80x16 (upper half empty, lower half fill)",
                    ShelfProgress()));
    s.push_back(Bitmap(243, "IDB_TABLE_STATES", "table_states",
                       "shelf table state icons 5 x 22x22, magenta transparent",
                       TableStateStrip()));

    // Dialog pictures.
    s.push_back(Png(223, "IDR_SPLASH", "splash", "splash picture 480x300 with alpha", Splash()));
    s.push_back(Bitmap(190, "IDB_WIZARD_BANNER", "wizard_banner", "sign-in wizard banner 488x71",
                       WizardBanner()));
    s.push_back(Bitmap(231, "IDB_GUIDE", "guide", "reading guide picture 425x260", GuidePicture()));

    std::sort(s.begin(), s.end(),
              [](const SkinImage& a, const SkinImage& b) { return a.id < b.id; });
    return s;
}

std::string SkinRc(const std::vector<SkinImage>& images) {
    std::string out =
        "// The skin's pictures, made by tools/skin (tomelo-skin). Do not edit: change the\n"
        "// generator and run it again. Paths are relative to program/resources, the folder of\n"
        "// the resource script that includes this file.\n"
        "#include \"skin.h\"\n\n";
    char line[512];
    for (const SkinImage& image : images) {
        std::snprintf(line, sizeof line, "%-24s %-6s \"skin/%s\"\n", image.macro.c_str(),
                      TypeName(image.kind), image.file.c_str());
        out += line;
    }
    return out;
}

std::string SkinHeader(const std::vector<SkinImage>& images) {
    std::string out =
        "// Numbers of the skin's pictures, made by tools/skin (tomelo-skin). Do not edit.\n"
        "// Types: BITMAP and ICON as usual; \"PNG\" and \"IMG\" (TIFF) are custom types found by\n"
        "// name, e.g. FindResourceW(module, MAKEINTRESOURCEW(IDR_SPLASH), L\"PNG\").\n"
        "#ifndef TOMELO_SKIN_H\n#define TOMELO_SKIN_H\n\n";
    char line[512];
    for (const SkinImage& image : images) {
        std::snprintf(line, sizeof line, "#define %-24s %d  // %s %s\n", image.macro.c_str(),
                      image.id, TypeName(image.kind), image.use.c_str());
        out += line;
    }
    out += "\n#endif\n";
    return out;
}

}  // namespace skin
