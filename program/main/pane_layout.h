// The main window's pane layout: where every child goes for a client size, the two splitter
// offsets and what the open page and the shelf show. A pure function of its input, so that the
// table of rectangles can be tested without a window.
#pragma once

#include <windows.h>

namespace mainwin {

struct PaneLayoutInput {
    int width = 0;           // W: client width
    int height = 0;          // H: client height
    int splitOffset = 0;     // c: the vertical splitter's offset
    int downloadOffset = 0;  // d: the horizontal splitter's offset (120 while it is hidden)
    bool lastBookShown = false;  // a last book is recorded: its panel sits above the filters
    bool pageHasNotes = false;   // the open page has notes: the page view ends above the strip
    bool readingView = false;    // the reading view is in front: the whole-book search button
};

// Rectangles in client pixels (left, top, right, bottom).
struct PaneLayout {
    // The header.
    RECT menuMain, menuReading, menuUpload, menuSort;
    RECT modeTable, modeGrid;
    RECT readerBookmark, readerNote, readerContents, zoomOut, zoomIn;
    RECT pagePrevious, pageNext, pageBox, pagePicture;
    RECT searchBox, searchPicture, searchBackward, searchForward;
    RECT searchBook;  // the whole-book search button (reading view), the box shorter beside it
    RECT headerLabel, pageCount;
    // The left pane.
    RECT titleLabel, authorLabel, bookmarkList, commandList, contentsTree, filterList;
    RECT searchResults;  // the whole-book search's count and list: the bookmark list's room
    RECT verticalSplit;
    // The right pane.
    RECT pageArea;  // the page view and the note strip together
    RECT pageView, noteStrip, shelfView, horizontalSplit, downloadList, uploadQueue, uploadedList;
};

// The download list's room below the shelf view while the horizontal splitter is hidden.
constexpr int kHiddenSplitOffset = 120;

PaneLayout ComputePaneLayout(const PaneLayoutInput& in);

// The vertical splitter's offset after a move by distance, kept so that the left pane keeps 150
// pixels and the right pane 300; the horizontal splitter's likewise within its room.
int ClampSplitOffset(int offset, int distance, int clientWidth);
int ClampDownloadOffset(int offset, int distance, int clientHeight);

}  // namespace mainwin
