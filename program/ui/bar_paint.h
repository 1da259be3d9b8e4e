// What the two skinned scroll bars paint alike: the frame skin's bars (scroll_skin.h) and the bar
// host's bars (bar_host.h) are laid out along their length in the same parts, and both draw their
// thumb from a first cap, a middle and a last cap. Each keeps its own geometry, sources and
// states; the order of the parts and the thumb's pieces live here. Window thread (GDI only).
#pragma once

#include <windows.h>

#include <functional>

namespace ui {

// A bar along its length, in the painter's coordinates: [start, end), arrows of `arrow` pixels at
// both ends, the thumb at [thumbStart, thumbStart + thumbLength) when it is shown.
struct BarPieces {
    int start = 0;
    int end = 0;
    int arrow = 0;
    int thumbStart = 0;
    int thumbLength = 0;
    bool thumbShown = false;
};

// The parts, numbered as the scroll codes a press on them sends.
enum BarPart : int {
    kBarFirstArrow = 0,
    kBarSecondArrow = 1,
    kBarPageBefore = 2,
    kBarPageAfter = 3,
    kBarThumb = 5,
};

// Calls paint(part, from, to) for every part of the bar. With room for both arrows (2 x arrow <
// length): the first arrow, then either the page before the thumb, the thumb and the page after
// it, or (no thumb shown) the whole track as the page before; last the second arrow. Without that
// room the two arrows take half the length each and a middle pixel left over is track. Empty
// parts are left out.
void ForEachBarPart(const BarPieces& bar,
                    const std::function<void(int part, int from, int to)>& paint);

// A thumb's three pieces in a source picture: the caps are copied at their length along the bar,
// the middle is stretched, or tiled, over what is left between them. Across the bar every piece
// is drawn `thickness` pixels thick.
struct ThumbSource {
    HDC dc = nullptr;
    RECT first{};  // the cap at the thumb's start
    RECT middle{};
    RECT last{};  // the cap at its end
    int cap = 0;  // pixels of each cap along the bar (less when the thumb is shorter)
    int thickness = 0;
    bool tileMiddle = false;
};

// Draws a thumb along [from, to) of a bar, its side at `side` across the bar (x of a vertical
// bar, y of a horizontal one).
void DrawThumbPieces(HDC dc, bool vertical, int from, int to, int side, const ThumbSource& source);

}  // namespace ui
