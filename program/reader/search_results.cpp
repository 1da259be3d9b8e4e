/*
 * Shows the matches of a whole-book search as a list painted here under a count label, and moves
 * between them. Start hands the query to search_, whose reports reach Receive; that appends the
 * matches to matches_, gives the list box its new row count and refreshes the label. The list box
 * stores no rows, so painting and hit testing read matches_, which must be changed before the row
 * count is. Clicks, keys and Step end in Choose, which records the row and passes its match to the
 * owner. A step whose match has not arrived yet waits in pending_ and is tried again after each
 * report.
 */
#include "reader/search_results.h"

#include <windowsx.h>

#include <algorithm>

#include "palette.h"
#include "ui/list_box.h"
#include "ui/scroll_skin.h"
#include "ui/toolkit.h"

namespace {

// The results look like the bookmark list beside them.
constexpr COLORREF kHeadingText = palette::kMarksText;
constexpr COLORREF kSnippetText = RGB(200, 200, 200);
constexpr COLORREF kMatchText = RGB(255, 255, 255);
constexpr COLORREF kMatchBack = RGB(120, 84, 18);
constexpr COLORREF kCountText = RGB(220, 220, 220);
// Pixels from a row's edges: the heading covers 3 to 19, and the snippet lines start at 19 and 35
// and end at 51, so kRowHeight has to leave room for that.
constexpr int kTextLeft = 6;
constexpr int kHeadingTop = 3;
constexpr int kSnippetTop = 19;
constexpr int kLineHeight = 16;
constexpr int kSnippetLines = 2;
constexpr wchar_t kEllipsis[] = L"\u2026";

// One character of a result line as it is drawn (a surrogate pair is one).
struct Glyph {
    std::wstring text;
    bool marked = false;  // part of the match
    // Measured in the font the glyph is drawn with, bold for the match, so layout and drawing
    // agree.
    int width = 0;
};

// Widths come from the font selected in dc at the time, so the caller selects the right one first.
void AppendGlyphs(HDC dc, std::wstring_view text, bool marked, std::vector<Glyph>& glyphs) {
    for (size_t i = 0; i < text.size();) {
        // A high surrogate takes the unit after it along, so a line break or a cut never splits
        // the pair; one at the very end of the text stands alone.
        const size_t units = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
        Glyph glyph{std::wstring(text.substr(i, units)), marked, 0};
        SIZE size{};
        ::GetTextExtentPoint32W(dc, glyph.text.c_str(), static_cast<int>(units), &size);
        glyph.width = size.cx;
        glyphs.push_back(std::move(glyph));
        i += units;
    }
}

int WidthOf(const std::vector<Glyph>& glyphs) {
    int width = 0;
    for (const Glyph& g : glyphs) {
        width += g.width;
    }
    return width;
}

bool IsSpaceGlyph(const Glyph& glyph) {
    return glyph.text == L" ";
}

// The snippet on up to `lines` lines of `width` pixels, the match in view: what precedes it is
// cut from the left ("…") when all of it would not fit, a line breaks after its last space (or
// where it is full), and the last line ends in "…" when the text goes on.
std::vector<std::vector<Glyph>> LayOutSnippet(HDC dc, const reader::Snippet& snippet, HFONT font,
                                              HFONT bold, int width, int lines) {
    const std::wstring& text = snippet.text;
    // Both ends are clamped to the text, as substr throws for a start past the end. With 10
    // characters, a start of 8 and a length of 5, the match is characters 8 and 9.
    const size_t markStart = std::min(snippet.markStart, text.size());
    const size_t markEnd = std::min(markStart + snippet.markLength, text.size());
    std::vector<Glyph> before;
    std::vector<Glyph> marked;
    std::vector<Glyph> after;
    std::vector<Glyph> ellipsis;
    {
        tomelo::SelectedObject look(dc, font);
        AppendGlyphs(dc, std::wstring_view(text).substr(0, markStart), false, before);
        AppendGlyphs(dc, std::wstring_view(text).substr(markEnd), false, after);
        AppendGlyphs(dc, kEllipsis, false, ellipsis);
    }
    {
        tomelo::SelectedObject look(dc, bold);
        AppendGlyphs(dc, std::wstring_view(text).substr(markStart, markEnd - markStart), true,
                     marked);
    }
    // Room for what precedes the match: the lines less the match, a part of what follows and
    // what breaking the lines at spaces may waste.
    const int budget = width * lines;
    // With width 240 and 2 lines the budget is 480; a match of 60 and a following text of 300
    // (counted as 120) leave 480 - 60 - 120 - 40 = 260 for what precedes. The result can be
    // negative for a long match or a narrow list.
    const int room = budget - WidthOf(marked) - std::min(WidthOf(after), width / 2) - width / 6;
    if (WidthOf(before) > room) {
        std::vector<Glyph> kept;
        int used = WidthOf(ellipsis);
        // Walks back from the match, so the words nearest to it are kept; the width of the
        // ellipsis is counted from the start because it is put in front afterwards.
        for (size_t i = before.size(); i > 0 && used + before[i - 1].width <= room; --i) {
            used += before[i - 1].width;
            kept.insert(kept.begin(), before[i - 1]);
        }
        // Otherwise a gap would show between the ellipsis and the first word kept.
        while (!kept.empty() && IsSpaceGlyph(kept.front())) {
            kept.erase(kept.begin());
        }
        kept.insert(kept.begin(), ellipsis.begin(), ellipsis.end());
        before = std::move(kept);
    }
    std::vector<Glyph> all = std::move(before);
    all.insert(all.end(), marked.begin(), marked.end());
    all.insert(all.end(), after.begin(), after.end());

    // The last entry is the line being filled and x is its width so far; both change together.
    std::vector<std::vector<Glyph>> laid(1);
    int x = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Glyph& glyph = all[i];
        if (laid.back().empty() && laid.size() > 1 && IsSpaceGlyph(glyph)) {
            continue;  // a line does not begin with a space
        }
        if (x + glyph.width <= width) {
            laid.back().push_back(glyph);
            x += glyph.width;
            continue;
        }
        if (static_cast<int>(laid.size()) < lines) {
            // Break after the line's last space, unless that would move the whole line.
            std::vector<Glyph>& full = laid.back();
            std::vector<Glyph> carried;
            // Stops before index 0: a space there would carry everything after it and leave an
            // empty line. For "one tw" the space is at index 3, so "tw" is carried, "one" stays
            // and the space itself is dropped. Without a usable space nothing is carried and the
            // line breaks where it is full.
            for (size_t k = full.size(); k > 1; --k) {
                if (IsSpaceGlyph(full[k - 1])) {
                    carried.assign(full.begin() + static_cast<std::ptrdiff_t>(k), full.end());
                    full.resize(k - 1);
                    break;
                }
            }
            // This may reallocate laid and leave the reference full dangling, so full is not used
            // from here on.
            laid.push_back(std::move(carried));
            x = WidthOf(laid.back());
            // The loop's ++i undoes this, even at 0, where the unsigned index wraps round. Each
            // retry has added a line, so a glyph wider than the list reaches the last-line case
            // below instead of repeating for ever.
            --i;  // this glyph again, on the new line
            continue;
        }
        // The last line is full: it ends in "…".
        std::vector<Glyph>& last = laid.back();
        // Glyphs are taken off the end until the ellipsis fits; on a very narrow list it may end
        // up alone.
        while (!last.empty() && x + WidthOf(ellipsis) > width) {
            x -= last.back().width;
            last.pop_back();
        }
        last.insert(last.end(), ellipsis.begin(), ellipsis.end());
        break;
    }
    return laid;
}

}  // namespace

