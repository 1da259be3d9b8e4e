#include "reader/search_results.h"

#include <windowsx.h>

#include <algorithm>

#include "palette.h"
#include "ui/scroll_skin.h"
#include "ui/toolkit.h"

namespace {

// The results look like the bookmark list beside them.
constexpr COLORREF kHeadingText = palette::kMarksText;
constexpr COLORREF kSnippetText = RGB(200, 200, 200);
constexpr COLORREF kMatchText = RGB(255, 255, 255);
constexpr COLORREF kMatchBack = RGB(120, 84, 18);
constexpr COLORREF kCountText = RGB(220, 220, 220);
constexpr int kTextLeft = 6;
constexpr int kHeadingTop = 3;
constexpr int kSnippetTop = 20;
constexpr int kLineHeight = 16;
constexpr wchar_t kEllipsis[] = L"\u2026";

int TextWidth(HDC dc, const std::wstring& text) {
    return text.empty() ? 0 : ui::TextSize(dc, text).cx;
}

// The end of the text that fits into width pixels (with "…" before it when it is cut).
std::wstring FittingEnd(HDC dc, const std::wstring& text, int width) {
    if (TextWidth(dc, text) <= width) {
        return text;
    }
    const int room = width - TextWidth(dc, kEllipsis);
    if (room <= 0) {
        return L"";
    }
    // Cumulative widths of the prefixes; the width of the suffix from k is total - dx[k - 1].
    std::vector<int> dx(text.size());
    SIZE total{};
    ::GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), 0, nullptr, dx.data(),
                            &total);
    size_t k = 1;
    while (k < text.size() && total.cx - dx[k - 1] > room) {
        ++k;
    }
    return kEllipsis + text.substr(k);
}

}  // namespace

// ---- the list ----

class CSearchResults::List : public tomelo::Window {
public:
    explicit List(CSearchResults& results) : results_(results) {}

