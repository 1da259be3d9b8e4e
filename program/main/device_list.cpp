#include "main/device_list.h"

#include <algorithm>

#include "ids.h"
#include "main/small_dialogs.h"
#include "service/account.h"
#include "ui/msgbox.h"
#include "ui/toolkit.h"

// ---- DialogMessages ----

void DialogMessages::SetWindow(MessageOwner owner, HWND window) {
    // The owner's old entry goes before the new one is added, so an owner has at most one entry
    // and a window registered again moves to the back, where ShowServiceMessage looks for its
    // fallback.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [owner](const Entry& entry) { return entry.owner == owner; }),
                   windows_.end());
    if (window != nullptr) {
        windows_.push_back(Entry{owner, window});
    }
}

HWND DialogMessages::Window(MessageOwner owner) const {
    for (const Entry& entry : windows_) {
        if (entry.owner == owner) {
            return entry.window;
        }
    }
    return nullptr;
}

int DialogMessages::ShowServiceMessage(const ServiceMessage& message) {
    HWND parent = Window(message.owner);
    if (parent == nullptr && !windows_.empty()) {
        parent = windows_.back().window;
    }
    // A registered handle may belong to a window that is already destroyed; the message is then
    // shown without a parent.
    if (parent != nullptr && !::IsWindow(parent)) {
        parent = nullptr;
    }
    return Show(parent, message);
}

int DialogMessages::Show(HWND parent, const ServiceMessage& message) {
    return ShowMessage(parent, message.text, std::wstring(), message.icon, message.beep,
                       message.buttons);
}

void MessageWindowScope::Enter(DialogMessages* messages, MessageOwner owner, HWND window) {
    // Ending an earlier registration first keeps previous_ from being overwritten while it is
    // still owed to its owner.
    Leave();
    if (messages == nullptr) {
        return;
    }
    messages_ = messages;
    owner_ = owner;
    // Read before SetWindow replaces it. When the owner had no window this is null, and Leave then
    // removes the entry.
    previous_ = messages->Window(owner);
    messages->SetWindow(owner, window);
    entered_ = true;
}

void MessageWindowScope::Leave() {
    if (entered_) {
        messages_->SetWindow(owner_, previous_);
        entered_ = false;
    }
}

namespace {

constexpr int kRowHeight = 22;
constexpr int kRowImage = 12;

}  // namespace

// ---- CDrvDlg ----

CDrvDlg::CDrvDlg(const ServiceContext& service, std::vector<std::string> items, HWND signInPage,
                 DialogMessages* messages)
    : service_(service), items_(std::move(items)), signInPage_(signInPage), messages_(messages) {}

CDrvDlg::~CDrvDlg() = default;

std::vector<std::wstring> CDrvDlg::Rows() const {
    std::vector<std::wstring> rows;
    if (list_.Hwnd() == nullptr) {
        return rows;
    }
    for (int row = 0; row < list_.RowCount(); ++row) {
        if (const ListBoxRecord* record = list_.Record(row)) {
            rows.push_back(record->text);
        }
    }
    return rows;
}

