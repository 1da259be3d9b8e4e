// Numbers of the skin's pictures, made by tools/skin (tomelo-skin). Do not edit.
// Types: BITMAP and ICON as usual; "PNG" and "IMG" (TIFF) are custom types found by
// name, e.g. FindResourceW(module, MAKEINTRESOURCEW(IDR_SPLASH), L"PNG").
#ifndef TOMELO_SKIN_H
#define TOMELO_SKIN_H

#define IDI_PROGRAM              128  // ICON program icon: frames, about box, tray, window (16-256)
#define IDB_CAPTION_CLOSE        129  // BITMAP close button strip 7 x 8x8; cell 1 is the message box's close glyph
#define IDB_CAPTION_MAXIMIZE     130  // BITMAP maximize button strip 7 x 9x8
#define IDB_CAPTION_MINIMIZE     131  // BITMAP minimize button strip 7 x 9x8
#define IDB_ACCOUNT_PLATE        132  // BITMAP plate behind the account name 140x22
#define IDB_ACCOUNT_FRAME        137  // BITMAP account picture frame and placeholder 44x44
#define IDB_MENU_COLUMN          142  // BITMAP menu image column 23x562, one 23x22 cell per item
#define IDB_MENU_GRID            143  // BITMAP menu icons of 32900: highlighted, normal, grayed 18x18, black transparent
#define IDB_MENU_TABLE           144  // BITMAP menu icons of 32901
#define IDB_MENU_SORT            146  // BITMAP menu icons of 32803
#define IDB_MENU_HELP            165  // BITMAP menu icons of 32808
#define IDB_LIST_ICONS           168  // BITMAP list and tree images 47 x 18x18, magenta transparent
#define IDR_SPLIT_VERTICAL       173  // IMG vertical splitter picture 8x48 (last row fills the bar)
#define IDB_BAR_GRID             174  // BITMAP skin bitmap of frames: scroll bar host grid 9 x 3 cells of 13x13
#define IDB_LOGO                 175  // BITMAP logo for the caption band
#define IDB_TREE_GLYPHS          176  // BITMAP tree expand glyphs 2 x 14x15 (collapsed, expanded), magenta transparent
#define IDB_BUTTON               183  // BITMAP dialog and message box buttons 7 x 80x20
#define IDB_WAIT_BAR             187  // BITMAP wait dialog bar 272x20: caps of 4, column 4 done, column 267 to do
#define IDR_SHELF_SELECTION      188  // IMG shelf grid selection image 130x180 with alpha
#define IDB_WIZARD_BANNER        190  // BITMAP sign-in wizard banner 488x71
#define IDB_CHECK_SHARE          192  // BITMAP share check box 9 x 27x34 (details dialog, wizard)
#define IDB_PANE_TAB_BAND        193  // BITMAP band behind the left pane's tabs 8x41, stretched across
#define IDR_SPLIT_HORIZONTAL     194  // IMG horizontal splitter picture 48x9 (first column fills the bar)
#define IDB_UPLOAD_BAR           195  // BITMAP upload and download progress 93x8: first column done, last to do
#define IDI_MSG_QUESTION         198  // ICON message icon: questions
#define IDI_MSG_INFORMATION      199  // ICON message icon: notices and successes
#define IDB_SCROLL_SKIN          202  // BITMAP scroll bar frame skin 64x96
#define IDI_MSG_WARNING          204  // ICON message icon: failures and checks
#define IDI_MSG_ERROR            205  // ICON message icon: the note fetch failure
#define IDB_LAST_BOOK_PANEL      207  // BITMAP panel behind the last book 184x96
#define IDB_BUTTON_SMALL         208  // BITMAP small " ..." buttons 7 x 31x20
#define IDR_DEFAULT_COVER        216  // PNG default cover 84x112
#define IDB_ENDLESS_BAR          217  // BITMAP endless and segmented bar 38x20: caps, track columns 11 and 34, marker
#define IDB_RELEASE_BUTTON       219  // BITMAP device list release buttons 7 x 19x19
#define IDR_SPLASH               223  // PNG splash picture 480x300 with alpha
#define IDB_HEADER_BAND          225  // BITMAP tool band under the caption 8x50, stretched across
#define IDB_PAGE_FIELD           229  // BITMAP picture 229 at the page number box 27x22
#define IDB_SEARCH_PICTURE       230  // BITMAP picture 230 beside the search box 20x20
#define IDB_GUIDE                231  // BITMAP reading guide picture 425x260
#define IDB_CHECK_GUIDE          232  // BITMAP guide check box 9 x 16x16
#define IDR_COVER_FRAME          240  // PNG cover frame 27x27, nine parts with 9-pixel corners
#define IDR_SHELF_ITEM_BUTTON    241  // PNG grid item button 2 x 20x20 (normal, menu open)
#define IDR_SHELF_PROGRESS       242  // PNG grid download bar 80x16 (upper half empty, lower half fill)
#define IDB_TABLE_STATES         243  // BITMAP shelf table state icons 5 x 22x22, magenta transparent
#define IDB_TAB_SHELF            244  // BITMAP tab 1004 (shelf) 9 x 31x27
#define IDB_TAB_READER           245  // BITMAP tab 1005 (reading) 9 x 31x27
#define IDB_TAB_UPLOAD           246  // BITMAP tab 1058 (uploads) 9 x 31x27
#define IDB_PANE_TAB_BOOKS       247  // BITMAP left pane tab 1065 9 x 50x41, black transparent
#define IDB_PANE_TAB_CONTENTS    248  // BITMAP left pane tab 1067 9 x 50x41, black transparent
#define IDB_MODE_GRID            249  // BITMAP display mode 1009 (grid) 9 x 29x27
#define IDB_MODE_TABLE           250  // BITMAP display mode 1010 (table) 9 x 29x27
#define IDB_MENU_BUTTON          251  // BITMAP tool buttons that open menus (1006, 1007, 1011, 1059) 7 x 110x22
#define IDB_READER_BOOKMARK      252  // BITMAP reader button 1014 (add bookmark) 7 x 29x27
#define IDB_READER_NOTE          253  // BITMAP reader button 1015 (add note) 7 x 29x27
#define IDB_READER_CONTENTS      254  // BITMAP reader button 1016 (show or hide the reading view) 7 x 29x27
#define IDB_ZOOM_OUT             255  // BITMAP reader button 1025 (zoom out) 7 x 29x27
#define IDB_ZOOM_IN              256  // BITMAP reader button 1026 (zoom in) 7 x 29x27
#define IDB_PAGE_PREVIOUS        257  // BITMAP page button 1041 (previous) 7 x 19x19
#define IDB_PAGE_NEXT            258  // BITMAP page button 1042 (next) 7 x 19x19
#define IDB_SEARCH_PREVIOUS      259  // BITMAP search button 1021 (backwards) 7 x 19x19
#define IDB_SEARCH_NEXT          260  // BITMAP search button 1022 (forwards) 7 x 19x19
#define IDB_RADIO                261  // BITMAP radio buttons (search scope) 9 x 15x15, black transparent
#define IDB_SEARCH_BOOK          262  // BITMAP search button 1069 (the whole book) 7 x 19x19
#define IDB_PANE_TAB_RESULTS     263  // BITMAP left pane tab 1068 (search results) 9 x 50x41, black transparent

#endif