// ---- the list ----

class CSearchResults::List : public tomelo::Window {
public:
    // Keeps a reference to the results that own it and reads their matches and headings through it
    // when painting.
    explicit List(CSearchResults& results) : results_(results) {}

    // With LBS_NODATA the list box knows just a number of rows, set with LB_SETCOUNT; the style
    // requires owner drawing with fixed heights and neither strings nor sorting.
    bool CreateList(HWND parent, UINT id, const std::wstring& face) {
        if (!CreateControl(L"LISTBOX", parent, L"",
                           WS_CHILD | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                               LBS_OWNERDRAWFIXED | LBS_NODATA,
                           0, RECT{0, 0, 10, 10}, id)) {
            return false;
        }
        font_.Reset(ui::MakeFont(face.c_str(), 12));
        bold_.Reset(ui::MakeFont(face.c_str(), 12, false, FW_BOLD));
        Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
        // Paint and the list box's own scrolling and hit testing must use the same row height, or
        // clicks would land on other rows than those seen.
        Send(LB_SETITEMHEIGHT, 0, kRowHeight);
        ui::AttachScrollSkin(Hwnd());
        return true;
    }

    // The rows are the first count matches; the row in view and the chosen one stay.
    void SetCount(size_t count) {
        // Both are read before LB_SETCOUNT so that they can be put back after it. Redrawing is off
        // meanwhile, so the steps between do not show.
        const LRESULT top = Send(LB_GETTOPINDEX);
        const LRESULT selected = Send(LB_GETCURSEL);
        Send(WM_SETREDRAW, FALSE);
        Send(LB_SETCOUNT, count);
        if (count > 0) {
            Send(LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(0, top)));
        }
        // A selection beyond the new count is dropped, as when Clear sets it to 0.
        if (selected != LB_ERR && static_cast<size_t>(selected) < count) {
            Send(LB_SETCURSEL, static_cast<WPARAM>(selected));
        }
        // Turning redrawing on does not paint what was held back, so the whole list is invalidated
        // after it.
        Send(WM_SETREDRAW, TRUE);
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }

    int Selected() const {
        const LRESULT row = Send(LB_GETCURSEL);
        return row == LB_ERR ? -1 : static_cast<int>(row);
    }

    // Selects the row and scrolls it into view.
    void Select(int row) {
        // A selection set by message sends no notification, so Choose can call this without being
        // called again.
        Send(LB_SETCURSEL, static_cast<WPARAM>(row));
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // Painting is taken over completely; the list box's own drawing never runs for these
        // messages.
        if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
            return 0;
        }
        switch (message) {
            case WM_ERASEBKGND:
                // Paint covers the whole client area from a buffer, so erasing first would only
                // flicker.
                return 1;
            case WM_LBUTTONDOWN: {
                // The list box moves its selection first; the row under the mouse is chosen only
                // if it is now the selected one. A click on the row already selected shows its
                // match again.
                const LRESULT result = DefaultProc(message, wparam, lparam);
                const int row = RowAt(lparam);
                if (row >= 0 && row == Selected()) {
                    results_.Choose(row);
                }
                Repaint();
                return result;
            }
            case WM_KEYDOWN: {
                const int before = Selected();
                const LRESULT result = DefaultProc(message, wparam, lparam);
                const int after = Selected();
                // Keys that leave the selection where it was do nothing more, except Enter, which
                // shows the selected match again, for instance after the reader has turned to
                // another page.
                if (after >= 0 && (after != before || wparam == VK_RETURN)) {
                    results_.Choose(after);
                }
                Repaint();
                return result;
            }
            case WM_GETDLGCODE:
                // Enter and the arrows reach the list inside the main window (a dialog); Tab
                // still moves on.
                if (lparam != 0 && reinterpret_cast<const MSG*>(lparam)->message == WM_KEYDOWN &&
                    reinterpret_cast<const MSG*>(lparam)->wParam == VK_RETURN) {
                    return DLGC_WANTALLKEYS;
                }
                return DefaultProc(message, wparam, lparam) | DLGC_WANTARROWS;
            case WM_CHAR:
                return 0;  // no search by typed letters: the rows have no text of their own
            case WM_VSCROLL:
            case WM_MOUSEWHEEL: {
                const LRESULT result = DefaultProc(message, wparam, lparam);
                Repaint();
                return result;
            }
            case WM_MOUSEMOVE:
            case WM_MOUSELEAVE:
                // Leaving the window passes -1, the value RowAt gives for no row.
                if (hot_.Follow(Hwnd(), message, message == WM_MOUSEMOVE ? RowAt(lparam) : -1)) {
                    Repaint();
                }
                break;
            default:
                break;
        }
        return DefaultProc(message, wparam, lparam);
    }

    // The list box draws a row by itself when its selection moves; every row is painted here.
    bool HandleReflected(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message == WM_DRAWITEM) {
            Repaint();
            result = TRUE;
            return true;
        }
        return false;
    }

