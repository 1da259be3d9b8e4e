/*
 * Shows modal message boxes that size themselves to their text and report the chosen button by
 * number, counted from 1. ShowMessage fills a CxMsg and runs it. On initialisation the text is
 * split and wrapped, the layout is computed from the wrapped lines, and then the buttons are
 * created at the computed places; each step needs the one before. A button press reaches Finish,
 * which stores the result before ending the dialog. CIMsgBox holds this flow and a plain look,
 * while CxMsg replaces the measures and the drawing and adds a fade.
 */
#include "ui/msgbox.h"

#include <windowsx.h>

#include <algorithm>

namespace {

// A box's button: a release over it or Enter/Space while it has the focus ends the box with
// the button's id (the dialog manager's own Enter and Escape handling is bypassed).
class BoxButton : public CIButton {
public:
    explicit BoxButton(CIMsgBox* box) : box_(box) {}

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            case WM_GETDLGCODE:
                // lparam is null when the dialog manager asks for the general code, and points at
                // the key message when it asks about one key.
                if (lparam != 0) {
                    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
                    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
                        // Claiming the message makes Enter arrive here as WM_KEYDOWN; otherwise
                        // the dialog manager would turn it into a command for the default button.
                        return DLGC_WANTMESSAGE | DLGC_BUTTON;
                    }
                }
                break;
            case WM_KEYDOWN:
                if (wparam == VK_RETURN || wparam == VK_SPACE) {
                    HWND focus = ::GetFocus();
                    box_->Finish(focus != nullptr ? ::GetDlgCtrlID(focus) : 0);
                    return 0;
                }
                break;
            case WM_LBUTTONUP: {
                // The base class handles the release before the box ends, and its result is
                // returned whether or not the box does.
                const LRESULT result = CIButton::HandleMessage(message, wparam, lparam);
                RECT client{};
                ::GetClientRect(Hwnd(), &client);
                // The macros keep the sign, so a release to the left of or above the button gives
                // negative coordinates and fails the test below.
                const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
                if (::PtInRect(&client, point)) {
                    box_->Finish(::GetDlgCtrlID(Hwnd()));
                }
                return result;
            }
            default:
                break;
        }
        return CIButton::HandleMessage(message, wparam, lparam);
    }

private:
    CIMsgBox* box_;
};

// WM_GETFONT returns null when the dialog uses the system font; the shared font steps in. The
// handle is borrowed, so callers must not delete it.
HFONT DialogFont(HWND dialog) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    return font != nullptr ? font : ui::SharedFont();
}

