#include "ui/bar_paint.h"

#include <algorithm>

namespace ui {

void ForEachBarPart(const BarPieces& bar,
                    const std::function<void(int part, int from, int to)>& paint) {
    auto part = [&](int kind, int from, int to) {
        if (to > from) {
            paint(kind, from, to);
        }
    };
    const int length = bar.end - bar.start;
    if (length <= 0) {
        return;
    }
    if (2 * bar.arrow < length) {
        part(kBarFirstArrow, bar.start, bar.start + bar.arrow);
        const int trackStart = bar.start + bar.arrow;
        const int trackEnd = bar.end - bar.arrow;
        if (bar.thumbShown) {
            const int thumbEnd = bar.thumbStart + bar.thumbLength;
            part(kBarPageBefore, trackStart, bar.thumbStart);
            part(kBarPageAfter, thumbEnd, trackEnd);
            part(kBarThumb, bar.thumbStart, thumbEnd);
        } else {
            part(kBarPageBefore, trackStart, trackEnd);
        }
        part(kBarSecondArrow, trackEnd, bar.end);
        return;
    }
    const int half = length / 2;
    part(kBarFirstArrow, bar.start, bar.start + half);
    part(kBarSecondArrow, bar.end - half, bar.end);
    part(kBarPageBefore, bar.start + half, bar.end - half);
}

namespace {

// Copies a source rectangle to a target rectangle: plainly when the sizes agree, else stretched.
void CopyPiece(HDC dc, const RECT& target, HDC source, const RECT& from) {
    const int w = target.right - target.left;
    const int h = target.bottom - target.top;
    const int sw = from.right - from.left;
    const int sh = from.bottom - from.top;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        return;
    }
    if (w == sw && h == sh) {
        ::BitBlt(dc, target.left, target.top, w, h, source, from.left, from.top, SRCCOPY);
    } else {
        ::StretchBlt(dc, target.left, target.top, w, h, source, from.left, from.top, sw, sh,
                     SRCCOPY);
    }
}

}  // namespace

void DrawThumbPieces(HDC dc, bool vertical, int from, int to, int side, const ThumbSource& s) {
    const int length = to - from;
    if (length <= 0 || s.dc == nullptr) {
        return;
    }
    const int cap = std::min(s.cap, length / 2);
    // A piece along [a, b) of the bar, taking `along` pixels of the source from `offset`.
    auto piece = [&](int a, int b, RECT source) {
        const RECT target =
            vertical ? RECT{side, a, side + s.thickness, b} : RECT{a, side, b, side + s.thickness};
        CopyPiece(dc, target, s.dc, source);
    };
    auto alongPart = [&](RECT source, int offset, int count) {
        if (vertical) {
            source.top += offset;
            source.bottom = source.top + count;
        } else {
            source.left += offset;
            source.right = source.left + count;
        }
        return source;
    };
    const int firstLength = vertical ? s.first.bottom - s.first.top : s.first.right - s.first.left;
    const int lastLength = vertical ? s.last.bottom - s.last.top : s.last.right - s.last.left;
    piece(from, from + cap, alongPart(s.first, 0, std::min(cap, firstLength)));
    const int middleFrom = from + cap;
    const int middleTo = to - cap;
    if (s.tileMiddle) {
        const int step = std::max<int>(
            1, vertical ? s.middle.bottom - s.middle.top : s.middle.right - s.middle.left);
        for (int at = middleFrom; at < middleTo; at += step) {
            const int count = std::min(step, middleTo - at);
            piece(at, at + count, alongPart(s.middle, 0, count));
        }
    } else {
        piece(middleFrom, middleTo, s.middle);
    }
    piece(middleTo, to,
          alongPart(s.last, std::max(0, lastLength - cap), std::min(cap, lastLength)));
}

}  // namespace ui
