#include "main/pane_layout.h"

#include <algorithm>

namespace mainwin {

namespace {

RECT Rect(int x, int y, int width, int height) {
    return RECT{x, y, x + width, y + height};
}

}  // namespace

PaneLayout ComputePaneLayout(const PaneLayoutInput& in) {
    const int w = in.width;
    const int h = in.height;
    const int c = in.splitOffset;
    const int d = in.downloadOffset;
    PaneLayout l{};
    l.menuMain = Rect(w - 175, 0, 110, 21);
    l.menuReading = Rect(129, 37, 110, 22);
    l.menuUpload = Rect(129, 37, 110, 22);
    l.menuSort = Rect(w - 327, 35, 110, 22);
    l.modeTable = Rect(w - 441, 33, 29, 27);
    l.modeGrid = Rect(w - 404, 33, 29, 27);
    // Where the table's rectangles overlap, the smaller moves by the least that separates them:
    // the page picture (W - 356) covered the page box's first digit and moves 19 pixels left,
    // taking the page buttons with it; the search picture (W - 202) lay half under the zoom in
    // button and moves 11 pixels right. The three reader buttons (W - 364, W - 329, W - 294) would
    // cover the page box and the page count: they sit left of the page buttons, in the room the
    // display mode buttons leave on the reading page.
    l.readerBookmark = Rect(w - 507, 35, 29, 27);
    l.readerNote = Rect(w - 476, 35, 29, 27);
    l.readerContents = Rect(w - 445, 35, 29, 27);
    l.zoomOut = Rect(w - 252, 35, 29, 27);
    l.zoomIn = Rect(w - 220, 35, 29, 27);
    l.pagePrevious = Rect(w - 414, 37, 19, 19);
    l.pageNext = Rect(w - 395, 37, 19, 19);
    l.pageBox = Rect(w - 348, 41, 43, 14);
    l.pagePicture = Rect(w - 375, 32, 27, 22);
    l.searchBox = Rect(w - 170, 41, 108, 14);
    l.searchPicture = Rect(w - 191, 34, 20, 20);
    l.searchBackward = Rect(w - 58, 37, 19, 19);
    l.searchForward = Rect(w - 39, 37, 19, 19);
    // The whole book's search button sits between the box and the search buttons; the box
    // gives up the room while the reading view shows it.
    l.searchBook = Rect(w - 81, 37, 19, 19);
    if (in.readingView) {
        l.searchBox = Rect(w - 170, 41, 87, 14);
    }
    // The shelf's heading names the chosen filter row with its count. 80 pixels from W - 540 cut
    // the longer English names ("On this computer (3)"): the label reaches 145 pixels left from
    // where those 80 ended (room the shelf page leaves free) and its text keeps to the right
    // edge, next to the display mode buttons.
    l.headerLabel = Rect(w - 600, 41, 145, 20);
    l.pageCount = Rect(w - 297, 42, 29, 27);

    l.titleLabel = Rect(88, 170, c + 107, 27);
    l.authorLabel = Rect(88, 196, c + 107, 27);
    l.bookmarkList = Rect(13, 130, c + 184, h - 143);
    l.commandList = Rect(13, 185, c + 184, h - 198);
    l.contentsTree = Rect(13, 240, c + 184, h - 253);
    l.searchResults = l.bookmarkList;
    l.filterList =
        in.lastBookShown ? Rect(13, 335, c + 184, h - 348) : Rect(13, 188, c + 184, h - 201);
    l.verticalSplit = Rect(c + 198, 71, 8, h - 76);

    l.pageArea = Rect(c + 206, 71, w - c - 211, h - 76);
    l.pageView = Rect(c + 206, 71, w - c - 211, in.pageHasNotes ? h - 176 : h - 76);
    l.noteStrip = Rect(c + 206, h - 96, w - c - 211, 91);
    l.shelfView = Rect(c + 206, 71, w - c - 211, d + h - 196);
    l.horizontalSplit = Rect(c + 206, d + h - 125, w - c - 211, 9);
    l.downloadList = Rect(c + 206, d + h - 117, w - c - 211, 112 - d);
    l.uploadQueue = Rect(c + 206, 71, w - c - 211, h - 176);
    l.uploadedList = Rect(c + 206, h - 96, w - c - 211, 91);
    return l;
}

int ClampSplitOffset(int offset, int distance, int clientWidth) {
    return std::clamp(offset + distance, -47, std::max(-47, clientWidth - 511));
}

int ClampDownloadOffset(int offset, int distance, int clientHeight) {
    return std::clamp(offset + distance, std::min(100, 300 - clientHeight), 100);
}

}  // namespace mainwin