    bool CreateList(HWND parent, UINT id, const std::wstring& face) {
        if (!CreateControl(L"LISTBOX", parent, L"",
                           WS_CHILD | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                               LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_WANTKEYBOARDINPUT,
                           0, RECT{0, 0, 10, 10}, id)) {
            return false;
        }
        font_.Reset(ui::MakeFont(face.c_str(), 12));
        bold_.Reset(ui::MakeFont(face.c_str(), 12, false, FW_BOLD));
        Send(WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
        Send(LB_SETITEMHEIGHT, 0, kRowHeight);
        ui::AttachScrollSkin(Hwnd());
        return true;
    }

    // The rows are the first count matches; the row in view and the chosen one stay.
    void SetCount(size_t count) {
        const LRESULT top = Send(LB_GETTOPINDEX);
        const LRESULT selected = Send(LB_GETCURSEL);
        Send(WM_SETREDRAW, FALSE);
        Send(LB_SETCOUNT, count);
        if (count > 0) {
            Send(LB_SETTOPINDEX, static_cast<WPARAM>(std::max<LRESULT>(0, top)));
        }
        if (selected != LB_ERR && static_cast<size_t>(selected) < count) {
            Send(LB_SETCURSEL, static_cast<WPARAM>(selected));
        }
        Send(WM_SETREDRAW, TRUE);
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }

    int Selected() const {
        const LRESULT row = Send(LB_GETCURSEL);
        return row == LB_ERR ? -1 : static_cast<int>(row);
    }

    // Selects the row and scrolls it into view.
    void Select(int row) {
        Send(LB_SETCURSEL, static_cast<WPARAM>(row));
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
            return 0;
        }
        switch (message) {
            case WM_ERASEBKGND:
                return 1;
            case WM_LBUTTONDOWN: {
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
                if (after >= 0 && (after != before || wparam == VK_RETURN)) {
                    results_.Choose(after);
                }
                Repaint();
                return result;
            }
            case WM_GETDLGCODE:
                // Enter and the arrows reach the list inside the main window (a dialog).
                return DefaultProc(message, wparam, lparam) | DLGC_WANTALLKEYS | DLGC_WANTARROWS;
            case WM_CHAR:
                return 0;  // no search by typed letters: the rows have no text of their own
            case WM_VSCROLL:
            case WM_MOUSEWHEEL: {
                const LRESULT result = DefaultProc(message, wparam, lparam);
                Repaint();
                return result;
            }
            case WM_MOUSEMOVE:
                if (!leaveAsked_) {
                    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Hwnd(), 0};
                    leaveAsked_ = ::TrackMouseEvent(&track) != FALSE;
                }
                TrackHot(RowAt(lparam));
                break;
            case WM_MOUSELEAVE:
                leaveAsked_ = false;
                TrackHot(-1);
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

    int RowAt(LPARAM point) const {
        const LRESULT hit = Send(LB_ITEMFROMPOINT, 0, point);
        if (HIWORD(hit) != 0) {
            return -1;
        }
        const int row = LOWORD(hit);
        return static_cast<size_t>(row) < results_.Matches().size() ? row : -1;
    }

    void TrackHot(int row) {
        if (row != hot_) {
            hot_ = row;
            Repaint();
        }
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
            for (int row = std::max(0, top); row < rows; ++row) {
                const int y = (row - top) * kRowHeight;
                if (y >= client.cy) {
                    break;
                }
                DrawRow(buffer, row, RECT{0, y, client.cx, y + kRowHeight}, row == selected);
            }
        });
    }

    void DrawRow(HDC dc, int row, const RECT& rect, bool selected) {
        const reader::BookMatch& match = results_.Matches()[static_cast<size_t>(row)];
        const int x = rect.left + 1;
        const int y = rect.top + 1;
        const int w = rect.right - rect.left - 2;
        const int h = rect.bottom - rect.top - 2;
        if (selected || row == hot_) {
            ui::FillSolid(dc, x, y, w, h,
                          selected ? palette::kMarksSelectedFill : palette::kMarksHotFill);
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksHighlightFrame);
        } else {
            ui::FrameSolid(dc, x, y, w, h, palette::kMarksRowFrame);
        }
        const int left = rect.left + kTextLeft;
        const int width = std::max(0, static_cast<int>(rect.right) - kTextLeft - left);
        // The page and its chapter.
        ::SetTextColor(dc, kHeadingText);
        const std::wstring heading = results_.RowHeading(match);
        RECT line{left, rect.top + kHeadingTop, left + width, rect.top + kHeadingTop + kLineHeight};
        ::DrawTextW(dc, heading.c_str(), static_cast<int>(heading.size()), &line,
                    DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

        // The text around the match: the match always in view, what precedes it cut from the
        // left when the row is too narrow for all of it.
        const std::wstring& text = match.snippet.text;
        const size_t markStart = std::min(match.snippet.markStart, text.size());
        const size_t markEnd = std::min(markStart + match.snippet.markLength, text.size());
        std::wstring before = text.substr(0, markStart);
        const std::wstring marked = text.substr(markStart, markEnd - markStart);
        const std::wstring after = text.substr(markEnd);
        int markWidth = 0;
        {
            tomelo::SelectedObject bold(dc, bold_.Get());
            markWidth = TextWidth(dc, marked);
        }
        const int afterRoom = std::min(TextWidth(dc, after), width / 4);
        before = FittingEnd(dc, before, std::max(0, width - markWidth - afterRoom));
        const int top = rect.top + kSnippetTop;
        int at = left;
        RECT piece{at, top, left + width, top + kLineHeight};
        ::SetTextColor(dc, kSnippetText);
        ::DrawTextW(dc, before.c_str(), static_cast<int>(before.size()), &piece,
                    DT_SINGLELINE | DT_NOPREFIX);
        at += TextWidth(dc, before);
        if (!marked.empty() && at < left + width) {
            tomelo::SelectedObject bold(dc, bold_.Get());
            RECT back{at, top, std::min(at + markWidth, left + width), top + kLineHeight - 1};
            ui::FillSolid(dc, back, kMatchBack);
            ::SetTextColor(dc, kMatchText);
            piece = RECT{at, top, left + width, top + kLineHeight};
            ::DrawTextW(dc, marked.c_str(), static_cast<int>(marked.size()), &piece,
                        DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            at += markWidth;
        }
        if (!after.empty() && at < left + width) {
            ::SetTextColor(dc, kSnippetText);
            piece = RECT{at, top, left + width, top + kLineHeight};
            ::DrawTextW(dc, after.c_str(), static_cast<int>(after.size()), &piece,
                        DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
    }

    CSearchResults& results_;
    tomelo::UniqueFont font_;
    tomelo::UniqueFont bold_;
    int hot_ = -1;
    bool leaveAsked_ = false;
};

// ---- the results ----

CSearchResults::CSearchResults(SearchResultsOwner& owner)
    : owner_(owner), list_(std::make_unique<List>(*this)) {}

CSearchResults::~CSearchResults() {
    search_.Stop();
}

HWND CSearchResults::ListWindow() const {
    return list_->Hwnd();
}

bool CSearchResults::Create(HWND parent, UINT listId, UINT countId,
                            const SearchResultsTexts& texts) {
    texts_ = texts;
    if (!count_.CreateLabel(parent, L"", 0, 0, 10, kCountHeight, countId) ||
        !list_->CreateList(parent, listId, texts_.face)) {
        return false;
    }
    count_.SetTextColour(kCountText);
    count_.SetBackground(palette::kMarksBack);
    count_.SetRectMode(true);
    Show(false);
    return true;
}

void CSearchResults::Place(const RECT& area) {
    const int width = std::max(0L, area.right - area.left);
    const int height = std::max(0L, area.bottom - area.top);
    ::MoveWindow(count_.Hwnd(), area.left, area.top, width, kCountHeight, TRUE);
    const int listTop = kCountHeight + kCountGap;
    ::MoveWindow(list_->Hwnd(), area.left, area.top + listTop, width, std::max(0, height - listTop),
                 TRUE);
}

void CSearchResults::Show(bool visible) {
    visible_ = visible;
    for (HWND window : {count_.Hwnd(), list_->Hwnd()}) {
        ::ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    }
}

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
    request.listLimit = listLimit_;
    if (!search_.Start(list_->Hwnd(), std::move(request),
                       [this](reader::SearchReport&& report) { Receive(std::move(report)); })) {
        return false;
    }
    query_ = query;
    folded_ = folded;
    bookId_ = bookId;
    running_ = true;
    UpdateCount();
    return true;
}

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

bool CSearchResults::Holds(int bookId, const std::wstring& query) const {
    return bookId != 0 && bookId == bookId_ && (running_ || finished_) &&
           reader::FoldForSearch(query).text == folded_;
}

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
    TryPendingStep();
}

