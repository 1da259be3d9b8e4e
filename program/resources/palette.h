// The program's colours in one place, each named for what it paints (COLORREF values written as
// red, green, blue). The program's code takes its colours from here and has no colour literals of
// its own; a colour that two windows share because they look alike has one name, colours that
// only happen to be equal have one each.
#pragma once

#include <windows.h>

namespace palette {

// ---- plain colours and keys ----
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// The transparent colour of the list, tree and menu image strips.
constexpr COLORREF kMagentaKey = RGB(255, 0, 255);

// ---- the skinned frame: every dialog and the main window ----
constexpr COLORREF kDialogBody = RGB(43, 43, 43);         // the client area of a dialog
constexpr COLORREF kCaptionBand = RGB(61, 61, 61);        // the caption band and the edge bands
constexpr COLORREF kFrameOutline = RGB(83, 83, 83);       // outline, corners, inner frame line
constexpr COLORREF kFrameShadow = RGB(23, 23, 23);        // the dark line inside the frame line
constexpr COLORREF kCaptionText = RGB(255, 255, 255);     // the caption label
constexpr COLORREF kCaptionTipBack = RGB(255, 255, 225);  // tips of the caption buttons
constexpr COLORREF kCaptionTipText = RGB(0, 0, 0);
// A line engraved into a dialog's body above its buttons: a dark row and a light one.
constexpr COLORREF kEngravedDark = RGB(0, 0, 0);
constexpr COLORREF kEngravedLight = RGB(60, 60, 60);

// ---- the toolkit's controls, as they are until their owner gives them other colours ----
constexpr COLORREF kButtonDisabledText = RGB(128, 128, 128);
constexpr COLORREF kButtonDisabledShadow = RGB(255, 255, 255);
constexpr COLORREF kEditText = RGB(0, 0, 0);
constexpr COLORREF kEditBack = RGB(255, 255, 255);
constexpr COLORREF kEditOuterTopLeft = RGB(128, 128, 128);
constexpr COLORREF kEditOuterBottomRight = RGB(190, 190, 190);
constexpr COLORREF kEditInner = RGB(255, 255, 255);
constexpr COLORREF kLabelText = RGB(0, 0, 0);
constexpr COLORREF kLinkNormal = RGB(255, 255, 255);
constexpr COLORREF kLinkHover = RGB(255, 165, 0);
constexpr COLORREF kProgressToDo = RGB(212, 208, 200);  // the image bar's part still to do
constexpr COLORREF kProgressText = RGB(0, 0, 0);
constexpr COLORREF kWaitBarText = RGB(80, 80, 80);
constexpr COLORREF kToggleDisabledText = RGB(128, 128, 128);
constexpr COLORREF kRichText = RGB(255, 255, 255);
// The tooltip that paints itself: a light fill inside a white band and a grey one.
constexpr COLORREF kTipBack = RGB(255, 255, 230);
constexpr COLORREF kTipText = RGB(0, 0, 0);
constexpr COLORREF kTipInnerBand = RGB(255, 255, 255);
constexpr COLORREF kTipOuterBand = RGB(200, 200, 200);

// ---- menus ----
constexpr COLORREF kMenuRow = RGB(41, 41, 41);
constexpr COLORREF kMenuHighlight = RGB(57, 57, 57);
constexpr COLORREF kMenuHighlightFrame = RGB(105, 105, 105);
constexpr COLORREF kMenuText = RGB(229, 229, 229);
constexpr COLORREF kMenuSeparatorDark = RGB(25, 25, 25);
constexpr COLORREF kMenuSeparatorLight = RGB(52, 52, 52);
constexpr COLORREF kMenuBorderOuter = RGB(83, 83, 83);  // outer and inner lines
constexpr COLORREF kMenuBorderMiddle = RGB(61, 61, 61);

// ---- the light lists (list view, list box, tree, header as the toolkit makes them) ----
constexpr COLORREF kLightListSelection = RGB(10, 30, 120);
constexpr COLORREF kLightListBack = RGB(222, 222, 222);
constexpr COLORREF kLightListGrid = RGB(180, 180, 180);
constexpr COLORREF kLightListEvenRow = RGB(219, 230, 231);
constexpr COLORREF kLightListOddRow = RGB(248, 248, 246);
constexpr COLORREF kLightListHotRow = RGB(232, 238, 230);  // list box and tree
constexpr COLORREF kLightListHotTopLeft = RGB(210, 210, 210);
constexpr COLORREF kLightListBoxHotBottomRight = RGB(160, 160, 160);
constexpr COLORREF kLightTreeHotBottomRight = RGB(170, 170, 170);
constexpr COLORREF kLightListBoxStripe = RGB(235, 235, 235);
constexpr COLORREF kLightListBoxRow = RGB(255, 255, 255);
constexpr COLORREF kInactiveRowText = RGB(168, 168, 168);
constexpr COLORREF kInactiveRowShadow = RGB(255, 255, 255);
constexpr COLORREF kLightTreeBack = RGB(255, 255, 255);
constexpr COLORREF kLightTreeLines = RGB(168, 168, 168);
constexpr COLORREF kLightTreeTopLeft = RGB(128, 128, 128);
constexpr COLORREF kLightTreeBottomRight = RGB(200, 200, 200);
constexpr COLORREF kLightHeaderBack = RGB(212, 208, 200);
constexpr COLORREF kLightHeaderItemFrame = RGB(160, 160, 160);
constexpr COLORREF kLightHeaderHotItem = RGB(200, 200, 200);

// ---- the dark lists (downloads, uploads, shelf table) and their header ----
constexpr COLORREF kDarkListBack = RGB(19, 19, 19);  // and every even row
constexpr COLORREF kDarkListOddRow = RGB(24, 24, 24);
constexpr COLORREF kDarkListGrid = RGB(34, 34, 34);
constexpr COLORREF kDarkListSelection = RGB(54, 54, 54);
constexpr COLORREF kDarkListBarFrame = RGB(121, 121, 121);  // the frame of a progress bar
constexpr COLORREF kDarkHeaderBack = RGB(42, 42, 42);
constexpr COLORREF kDarkHeaderItem = RGB(62, 62, 62);
constexpr COLORREF kDarkHeaderHotItem = RGB(74, 74, 74);
constexpr COLORREF kDarkHeaderText = RGB(200, 200, 200);

// ---- the sign-in wizard ----
constexpr COLORREF kWizardField = RGB(29, 29, 29);        // edits and the terms text
constexpr COLORREF kWizardFieldBorder = RGB(43, 43, 43);  // the sign-in page's edits
constexpr COLORREF kWizardText = RGB(255, 255, 255);
constexpr COLORREF kTermsInnerFrame = RGB(20, 20, 20);
constexpr COLORREF kTermsOuterFrame = RGB(62, 62, 62);
constexpr COLORREF kWizardLinkHover = RGB(220, 220, 0);
constexpr COLORREF kWizardLinkNormal = RGB(0, 220, 0);

// ---- the small dialogs (about, guide, details, name) and the device list ----
constexpr COLORREF kSmallDialogField = RGB(43, 43, 43);
constexpr COLORREF kDetailsTitle = RGB(33, 133, 233);  // the book's title in the details box
constexpr COLORREF kDetailsCaption = RGB(160, 160, 160);
constexpr COLORREF kDeviceListFrame = RGB(83, 83, 83);
constexpr COLORREF kDeviceButtonStrip = RGB(19, 19, 19);

// ---- the reading view ----
constexpr COLORREF kPageBack = RGB(255, 255, 255);  // a page without a stored background
constexpr COLORREF kPageLineFeed = RGB(0, 0, 0);    // segment ends, and text without a style
constexpr COLORREF kPageUnreadableText = RGB(128, 128, 128);
constexpr COLORREF kNoteStripBack = RGB(25, 25, 25);
constexpr COLORREF kNoteStripText = RGB(250, 250, 250);
constexpr COLORREF kContentsBack = RGB(19, 19, 19);
constexpr COLORREF kContentsParentText = RGB(255, 155, 55);  // chapters with sub-chapters
constexpr COLORREF kContentsLeafText = RGB(200, 200, 200);
constexpr COLORREF kContentsSelectionFill = RGB(32, 32, 32);
constexpr COLORREF kContentsSelectionFrame = RGB(85, 85, 85);
constexpr COLORREF kContentsLines = RGB(78, 78, 78);
constexpr COLORREF kMarksBack = RGB(19, 19, 19);
constexpr COLORREF kMarksSelectedFill = RGB(62, 62, 62);
constexpr COLORREF kMarksHotFill = RGB(51, 51, 51);
constexpr COLORREF kMarksHighlightFrame = RGB(85, 85, 85);
constexpr COLORREF kMarksRowFrame = RGB(57, 57, 57);
constexpr COLORREF kMarksText = RGB(231, 231, 111);
constexpr COLORREF kNoteDialogBox = RGB(32, 32, 32);
constexpr COLORREF kNoteDialogLabel = RGB(240, 240, 240);
constexpr COLORREF kNoteDialogInnerFrame = RGB(20, 20, 20);
constexpr COLORREF kNoteDialogOuterFrame = RGB(62, 62, 62);
// The reading window tool's header.
constexpr COLORREF kReadingField = RGB(29, 29, 29);
constexpr COLORREF kReadingDimText = RGB(160, 160, 160);
constexpr COLORREF kReadingCaptionText = RGB(200, 200, 200);
constexpr COLORREF kReadingPageFieldFrame = RGB(72, 72, 72);

// ---- the shelf ----
constexpr COLORREF kShelfBack = RGB(19, 19, 19);  // grid and table
constexpr COLORREF kShelfOddRow = RGB(24, 24, 24);
constexpr COLORREF kShelfSelectedRow = RGB(44, 44, 44);
constexpr COLORREF kShelfAccentText = RGB(233, 133, 33);
constexpr COLORREF kShelfSelectedTitle = RGB(187, 113, 0);
constexpr COLORREF kShelfTableGrid = RGB(30, 30, 30);
constexpr COLORREF kFilterListBack = RGB(19, 19, 19);
constexpr COLORREF kFilterListSelectedFill = RGB(39, 39, 39);
constexpr COLORREF kFilterListSelectedFrame = RGB(55, 55, 55);
constexpr COLORREF kFilterListHoverFill = RGB(32, 32, 32);
constexpr COLORREF kFilterListHoverFrame = RGB(42, 42, 42);
constexpr COLORREF kFilterListSelectedText = RGB(233, 133, 33);

// ---- the upload's details and category dialogs ----
constexpr COLORREF kDetailsFieldBack = RGB(19, 19, 19);
constexpr COLORREF kDetailsFieldOuterBorder = RGB(62, 62, 62);
constexpr COLORREF kDetailsFieldInnerBorder = RGB(25, 25, 25);
constexpr COLORREF kDetailsBoxInnerFrame = RGB(20, 20, 20);
constexpr COLORREF kCategoryTreeOuterFrame = RGB(83, 83, 83);
constexpr COLORREF kCategoryTreeInnerFrame = RGB(23, 23, 23);

// ---- the main window's header and left column ----
constexpr COLORREF kHeaderField = RGB(29, 29, 29);        // the page and search boxes, empty covers
constexpr COLORREF kHeaderFieldOuterTopLeft = RGB(16, 16, 16);
constexpr COLORREF kHeaderFieldOuterBottomRight = RGB(64, 64, 64);
constexpr COLORREF kMainPane = RGB(43, 43, 43);           // the window's body under the panes
constexpr COLORREF kHeaderBand = RGB(48, 48, 48);         // the band under the shelf heading
constexpr COLORREF kAccountName = RGB(230, 230, 230);     // the account's name, the last book's title
constexpr COLORREF kHeaderDimText = RGB(160, 160, 160);   // page count, author lines

// ---- the reading view's own header (a window without the main window's header) ----
constexpr COLORREF kReaderTitle = RGB(240, 240, 240);
constexpr COLORREF kReaderAuthor = RGB(160, 160, 160);
constexpr COLORREF kReaderPageBoxText = RGB(235, 235, 235);
constexpr COLORREF kReaderPageBoxBack = RGB(30, 30, 30);
constexpr COLORREF kReaderPageCount = RGB(200, 200, 200);

}  // namespace palette