private:
    void Repaint() { ::InvalidateRect(Hwnd(), nullptr, FALSE); }

    // The row under a point in client coordinates, or -1. The high word of the answer is set for a
    // point outside, where the low word names merely the nearest row; the check against matches_
    // also covers an empty list.
    int RowAt(LPARAM point) const {
        const LRESULT hit = Send(LB_ITEMFROMPOINT, 0, point);
        if (HIWORD(hit) != 0) {
            return -1;
        }
        const int row = LOWORD(hit);
        return static_cast<size_t>(row) < results_.Matches().size() ? row : -1;
    }

    void Paint(HDC dc) {
        const SIZE client = ui::ClientSize(Hwnd());
        ui::PaintOffscreen(dc, client.cx, client.cy, [&](HDC buffer) {
            ui::FillSolid(buffer, 0, 0, client.cx, client.cy, palette::kMarksBack);
            tomelo::SelectedObject font(buffer, font_.Get());
            ::SetBkMode(buffer, TRANSPARENT);
            const int rows = static_cast<int>(results_.Matches().size());
            const int top = static_cast<int>(Send(LB_GETTOPINDEX));
            const int selected = Selected();
            // Starts at the first row in view and stops at the first one wholly below the window,
            // so a row cut off by the lower edge is still drawn. With row 5 on top, row 7 starts
            // at 2 * kRowHeight. The max covers an error answer of -1.
            for (int row = std::max(0, top); row < rows; ++row) {
                const int y = (row - top) * kRowHeight;
                if (y >= client.cy) {
                    break;
                }
                DrawRow(buffer, row, RECT{0, y, client.cx, y + kRowHeight}, row == selected);
            }
        });
    }

    // Expects the normal font and transparent text background that Paint has set in dc.
    void DrawRow(HDC dc, int row, const RECT& rect, bool selected) {
        const reader::BookMatch& match = results_.Matches()[static_cast<size_t>(row)];
        const int x = rect.left + 1;
        const int y = rect.top + 1;
        const int w = rect.right - rect.left - 2;
        const int h = rect.bottom - rect.top - 2;
        // Selection wins over the mouse: a row that is both gets the selected fill.
        if (selected || row == hot_.Row()) {
            ui::FillSolid(dc, x, y, w, h,
                          selected ? palette::kMarksSelectedFill : palette::kMarksHotFill);
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksHighlightFrame);
        } else {
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksRowFrame);
        }
        const int left = rect.left + kTextLeft;
        // The same margin on both sides: a row 240 pixels wide gives text from 6 to 234, a width
        // of 228. A list narrower than the margins gives 0, not a negative width.
        const int width = std::max(0, static_cast<int>(rect.right) - kTextLeft - left);
        // The page and its chapter.
        ::SetTextColor(dc, kHeadingText);
        const std::wstring heading = results_.RowHeading(match);
        RECT line{left, rect.top + kHeadingTop, left + width, rect.top + kHeadingTop + kLineHeight};
        ::DrawTextW(dc, heading.c_str(), static_cast<int>(heading.size()), &line,
                    DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

        // The text around the match on two lines, the match always in view.
        const std::vector<std::vector<Glyph>> lines =
            LayOutSnippet(dc, match.snippet, font_.Get(), bold_.Get(), width, kSnippetLines);
        for (size_t l = 0; l < lines.size(); ++l) {
            const int top = rect.top + kSnippetTop + static_cast<int>(l) * kLineHeight;
            int at = left;
            const std::vector<Glyph>& line = lines[l];
            for (size_t g = 0; g < line.size();) {
                // A run of glyphs of one look at a time.
                size_t end = g;
                // The run's width is the sum of the widths used for the layout, so the match's
                // background and the start of the next run fall where LayOutSnippet reckoned them.
                std::wstring run;
                int runWidth = 0;
                while (end < line.size() && line[end].marked == line[g].marked) {
                    run += line[end].text;
                    runWidth += line[end].width;
                    ++end;
                }
                if (line[g].marked) {
                    // One pixel less than the line height, so that the backgrounds of a match
                    // running over two lines stay apart.
                    ui::FillSolid(dc, RECT{at, top, at + runWidth, top + kLineHeight - 1},
                                  kMatchBack);
                }
                tomelo::SelectedObject look(dc, line[g].marked ? bold_.Get() : font_.Get());
                ::SetTextColor(dc, line[g].marked ? kMatchText : kSnippetText);
                ::TextOutW(dc, at, top + 1, run.c_str(), static_cast<int>(run.size()));
                at += runWidth;
                g = end;
            }
        }
    }

    CSearchResults& results_;
    tomelo::UniqueFont font_;
    tomelo::UniqueFont bold_;
    HotRowFollower hot_;
};

