#include "ui/toggle.h"

namespace {

constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT kHoverPeriod = 100;

}  // namespace

// ---- CIToggle ----

CIToggle::~CIToggle() = default;

// Polling calls this ten times a second, so an unchanged cell causes no repaint.
void CIToggle::Show(int state) {
    if (state != state_) {
        state_ = state;
        ::InvalidateRect(Hwnd(), nullptr, FALSE);
    }
}

bool CIToggle::InsideWindow(POINT screen) const {
    RECT window{};
    ::GetWindowRect(Hwnd(), &window);
    return ::PtInRect(&window, screen) != FALSE;
}

int CIToggle::RestingLook() const {
    // Tested before the cursor, so a disabled control shows no hover look.
    if (!::IsWindowEnabled(Hwnd())) {
        return kDisabledLook;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    return InsideWindow(cursor) ? kHoverLook : kNormalLook;
}

// The cell is worked out afresh on each tick, so enabling or disabling the window shows at the
// next one. An on control under the cursor gets 3 + 4 = 7.
void CIToggle::Poll() {
    Show(CellOf(On(), RestingLook()));
}

void CIToggle::StartPolling() {
    ::SetTimer(Hwnd(), kHoverTimer, kHoverPeriod, nullptr);
}

void CIToggle::StopPolling() {
    ::KillTimer(Hwnd(), kHoverTimer);
}

void CIToggle::Paint(HDC dc) {
    const CImageListEx* strip = Strip();
    if (strip == nullptr) {
        return;
    }
    const SIZE size = ui::ClientSize(Hwnd());
    ui::PaintOffscreen(dc, size.cx, size.cy, [&](HDC buffer) {
        ui::FillSolid(buffer, 0, 0, size.cx, size.cy, Background());
        strip->DrawCell(buffer, 0, state_, KeyColour(), 0, 0);
        tomelo::SelectedObject font(buffer, ui::WindowFont(Hwnd()));
        ::SetBkMode(buffer, TRANSPARENT);
        ::SetTextColor(buffer,
                       ::IsWindowEnabled(Hwnd()) ? TextColour() : palette::kToggleDisabledText);
        const POINT origin = TextOrigin(size.cy);
        ui::DrawTextAt(buffer, origin.x, origin.y, ui::WindowText(Hwnd()));
    });
}

bool CIToggle::HandleReflected(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    return ui::HandleDrawItemMessage(message, lparam, result, [this](HDC dc) { Paint(dc); });
}

LRESULT CIToggle::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ui::HandlePaintMessage(Hwnd(), message, wparam, [this](HDC dc) { Paint(dc); })) {
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_TIMER:
            if (wparam == kHoverTimer) {
                Poll();
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
        // With double-click messages on, the second press of a quick pair arrives as this message;
        // handling it as a press keeps fast clicks from being lost.
        case WM_LBUTTONDBLCLK:
            // RestingLook does not return the pressed look, so a tick during the press would wipe
            // it out.
            StopPolling();
            // Shown before OnPress changes anything, so the pressed cell still reflects the old
            // state: 4 for off, 8 for on.
            Show(CellOf(On(), kPressedLook));
            OnPress();
            break;
        case WM_LBUTTONUP: {
            POINT point = ui::MessagePoint(lparam);
            ::ClientToScreen(Hwnd(), &point);
            // InsideWindow compares screen coordinates, hence the conversion of the client point
            // first.
            const bool inside = InsideWindow(point);
            // Has to run before On() is read for the new cell. An unticked box released inside
            // ends at cell 7; released outside it returns to cell 2.
            OnRelease(inside);
            Show(CellOf(On(), inside ? kHoverLook : kNormalLook));
            StartPolling();
            break;
        }
        case BM_GETCHECK:
            // An owner-drawn button keeps no check state of its own, so the answer comes from
            // On().
            return On() ? BST_CHECKED : BST_UNCHECKED;
        case WM_DESTROY:
            StopPolling();
            break;
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}

// ---- CICheckBox ----

CICheckBox::~CICheckBox() = default;

bool CICheckBox::CreateBox(HWND parent, UINT id, const std::wstring& text, int x, int y, int width,
                           int height) {
    if (!CreateControl(L"BUTTON", parent, text.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    ::SendMessageW(Hwnd(), WM_SETFONT, ::SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return true;
}

bool CICheckBox::SetImages(UINT bitmapId, bool ticked, COLORREF textColour, COLORREF background) {
    return SetImages(ui::LoadSkinBitmap(bitmapId), ticked, textColour, background);
}

bool CICheckBox::SetImages(HBITMAP strip, bool ticked, COLORREF textColour, COLORREF background) {
    // Done here rather than in CreateBox, so a box that got its window another way is attached
    // too.
    AttachPos(Hwnd(), 0);
    // A strip that fails to load leaves the tick, colours and polling as they were.
    if (!LoadStrip(strip, 1, 9)) {
        return false;
    }
    return Finish(ticked, textColour, background);
}

bool CICheckBox::Finish(bool ticked, COLORREF textColour, COLORREF background) {
    textColour_ = textColour;
    background_ = background;
    ticked_ = ticked;
    Show(CellOf(ticked, kNormalLook));
    // The button type is a number in the low style bits, not a set of flags, so the old type is
    // cleared before owner-draw goes in. The repaint below is unconditional because Show skips it
    // when only the strip or colours changed.
    ui::ChangeStyle(Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
    StartPolling();
    ::InvalidateRect(Hwnd(), nullptr, FALSE);
    return true;
}

void CICheckBox::SetCheck(bool ticked) {
    ticked_ = ticked;
    // Ignores the cursor; if it is over the box, the next poll brings the hover look back.
    Show(CellOf(ticked, ::IsWindowEnabled(Hwnd()) ? kNormalLook : kDisabledLook));
}

void CICheckBox::OnPress() {
    // The tick flips at the press already, so GetCheck reports the new value while the button is
    // still held down.
    ticked_ = !ticked_;
}

void CICheckBox::OnRelease(bool inside) {
    if (!inside) {
        ticked_ = !ticked_;  // released elsewhere: the box keeps its old state
    }
}

LRESULT CICheckBox::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == BM_SETCHECK) {
        // Any value other than BST_CHECKED, BST_INDETERMINATE included, clears the tick.
        SetCheck(wparam == BST_CHECKED);
        return 0;
    }
    return CIToggle::HandleMessage(message, wparam, lparam);
}

// ---- CIRadBtn / CIRadArr ----

CIRadBtn::~CIRadBtn() = default;

bool CIRadBtn::On() const {
    return group_ != nullptr && group_->selected_ == index_;
}

void CIRadBtn::OnRelease(bool inside) {
    // Nothing changes at the press, so a release outside needs no undoing. Select gives this
    // button the normal look, and the base class then sets hover.
    if (inside && group_ != nullptr) {
        group_->Select(index_);
    }
}

const CImageListEx* CIRadBtn::Strip() const {
    return group_ != nullptr ? &group_->strip_ : nullptr;
}

COLORREF CIRadBtn::KeyColour() const {
    return group_ != nullptr ? group_->key_ : ui::kNoColour;
}

COLORREF CIRadBtn::Background() const {
    return group_ != nullptr ? group_->background_ : palette::kDialogBody;
}

COLORREF CIRadBtn::TextColour() const {
    return group_ != nullptr ? group_->textColour_ : palette::kWhite;
}

// All or nothing: one missing control or failed subclassing drops the buttons bound so far. Each
// button keeps a raw pointer to this object, which therefore has to outlive their use.
bool CIRadArr::Bind(HWND dialog, const std::vector<int>& ids) {
    buttons_.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        auto button = std::make_unique<CIRadBtn>();
        HWND control = ::GetDlgItem(dialog, ids[i]);
        if (control == nullptr || !button->Subclass(control)) {
            buttons_.clear();
            return false;
        }
        button->group_ = this;
        // The index is the position in ids, not the control id; Select and Selected use the same
        // numbering.
        button->index_ = static_cast<int>(i);
        button->AttachPos(control, 0);
        buttons_.push_back(std::move(button));
    }
    return true;
}

bool CIRadArr::Init(UINT bitmapId, COLORREF key, int selected) {
    return Init(ui::LoadSkinBitmap(bitmapId), key, selected);
}

bool CIRadArr::Init(HBITMAP strip, COLORREF key, int selected) {
    if (!strip_.LoadStrip(strip, 1, 9)) {
        return false;
    }
    return Finish(key, selected);
}

bool CIRadArr::Finish(COLORREF key, int selected) {
    key_ = key;
    for (auto& button : buttons_) {
        ui::ChangeStyle(button->Hwnd(), BS_OWNERDRAW, BS_TYPEMASK);
        button->StartPolling();
    }
    Select(selected);
    return true;
}

// An index that matches no button, such as -1, turns the whole group off. Each button is
// invalidated even if its cell stays the same, since the strip or colours may be new.
void CIRadArr::Select(int index) {
    selected_ = index;
    for (auto& button : buttons_) {
        const int look =
            ::IsWindowEnabled(button->Hwnd()) ? CIToggle::kNormalLook : CIToggle::kDisabledLook;
        button->Show(CIToggle::CellOf(button->index_ == index, look));
        ::InvalidateRect(button->Hwnd(), nullptr, FALSE);
    }
}