std::wstring CSearchResults::CountText() const {
    if (!running_ && !finished_) {
        return L"";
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
    count_.SetText(CountText());
}

bool CSearchResults::Choose(int row) {
    if (row < 0 || static_cast<size_t>(row) >= matches_.size()) {
        return false;
    }
    chosen_ = row;
    pending_ = Pending::None;
    if (list_->Selected() != row) {
        list_->Select(row);
    }
    owner_.ShowSearchMatch(matches_[static_cast<size_t>(row)], query_);
    return true;
}

int CSearchResults::RowAtOrAfter(int page) const {
    const auto found = std::find_if(matches_.begin(), matches_.end(),
                                    [page](const reader::BookMatch& m) { return m.page >= page; });
    return found == matches_.end() ? -1 : static_cast<int>(found - matches_.begin());
}

int CSearchResults::LastRowBefore(int page) const {
    for (size_t i = matches_.size(); i > 0; --i) {
        if (matches_[i - 1].page < page) {
            return static_cast<int>(i - 1);
        }
    }
    return -1;
}

bool CSearchResults::Step(bool forward, int currentPage) {
    const int rows = static_cast<int>(matches_.size());
    if (chosen_ >= 0 && chosen_ < rows &&
        matches_[static_cast<size_t>(chosen_)].page == currentPage) {
        if (forward && chosen_ + 1 >= rows && running_) {
            pending_ = Pending::Forward;  // the next one has not arrived yet
            pendingFrom_ = currentPage + 1;
            return true;
        }
        if (rows == 0) {
            return false;
        }
        return Choose(forward ? (chosen_ + 1) % rows : (chosen_ + rows - 1) % rows);
    }
    pending_ = forward ? Pending::Forward : Pending::Backward;
    pendingFrom_ = currentPage;
    if (TryPendingStep()) {
        return true;
    }
    return running_;
}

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
            row = matches_.empty() ? -1 : 0;  // round to the first
        }
    } else {
        // The last match before the page is known once every page before it has been read.
        if (pagesSearched_ < pendingFrom_ - 1 && !finished_) {
            return false;
        }
        row = LastRowBefore(pendingFrom_);
        if (row < 0 && !finished_) {
            return false;  // round to the last, which may still come
        }
        if (row < 0) {
            row = static_cast<int>(matches_.size()) - 1;
        }
    }
    pending_ = Pending::None;
    return Choose(row);
}