// A hidden or minimised parent has no useful rectangle, so the box is centred in the work area
// instead. For a parent from x 100 to 500 and a width of 200, x is 100 + (400 - 200) / 2 = 200. A
// box wider than the parent overhangs it on both sides.
void CentreOver(HWND window, HWND parent, int width, int height) {
    RECT area{};
    if (parent != nullptr && ::IsWindowVisible(parent) && !::IsIconic(parent)) {
        ::GetWindowRect(parent, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- CIMsgBox ----

CIMsgBox::CIMsgBox() : tomelo::Dialog(ui::kFrameTemplate) {}

CIMsgBox::~CIMsgBox() = default;

// Returns at least one line: empty text gives one empty string, and a final line feed gives an
// empty last line, so "a\n" becomes "a" and "".
std::vector<std::wstring> CIMsgBox::SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(L'\n', start);
        lines.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

int CIMsgBox::LongestLine() const {
    int longest = 0;
    // Before OnInitDialog has filled lines_, the raw text is split instead. The conditional yields
    // a temporary vector, which the range-for keeps alive until the loop ends.
    for (const std::wstring& line : lines_.empty() ? SplitLines(text_) : lines_) {
        longest = std::max(longest, LineLength(line));
    }
    return longest;
}

namespace {

// Where a line may break: after a space, and before or after a character of the Chinese,
// Japanese and Korean scripts (those have no spaces between words).
bool IsWideScript(wchar_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

// Repeatedly cuts a line at the last break that fits maxWidth and goes on with the rest. The font
// must already be selected into dc, because the measuring uses it. If "hello big world" fits 11
// characters, the last break is at 10, which gives "hello big" and "world".
std::vector<std::wstring> CIMsgBox::WrapLines(HDC dc, const std::vector<std::wstring>& lines,
                                              int maxWidth) {
    std::vector<std::wstring> wrapped;
    for (std::wstring line : lines) {
        for (;;) {
            int fit = 0;
            SIZE size{};
            if (line.empty() ||
                !::GetTextExtentExPointW(dc, line.c_str(), static_cast<int>(line.size()), maxWidth,
                                         &fit, nullptr, &size) ||
                fit >= static_cast<int>(line.size())) {
                // A line that is empty, fits whole or cannot be measured is kept as it is, so
                // blank lines survive the wrapping.
                wrapped.push_back(line);
                break;
            }
            // The last break at or before the characters that fit; a word longer than the
            // width is cut where it stops fitting.
            size_t cut = 0;
            for (size_t i = 1; i <= static_cast<size_t>(fit); ++i) {
                if (line[i - 1] == L' ' || IsWideScript(line[i - 1]) ||
                    (i < line.size() && IsWideScript(line[i]))) {
                    cut = i;
                }
            }
            if (cut == 0) {
                // At least one character is taken even when none fits; with a cut of 0 the line
                // would never get shorter and the loop would not end.
                cut = static_cast<size_t>(std::max(fit, 1));
            }
            std::wstring head = line.substr(0, cut);
            while (!head.empty() && head.back() == L' ') {
                head.pop_back();
            }
            wrapped.push_back(head);
            // Spaces around the break belong to neither line. If only spaces remain, the rest is
            // empty and no extra blank line is added.
            const size_t next = line.find_first_not_of(L' ', cut);
            line = next == std::wstring::npos ? std::wstring() : line.substr(next);
            if (line.empty()) {
                break;
            }
        }
    }
    return wrapped;
}

int CIMsgBox::LineCount() const {
    return static_cast<int>(lines_.empty() ? SplitLines(text_).size() : lines_.size());
}

MsgLayout CIMsgBox::ComputeLayout() const {
    const int lines = LineCount();
    const int n = static_cast<int>(buttonTexts_.size());
    const int b = ButtonWidth();
    MsgLayout layout;
    // The text starts at x 60 with an icon and at 20 without, and 20 pixels stay free on the
    // right, hence 80 and 40. With an icon and a longest line of 30, this gives 80 + 180 = 260.
    layout.width = (icon_ != nullptr ? 80 : 40) + 6 * LongestLine();
    // Never narrower than the text as the font draws it (a character wider than the rule's six
    // pixels would otherwise run past the edge).
    layout.width = std::max(layout.width, (icon_ != nullptr ? 80 : 40) + textWidth_);
    // The row of buttons can also set the width: two buttons of 70 with a gap of 10 need 140 + 10
    // + 40 = 190.
    layout.width = std::max(layout.width, n * b + (n - 1) * buttonGap_ + 40);
    // Two lines fit the basic height. Four lines give 2 extra, so the height is 118 and the
    // buttons start at 63.
    const int extra = std::max(0, lines - 2);
    layout.height = 88 + 15 * extra;
    layout.buttonTop = 33 + 15 * extra;
    // Centres the row: at width 240, two buttons of 70 with a gap of 10 start at (240 - 140 - 10)
    // / 2 = 45.
    layout.firstButtonX = (layout.width - n * b - (n - 1) * buttonGap_) / 2;
    return layout;
}

void CIMsgBox::CreateButtons() {
    const int b = ButtonWidth();
    for (size_t i = 0; i < buttonTexts_.size(); ++i) {
        auto button = std::make_unique<BoxButton>(this);
        const int x = layout_.firstButtonX + static_cast<int>(i) * (b + buttonGap_);
        // Ids start at 1, which leaves 0 to mean that no button was chosen. Since place and id
        // both come from the index, a button that fails to be created does not shift the others.
        if (!button->CreateButton(Hwnd(), static_cast<UINT>(i + 1), buttonTexts_[i], x,
                                  layout_.buttonTop, b, 20, WS_VISIBLE | WS_TABSTOP)) {
            continue;
        }
        button->Send(WM_SETFONT, reinterpret_cast<WPARAM>(DialogFont(Hwnd())), FALSE);
        // Lets a derived box style the button once its window exists and its font is set.
        PrepareButton(*button);
        buttons_.push_back(std::move(button));
    }
}

// Changes the DC and does not restore it, so callers wrap it in SaveDC and RestoreDC.
void CIMsgBox::TextAttributes(HDC dc) {
    ::SetBkMode(dc, TRANSPARENT);
    ::SelectObject(dc, DialogFont(Hwnd()));
    ::SetTextColor(dc, palette::kBlack);
}

void CIMsgBox::PrepareButton(CIButton&) {}

void CIMsgBox::DrawLine(HDC dc, int x, int y, const std::wstring& text) {
    ui::DrawTextAt(dc, x, y, text);
}

// Draws the wrapped lines_, which are empty until OnInitDialog has run.
void CIMsgBox::DrawBody(HDC dc) {
    const int saved = ::SaveDC(dc);
    TextAttributes(dc);
    const int x = icon_ != nullptr ? 60 : 20;
    for (size_t i = 0; i < lines_.size(); ++i) {
        DrawLine(dc, x, (static_cast<int>(i) + 1) * lineSpacing_ + 3, lines_[i]);
    }
    ::RestoreDC(dc, saved);
}

void CIMsgBox::DrawIcon(HDC dc) {
    if (icon_ != nullptr) {
        ::DrawIconEx(dc, 15, 10, icon_, 32, 32, 0, nullptr, DI_NORMAL);
    }
}

// The chosen id travels in result_, because the dialog itself ends with IDOK whatever the button.
void CIMsgBox::Finish(int result) {
    result_ = result;
    EndDialog(IDOK);
}

bool CIMsgBox::OnInitDialog() {
    {
        // Lines wider than a box may be are wrapped; the widest drawn line widens the box.
        HDC dc = ::GetDC(Hwnd());
        const int saved = ::SaveDC(dc);
        ::SelectObject(dc, DialogFont(Hwnd()));
        // Wrapping and measuring use the font that later draws the text; with another font the
        // computed width would not match the drawn lines.
        lines_ = WrapLines(dc, SplitLines(text_), kMaxTextWidth);
        textWidth_ = 0;
        for (const std::wstring& line : lines_) {
            SIZE size{};
            if (::GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size)) {
                textWidth_ = std::max(textWidth_, static_cast<int>(size.cx));
            }
        }
        ::RestoreDC(dc, saved);
        ::ReleaseDC(Hwnd(), dc);
    }
    layout_ = ComputeLayout();
    CreateButtons();
    ::SetWindowTextW(Hwnd(), caption_.c_str());
    CentreOver(Hwnd(), ::GetParent(Hwnd()), layout_.width, layout_.height);
    if (!buttons_.empty()) {
        ::SetFocus(buttons_.front()->Hwnd());
        // False tells the dialog manager that the focus is already set; true would let it move the
        // focus to its own choice.
        return false;
    }
    return true;
}

LRESULT CIMsgBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
        case WM_PRINTCLIENT: {
            // Both messages carry the DC in wparam. Text and icon are painted together with the
            // background, and the result 1 reports the erasing as done.
            HDC dc = reinterpret_cast<HDC>(wparam);
            RECT client{};
            ::GetClientRect(Hwnd(), &client);
            ui::FillSolid(dc, client, ::GetSysColor(COLOR_BTNFACE));
            DrawBody(dc);
            DrawIcon(dc);
            return 1;
        }
        case WM_COMMAND:
            // Buttons end the box themselves; the dialog manager's Enter without a focused button
            // ends it with the focused control's id.
            if (lparam == 0 && LOWORD(wparam) == IDOK) {
                HWND focus = ::GetFocus();
                Finish(focus != nullptr ? ::GetDlgCtrlID(focus) : 0);
            }
            // Other commands are swallowed too, among them the IDCANCEL that Escape produces, so
            // Escape does not end the box.
            return 0;
        case WM_CLOSE:
            // A box with buttons ignores the close request and waits for a choice; one without
            // buttons could not be left otherwise, and ends with 0.
            if (buttons_.empty()) {
                Finish(0);
            }
            return 0;
        default:
            break;
    }
    return tomelo::Dialog::HandleMessage(message, wparam, lparam);
}

// ---- CxMsg ----

CxMsg::CxMsg() {
    // ComputeLayout adds 25 pixels for each line after the second to match this spacing; change
    // both together.
    lineSpacing_ = 25;
}

CxMsg::~CxMsg() {
    // Stop also runs in Finish and on WM_DESTROY, so it has to tolerate repeated calls.
    fade_.Stop();
}

int CxMsg::LineLength(const std::wstring& line) const {
    return ui::NarrowLength(line);
}

MsgLayout CxMsg::ComputeLayout() const {
    MsgLayout layout = CIMsgBox::ComputeLayout();
    const int lines = LineCount();
    if (lines <= 1) {
        layout.height = 110;
        layout.buttonTop = 75;
    } else {
        // From the second line on, the buttons sit below the text (the second line is drawn at
        // y 65, and the dialog font's 16-pixel line would reach into buttons at 75); the box
        // grows with them so that they keep the 15-pixel margin below them.
        layout.buttonTop = 95 + 25 * (lines - 2);
        // With three lines the last one is drawn at y 90, the buttons start at 120, and the height
        // of 155 leaves 155 - 120 - 20 = 15 below them.
        layout.height = 130 + 25 * (lines - 2);
    }
    return layout;
}

void CxMsg::TextAttributes(HDC dc) {
    // The base call comes first because it sets black text, which is then replaced by white.
    CIMsgBox::TextAttributes(dc);
    ::SetTextColor(dc, palette::kWhite);
}

void CxMsg::PrepareButton(CIButton& button) {
    button.SetImages(palette::kWhite, ui::kBitmapButton, palette::kBlack);
}

// The shift of 12 clears the caption strip: the first line lands at 25 + 3 + 12 = 40 and the
// second at 65.
void CxMsg::DrawLine(HDC dc, int x, int y, const std::wstring& text) {
    ui::DrawTextAt(dc, x, y + 12, text);
}

void CxMsg::DrawBody(HDC dc) {
    const SIZE size = ui::ClientSize(Hwnd());
    const int w = size.cx;
    const int h = size.cy;
    // Fills the whole client area first, since CxMsg does not use the base class's background
    // fill; everything after this is drawn on top.
    ui::FillSolid(dc, 0, 0, w, h, palette::kDialogBody);
    // The two nested frames start below the caption strip and leave 4 pixels at the left, right
    // and bottom edges.
    ui::FrameSolid(dc, 4, 21, w - 8, h - 25, palette::kFrameOutline);
    ui::FrameSolid(dc, 5, 22, w - 10, h - 27, palette::kFrameShadow);
    ui::FrameSolid(dc, 0, 0, w, h, palette::kFrameOutline);
    // These four small bars, mirrored left and right, step the outline around the two top corners.
    ui::FillSolid(dc, 1, 2, 1, 2, palette::kFrameOutline);
    ui::FillSolid(dc, 2, 1, 2, 1, palette::kFrameOutline);
    ui::FillSolid(dc, w - 4, 1, 2, 1, palette::kFrameOutline);
    ui::FillSolid(dc, w - 2, 2, 1, 2, palette::kFrameOutline);
    {
        const int saved = ::SaveDC(dc);
        TextAttributes(dc);
        ui::DrawTextAt(dc, 25, 3, caption_);
        ::RestoreDC(dc, saved);
    }
    if (captionIcon_ != nullptr) {
        ::DrawIconEx(dc, 8, 3, captionIcon_, 16, 16, 0, nullptr, DI_NORMAL);
    }
    ui::BlitBitmap(dc, w - 18, 7, 8, 8, closeGlyph_.Get(), 8, 0);
    // The text lines come last, so that the fill above does not cover them.
    CIMsgBox::DrawBody(dc);
}

void CxMsg::DrawIcon(HDC dc) {
    if (icon_ != nullptr) {
        ::DrawIconEx(dc, 15, 30, icon_, 32, 32, 0, nullptr, DI_NORMAL);
    }
}

bool CxMsg::OnInitDialog() {
    // The base class sizes the window and creates the buttons, and both the button check and the
    // region below depend on that.
    const bool focusBySystem = CIMsgBox::OnInitDialog();
    if (!buttons_.empty()) {
        ::EnableMenuItem(::GetSystemMenu(Hwnd(), FALSE), 1, MF_BYPOSITION | MF_GRAYED);
    }
    // LR_SHARED leaves the icon with the system, so it is never destroyed here; the close bitmap
    // is owned by closeGlyph_.
    captionIcon_ = static_cast<HICON>(::LoadImageW(
        ui::SkinModule(), MAKEINTRESOURCEW(ui::kIconProgram), IMAGE_ICON, 16, 16, LR_SHARED));
    closeGlyph_.Reset(ui::LoadSkinBitmap(ui::kBitmapCaptionClose));
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    HRGN region = ui::FrameRegion(window.right - window.left, window.bottom - window.top, true);
    // After a successful SetWindowRgn the system owns the region, and deleting it would be an
    // error; only a refused one is freed here.
    if (region != nullptr && !::SetWindowRgn(Hwnd(), region, TRUE)) {
        ::DeleteObject(region);
    }
    fade_.Start(Hwnd());
    return focusBySystem;
}

void CxMsg::Finish(int result) {
    // The fade is stopped before the dialog starts to end, so that it does not go on working on a
    // closing window.
    fade_.Stop();
    CIMsgBox::Finish(result);
}

LRESULT CxMsg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND:
        case WM_PRINTCLIENT: {
            HDC dc = reinterpret_cast<HDC>(wparam);
            DrawBody(dc);
            DrawIcon(dc);
            return 1;
        }
        case WM_NCHITTEST: {
            POINT client{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ::ScreenToClient(Hwnd(), &client);
            // The strip above the inner frame, which starts at y 21, counts as a title bar, so the
            // system lets the user drag the box by it.
            if (client.y <= 20) {
                return HTCAPTION;
            }
            break;
        }
        case WM_DESTROY:
            fade_.Stop();
            break;
        default:
            break;
    }
    return CIMsgBox::HandleMessage(message, wparam, lparam);
}

// ---- ShowMessage ----

HICON MessageIcon(UINT iconId) {
    if (iconId == 0) {
        return nullptr;
    }
    HICON icon = static_cast<HICON>(
        ::LoadImageW(ui::SkinModule(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 32, 32, LR_SHARED));
    if (icon == nullptr) {
        icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(iconId));
    }
    return icon;
}

int ShowMessage(HWND parent, const std::wstring& text, const std::wstring& caption, UINT iconId,
                UINT beep, const std::vector<std::wstring>& buttons) {
    CxMsg box;
    box.SetCaption(caption.empty() ? ui::ToolkitText(1, L"Tomelo") : caption);
    box.SetText(text);
    box.SetIcon(MessageIcon(iconId));
    for (const std::wstring& button : buttons) {
        box.AddButton(button);
    }
    // Without a button the box could only be closed with result 0; the added one makes the answer
    // 1.
    if (box.ButtonCount() == 0) {
        box.AddButton(L"OK");
    }
    ::MessageBeep(beep);
    // Blocks until the box ends, which is why the beep is sounded before it.
    box.DoModal(parent);
    return box.Result();
}

int ShowMessage(HWND parent, const std::wstring& text, const std::wstring& caption, UINT iconId,
                UINT beep, std::initializer_list<std::wstring> buttons) {
    // The explicit vector selects the other overload; passing the initializer list on would call
    // this function again without end.
    return ShowMessage(parent, text, caption, iconId, beep, std::vector<std::wstring>(buttons));
}