// ---- the results ----

// The count above the rows: its lines inset from the edges, on the list's background.
class CSearchResults::CountLabel : public CIStaticEx {
protected:
    // The line break CountText puts before its second message is honoured here, and long lines
    // wrap; what does not fit in the label's height is cut off.
    void DrawContent(HDC dc, const RECT& client) override {
        const std::wstring text = ui::WindowText(Hwnd());
        RECT rect{client.left + kTextLeft, client.top + 4, client.right - 2, client.bottom};
        ::DrawTextW(dc, text.c_str(), -1, &rect, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
    }
};

// The list gets a reference to an object still being built, which is fine as it only stores it; no
// window exists until Create.
CSearchResults::CSearchResults(SearchResultsOwner& owner)
    : owner_(owner), list_(std::make_unique<List>(*this)), count_(std::make_unique<CountLabel>()) {}

CSearchResults::~CSearchResults() {
    // Reports call Receive on this object, so the search is stopped while the list, the label and
    // the matches still exist.
    search_.Stop();
}

HWND CSearchResults::ListWindow() const {
    return list_->Hwnd();
}

HWND CSearchResults::CountWindow() const {
    return count_->Hwnd();
}

bool CSearchResults::Create(HWND parent, UINT listId, UINT countId,
                            const SearchResultsTexts& texts) {
    // Kept before the windows are made, as the list takes its font face from here.
    texts_ = texts;
    if (!count_->CreateLabel(parent, L"", 0, 0, 10, kCountHeight, countId) ||
        !list_->CreateList(parent, listId, texts_.face)) {
        return false;
    }
    count_->SetTextColour(kCountText);
    count_->SetBackground(palette::kMarksBack);
    // Hidden until the owner shows the results with their tab.
    Show(false);
    return true;
}

// The label keeps its fixed height at the top and the list takes the rest; an area lower than the
// label gives a list of height 0.
void CSearchResults::Place(const RECT& area) {
    const int width = std::max(0L, area.right - area.left);
    const int height = std::max(0L, area.bottom - area.top);
    ::MoveWindow(count_->Hwnd(), area.left, area.top, width, kCountHeight, TRUE);
    const int listTop = kCountHeight;
    ::MoveWindow(list_->Hwnd(), area.left, area.top + listTop, width, std::max(0, height - listTop),
                 TRUE);
}

void CSearchResults::Show(bool visible) {
    visible_ = visible;
    // SW_SHOWNA leaves the activation and the focus where they are.
    for (HWND window : {count_->Hwnd(), list_->Hwnd()}) {
        ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    }
}

// Drops the old results before anything can fail, so after false the list is empty and Holds is
// false for any query. A query that folds to nothing starts no search.
bool CSearchResults::Start(const std::wstring& bookPath, int bookId, int pageCount,
                           const std::wstring& query) {
    Clear();
    const std::wstring folded = reader::FoldForSearch(query).text;
    if (folded.empty()) {
        return false;
    }
    reader::SearchRequest request;
    request.path = bookPath;
    request.query = query;
    request.pageCount = pageCount;
    // Limits the matches listed, not those counted: total_ may become larger than the number of
    // rows.
    request.listLimit = listLimit_;
    if (!search_.Start(list_->Hwnd(), std::move(request),
                       [this](reader::SearchReport&& report) { Receive(std::move(report)); })) {
        return false;
    }
    // Set only once the search has started; Holds compares against these.
    query_ = query;
    folded_ = folded;
    bookId_ = bookId;
    running_ = true;
    UpdateCount();
    return true;
}

// Stops the search before emptying what its reports fill. The list's count is set after matches_
// is empty, so no row is left to paint.
void CSearchResults::Clear() {
    search_.Stop();
    query_.clear();
    folded_.clear();
    bookId_ = 0;
    matches_.clear();
    total_ = 0;
    pagesSearched_ = 0;
    pagesFailed_ = 0;
    running_ = false;
    finished_ = false;
    chosen_ = -1;
    pending_ = Pending::None;
    list_->SetCount(0);
    UpdateCount();
}

// Running or finished both count, so asking again for the same text steps through the results
// instead of searching anew. The folded forms are compared, so spellings that fold alike are the
// same search.
bool CSearchResults::Holds(int bookId, const std::wstring& query) const {
    return bookId != 0 && bookId == bookId_ && (running_ || finished_) &&
           reader::FoldForSearch(query).text == folded_;
}

// The matches of a report are added to those held, while its numbers replace the old ones: reports
// with 3 and then 2 matches leave 5 rows and the total of the second.
void CSearchResults::Receive(reader::SearchReport&& report) {
    for (reader::BookMatch& match : report.matches) {
        matches_.push_back(std::move(match));
    }
    total_ = report.total;
    pagesSearched_ = report.pagesSearched;
    pagesFailed_ = report.pagesFailed;
    if (report.finished) {
        running_ = false;
        finished_ = true;
    }
    list_->SetCount(matches_.size());
    UpdateCount();
    // Comes last: the waiting step needs the new rows in the list box to select one, and finished_
    // to know whether more may come.
    TryPendingStep();
}

// The label's text from the state of the search: the hint without a search, otherwise the count,
// with the searching text before it while running. With 250 matches and 200 rows, the finished
// search adds the line that only the first are listed; unreadable pages take that line's place.
std::wstring CSearchResults::CountText() const {
    if (!running_ && !finished_) {
        return texts_.hint;
    }
    std::wstring text;
    if (total_ == 0) {
        text = running_ ? texts_.searching : texts_.noMatches;
    } else {
        text = reader::TextWithNumber(total_ == 1 ? texts_.oneMatch : texts_.matches, total_);
        if (running_) {
            text = texts_.searching + L" " + text;
        }
    }
    if (pagesFailed_ > 0) {
        text += L"\r\n" +
                reader::TextWithNumber(texts_.pagesUnreadable, static_cast<size_t>(pagesFailed_));
    } else if (total_ > matches_.size() && !running_) {
        text += L"\r\n" + texts_.listedFirst;
    }
    return text;
}

std::wstring CSearchResults::RowHeading(const reader::BookMatch& match) const {
    std::wstring heading = reader::TextWithNumber(texts_.page, static_cast<size_t>(match.page));
    if (!match.chapter.empty()) {
        heading += L" \u00B7 " + match.chapter;
    }
    return heading;
}

void CSearchResults::UpdateCount() {
    count_->SetText(CountText());
}

// Shows the match of a row; a row out of range, such as the -1 of a failed lookup, changes nothing
// and gives false.
bool CSearchResults::Choose(int row) {
    if (row < 0 || static_cast<size_t>(row) >= matches_.size()) {
        return false;
    }
    chosen_ = row;
    // A choice made now replaces a step still waiting, which would otherwise move the reader away
    // later.
    pending_ = Pending::None;
    // After a click or a key the list box has moved its selection already.
    if (list_->Selected() != row) {
        list_->Select(row);
    }
    // The match is passed by reference into matches_, so it lasts only until the next Clear or
    // Receive changes that vector. The call comes last, when chosen_ and the selection are already
    // in place.
    owner_.ShowSearchMatch(matches_[static_cast<size_t>(row)], query_);
    return true;
}

// The first row of this page or a later one, which relies on matches_ being in page order. With
// rows on pages 2, 5, 5 and 9, page 5 gives row 1, page 6 gives row 3 and page 10 gives -1.
int CSearchResults::RowAtOrAfter(int page) const {
    const auto found = std::find_if(matches_.begin(), matches_.end(),
                                    [page](const reader::BookMatch& m) { return m.page >= page; });
    return found == matches_.end() ? -1 : static_cast<int>(found - matches_.begin());
}

// Searches from the end, with the same reliance on page order: for rows on pages 2, 5, 5 and 9,
// page 9 gives row 2 and page 2 gives -1.
int CSearchResults::LastRowBefore(int page) const {
    for (size_t i = matches_.size(); i > 0; --i) {
        if (matches_[i - 1].page < page) {
            return static_cast<int>(i - 1);
        }
    }
    return -1;
}

// Steps from the chosen row while its page is still shown; once the reader has turned to another
// page, the step goes by that page instead. True means a match was shown or the step may still be
// waiting for one.
bool CSearchResults::Step(bool forward, int currentPage) {
    const int rows = static_cast<int>(matches_.size());
    if (chosen_ >= 0 && chosen_ < rows &&
        matches_[static_cast<size_t>(chosen_)].page == currentPage) {
        if (forward && chosen_ + 1 >= rows && running_) {
            pending_ = Pending::Forward;  // the next one has not arrived yet
            // One page on, since looking from the current page would find its first row again
            // instead of a new one.
            pendingFrom_ = currentPage + 1;
            return true;
        }
        if (rows == 0) {
            return false;
        }
        // Wraps at both ends: of 5 rows, forward from row 4 gives 5 % 5 = 0 and backward from row
        // 0 gives 4 % 5 = 4. Adding rows keeps the left side from going negative.
        return Choose(forward ? (chosen_ + 1) % rows : (chosen_ + rows - 1) % rows);
    }
    pending_ = forward ? Pending::Forward : Pending::Backward;
    pendingFrom_ = currentPage;
    if (TryPendingStep()) {
        return true;
    }
    // Without a row yet, a running search means the step stays in pending_ for Receive to try
    // again.
    return running_;
}

// Carries out the waiting step if the rows held already decide it; false leaves it waiting, or
// says that a finished search has no match.
bool CSearchResults::TryPendingStep() {
    if (pending_ == Pending::None || (matches_.empty() && !finished_)) {
        return false;
    }
    int row = -1;
    if (pending_ == Pending::Forward) {
        row = RowAtOrAfter(pendingFrom_);
        if (row < 0 && !finished_) {
            return false;  // it may still come
        }
        if (row < 0) {
            // From page 10 with rows on pages 2 and 5, the step waits while the search runs and
            // goes to row 0 when it has finished.
            row = matches_.empty() ? -1 : 0;  // round to the first
        }
    } else {
        // The last match before the page is known once every page before it has been read.
        if (pagesSearched_ < pendingFrom_ - 1 && !finished_) {
            return false;
        }
        // From page 10 this is reached once 9 pages have been read or the search has finished.
        row = LastRowBefore(pendingFrom_);
        if (row < 0 && !finished_) {
            return false;  // round to the last, which may still come
        }
        if (row < 0) {
            // Round to the last row; with no matches this is -1, which Choose refuses.
            row = static_cast<int>(matches_.size()) - 1;
        }
    }
    // Cleared before Choose, so a refused row does not leave the step waiting.
    pending_ = Pending::None;
    return Choose(row);
}