bool CDrvDlg::OnInitDialog() {
    CxSizeDlg::OnInitDialog();
    HWND self = Hwnd();
    messageScope_.Enter(messages_, MessageOwner::DeviceList, self);
    const std::wstring title = service_.Text(Number(TextId::WindowTitle));
    ::SetWindowTextW(self, title.c_str());
    CaptionLabel().SetText(title);

    labelFont_.Reset(ui::MakeFont(L"Microsoft Sans Serif", 15));
    caption_.CreateLabel(self, service_.Text(Number(TextId::TooManyComputers)), 20, 40, 450, 15);
    caption_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(labelFont_.Get()), FALSE);
    caption_.SetTextColour(palette::kWhite);

    list_.CreateMarkList(self, kListId, RECT{20, 80, 20 + 305, 80 + 66});
    list_.SetRowHeight(kRowHeight);
    const std::vector<std::wstring> rows = DeviceListRows(items_);
    for (const std::wstring& row : rows) {
        list_.AddRow(row, 0, kRowImage);
    }

    ok_.CreateButton(self, IDOK, service_.Text(Number(TextId::Continue)), 260, 180, 80, 20);
    ok_.SetImages(palette::kWhite, ui::kBitmapButton);
    for (int k = 0; k < kReleaseButtons; ++k) {
        release_[k].CreateButton(self, kFirstReleaseId + k, L"", 325, 81 + kRowHeight * k, 19, 19);
        release_[k].SetImages(palette::kWhite, IDB_RELEASE_BUTTON);
        release_[k].SetAlign(CIButton::Align::None);
        if (k < static_cast<int>(rows.size())) {
            machineOf_[k] = rows[k];
        }
    }
    PlaceReleaseButtons();

    CentreOnWorkArea(self, kWidth, kHeight);
    ::SetFocus(ok_.Hwnd());
    StartFadeIn();
    return false;
}

// Each button with a machine sits beside that machine's row; the others are hidden and disabled.
void CDrvDlg::PlaceReleaseButtons() {
    const std::vector<std::wstring> rows = Rows();
    for (int k = 0; k < kReleaseButtons; ++k) {
        // Buttons are matched by row text, not by index, because indexes shift when a row is
        // deleted. If the first of three rows goes, button 1 finds its machine at row 0 and moves
        // from y 103 to y 81.
        const auto at = std::find(rows.begin(), rows.end(), machineOf_[k]);
        if (machineOf_[k].empty() || at == rows.end()) {
            release_[k].Enable(false);
            ::ShowWindow(release_[k].Hwnd(), SW_HIDE);
            continue;
        }
        const int row = static_cast<int>(at - rows.begin());
        ::SetWindowPos(release_[k].Hwnd(), nullptr, 325, 81 + kRowHeight * row, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        release_[k].AttachPos(release_[k].Hwnd(), 0);
    }
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
}

void CDrvDlg::Release(int button) {
    // A click queued while a release asks or waits does not start a second one inside it.
    if (releasing_) {
        return;
    }
    lastPressed_ = button;
    const std::wstring machine = machineOf_[button];
    if (machine.empty()) {
        return;
    }
    releasing_ = true;
    const ReleaseResult result = ReleaseMachine(service_, items_, machine);
    releasing_ = false;
    if (result != ReleaseResult::Released) {
        return;
    }
    // The row is looked up after the release, so the index fits the list as it stands now.
    const std::vector<std::wstring> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), machine);
    if (at != rows.end()) {
        list_.DeleteRow(static_cast<int>(at - rows.begin()));
    }
    machineOf_[button].clear();
    PlaceReleaseButtons();
    ::InvalidateRect(list_.Hwnd(), nullptr, TRUE);
}

LRESULT CDrvDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            // A non-null lparam means a control sent this, so a menu or accelerator command with
            // the same number does not release a machine.
            if (lparam != 0 && HIWORD(wparam) == BN_CLICKED && id >= kFirstReleaseId &&
                id < kFirstReleaseId + kReleaseButtons) {
                Release(id - kFirstReleaseId);
                return 0;
            }
            break;
        }
        case WM_DESTROY:
            // Leaving here, while the window is going, keeps its handle from staying registered
            // for as long as this object lives.
            messageScope_.Leave();
            break;
        default:
            break;
    }
    return CxSizeDlg::HandleMessage(message, wparam, lparam);
}

void CDrvDlg::PaintBackground(HDC dc, int w, int h) {
    ui::FillSolid(dc, 0, 0, w, h, palette::kDialogBody);
    PaintEngravedLine(dc, 165, w);
    PaintInnerFrames(dc, w, h);
    ui::FrameSolid(dc, 19, 79, 327, 68, palette::kDeviceListFrame);
    ui::FillSolid(dc, 325, 81, 20, 65, palette::kDeviceButtonStrip);
    PaintFrame(w, h, dc);
}
