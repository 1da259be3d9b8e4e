/*
 * Checks how window objects bind to window handles, how parents reflect notifications to their
 * child controls, and how dialogs run from resource and in-memory templates. Small window and
 * dialog classes record the messages they see and answer a private ping with a number of their
 * own, so the reply to SendMessage shows which object, if any, handled it. The tests then use real
 * controls, sent messages and modal loops and compare the records. Anything needed after a dialog
 * has closed is copied into the object while its window still exists.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "base/dialog.h"
#include "base/window.h"
#include "support.h"
#include "test_resources.h"

using tomelo::Dialog;
using tomelo::DialogTemplate;
using tomelo::Window;

namespace {

// Private messages start at WM_APP, where they cannot meet a system message. The next value is
// kThrow, so a further message needs another offset, such as the kPing + 10 used below.
constexpr UINT kPing = WM_APP + 1;
constexpr UINT kThrow = WM_APP + 2;

// A top-level window that records the messages it sees.
class RecordingWindow : public Window {
public:
    std::vector<UINT> seen;
    bool finalCalled = false;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        seen.push_back(message);
        if (message == kPing) {
            // Adding wparam to the base shows that the parameter arrives too: a ping with 5 gives
            // 1005.
            return 1000 + static_cast<LRESULT>(wparam);
        }
        if (message == kThrow) {
            // Thrown inside the window procedure, where an exception must not pass through the
            // system's code that called it.
            throw std::runtime_error("handler failure");
        }
        return DefaultProc(message, wparam, lparam);
    }
    void OnFinalMessage() override { finalCalled = true; }
};

// A control that handles what its parent reflects to it.
class ReflectingControl : public Window {
public:
    std::vector<UINT> reflected;
    // The system does not take over a brush returned for a colour message, so the control owns it
    // and deletes it in its destructor.
    HBRUSH brush = ::CreateSolidBrush(RGB(10, 20, 30));
    ~ReflectingControl() override { ::DeleteObject(brush); }

protected:
    // Returning true marks the message as handled, which keeps it from the parent's own handler.
    // The result is the brush for the two colour messages and TRUE for the others.
    bool HandleReflected(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        reflected.push_back(message);
        result = message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN
                     ? reinterpret_cast<LRESULT>(brush)
                     : TRUE;
        return true;
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kPing) {
            return 7;
        }
        return DefaultProc(message, wparam, lparam);
    }
};

bool Contains(const std::vector<UINT>& messages, UINT message) {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Takes a position and a size, while RECT holds edges: Rect(10, 50, 80, 20) becomes {10, 50, 90,
// 70}.
RECT Rect(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

}  // namespace

TEST(WindowTest, BoundObjectHandlesMessagesUntilDestroyed) {
    RecordingWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"窗口", WS_OVERLAPPEDWINDOW, 0, Rect(10, 10, 200, 100)));
    const HWND hwnd = window.Hwnd();
    EXPECT_EQ(Window::FromHandle(hwnd), &window);
    // Both messages arrive while the window is still being created, so the object must be bound
    // before Create returns.
    EXPECT_TRUE(Contains(window.seen, WM_NCCREATE));
    EXPECT_TRUE(Contains(window.seen, WM_CREATE));
    EXPECT_EQ(::SendMessageW(hwnd, kPing, 5, 0), 1005);
    // A handler that throws does not take the caller down.
    EXPECT_EQ(::SendMessageW(hwnd, kThrow, 0, 0), 0);

    ASSERT_TRUE(window.Destroy());
    // The record, the cleared handle and the failed look-up together show that destruction undoes
    // the binding on both sides.
    EXPECT_TRUE(window.finalCalled);
    EXPECT_EQ(window.Hwnd(), nullptr);
    EXPECT_EQ(Window::FromHandle(hwnd), nullptr);
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(WindowTest, DestructorDestroysOwnWindow) {
    // Kept outside the scope so that the window can be asked for after its object is gone.
    HWND hwnd;
    {
        RecordingWindow window;
        ASSERT_TRUE(window.Create(nullptr, L"", WS_POPUP, 0, Rect(0, 0, 10, 10)));
        hwnd = window.Hwnd();
    }
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(WindowTest, SubclassedControlKeepsItsBehaviourAndCanBeReleased) {
    RecordingWindow parent;
    ASSERT_TRUE(parent.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0, Rect(0, 0, 300, 200)));
    const HWND edit =
        ::CreateWindowExW(0, L"EDIT", L"abc", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent.Hwnd(),
                          reinterpret_cast<HMENU>(100), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    {
        ReflectingControl control;
        ASSERT_TRUE(control.Subclass(edit));
        ReflectingControl second;
        // The refused object is destroyed before control at the end of the scope; neither the
        // refusal nor its end may release the binding that control holds.
        EXPECT_FALSE(second.Subclass(edit)) << "a window has one object";
        EXPECT_EQ(::SendMessageW(edit, kPing, 0, 0), 7);
        // The edit control still does its own work.
        ::SetWindowTextW(edit, L"中文");
        wchar_t text[16];
        ::GetWindowTextW(edit, text, 16);
        EXPECT_STREQ(text, L"中文");
    }
    // Released by the object's end; the control lives on without it.
    EXPECT_TRUE(::IsWindow(edit));
    EXPECT_EQ(Window::FromHandle(edit), nullptr);
    // The edit control knows nothing of the ping and answers 0, so the 7 is gone together with the
    // object.
    EXPECT_EQ(::SendMessageW(edit, kPing, 0, 0), 0);
}

TEST(WindowTest, NotificationsAreReflectedToTheChildThatSentThem) {
    RecordingWindow parent;
    // The parent has to be visible, since the button is asked to draw itself only when there is
    // something to paint.
    ASSERT_TRUE(
        parent.Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, Rect(0, 0, 300, 200)));
    ReflectingControl button;
    ASSERT_TRUE(button.CreateControl(L"BUTTON", parent.Hwnd(), L"draw me",
                                     WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, Rect(10, 10, 80, 30),
                                     200));
    ReflectingControl label;
    ASSERT_TRUE(label.CreateControl(L"STATIC", parent.Hwnd(), L"label", WS_CHILD | WS_VISIBLE, 0,
                                    Rect(10, 50, 80, 20), 201));

    // Real traffic: the owner-drawn button paints through its parent, a click reports to it.
    ::RedrawWindow(parent.Hwnd(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::SendMessageW(button.Hwnd(), BM_CLICK, 0, 0);
    testsupport::PumpMessages();
    // Windows sends both messages to the parent; finding them in the button's record, and not in
    // the parent's, shows that they were passed on.
    EXPECT_TRUE(Contains(button.reflected, WM_DRAWITEM));
    EXPECT_TRUE(Contains(button.reflected, WM_COMMAND));
    EXPECT_FALSE(Contains(parent.seen, WM_DRAWITEM)) << "handled by the child";
    EXPECT_FALSE(Contains(parent.seen, WM_COMMAND));

    // The colour of a static comes from the control's handler.
    {
        HDC dc = ::GetDC(label.Hwnd());
        // Sent to the parent with the label's handle in lparam, as a static control does before it
        // paints. The reply must be the label's own brush, since the button has a different one.
        EXPECT_EQ(::SendMessageW(parent.Hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(label.Hwnd())),
                  reinterpret_cast<LRESULT>(label.brush));
        ::ReleaseDC(label.Hwnd(), dc);
    }

    // Notifications that name the control by handle or by id.
    NMHDR header{button.Hwnd(), 200, NM_CLICK};
    // The TRUE is the result set by the button's HandleReflected, carried back through the
    // parent's procedure.
    EXPECT_EQ(::SendMessageW(parent.Hwnd(), WM_NOTIFY, 200, reinterpret_cast<LPARAM>(&header)),
              TRUE);
    // WM_MEASUREITEM carries no window handle, so the parent has to find the child through the
    // control id 200.
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_BUTTON;
    measure.CtlID = 200;
    ::SendMessageW(parent.Hwnd(), WM_MEASUREITEM, 200, reinterpret_cast<LPARAM>(&measure));
    EXPECT_TRUE(Contains(button.reflected, WM_NOTIFY));
    EXPECT_TRUE(Contains(button.reflected, WM_MEASUREITEM));

    // Menus and accelerators are not controls: their messages stay with the parent.
    parent.seen.clear();
    ::SendMessageW(parent.Hwnd(), WM_COMMAND, MAKEWPARAM(300, 0), 0);
    // CtlID still holds the button's id, so the routing must look at the type before it looks for
    // a child.
    measure.CtlType = ODT_MENU;
    ::SendMessageW(parent.Hwnd(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
    EXPECT_TRUE(Contains(parent.seen, WM_COMMAND));
    EXPECT_TRUE(Contains(parent.seen, WM_MEASUREITEM));
}

namespace {

// Closes itself from its initialisation with a click on a button, and records what it saw.
class ClickingDialog : public Dialog {
public:
    using Dialog::Dialog;
    // The button that OnInitDialog clicks; a test that wants the dialog to stay open sets 0.
    int clickId = IDOK;
    std::wstring editText;
    bool initialised = false;
    int okCalls = 0;

protected:
    // The click is posted, not sent, so it is handled after initialisation has returned.
    bool OnInitDialog() override {
        initialised = true;
        ::SetDlgItemTextW(Hwnd(), IDC_TEST_EDIT, L"输入");
        ::PostMessageW(Item(clickId), BM_CLICK, 0, 0);
        return true;
    }
    void OnOK() override {
        // The text is read before the base class ends the dialog, because the edit control goes
        // with the window.
        ++okCalls;
        wchar_t text[32] = {};
        ::GetDlgItemTextW(Hwnd(), IDC_TEST_EDIT, text, 32);
        editText = text;
        Dialog::OnOK();
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kPing) {
            return 77;
        }
        return Dialog::HandleMessage(message, wparam, lparam);
    }
};

}  // namespace

TEST(DialogTest, ResourceTemplateRunsModallyWithOkAndCancel) {
    ClickingDialog ok(IDD_TEST_DIALOG);
    EXPECT_EQ(ok.DoModal(nullptr), IDOK);
    EXPECT_TRUE(ok.initialised);
    EXPECT_EQ(ok.okCalls, 1);
    EXPECT_EQ(ok.editText, L"输入");
    EXPECT_EQ(ok.Hwnd(), nullptr);

    ClickingDialog cancel(IDD_TEST_DIALOG);
    cancel.clickId = IDCANCEL;
    EXPECT_EQ(cancel.DoModal(nullptr), IDCANCEL);
    // Cancel ends the dialog without passing through OnOK.
    EXPECT_EQ(cancel.okCalls, 0);

    ClickingDialog missing(4242);
    // No resource has this id, so the dialog cannot be created and DoModal gives -1, which differs
    // from every button's result.
    EXPECT_EQ(missing.DoModal(nullptr), -1);
}

TEST(DialogTest, InMemoryTemplateWithResultsAndDirectReturns) {
    DialogTemplate layout(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 120, 60,
                          L"内存对话框");
    layout.AddItem(DialogTemplate::kStatic, WS_CHILD | WS_VISIBLE, 0, 5, 5, 100, 10, 300, L"标签")
        .AddItem(DialogTemplate::kButton, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 5, 30, 40,
                 14, IDOK, L"OK")
        .AddItem(WC_LISTVIEWW, WS_CHILD | WS_VISIBLE, 0, 50, 30, 60, 20, 301, L"")
        // A window of the framework's own class inside the template, without an object.
        .AddItem(Window::DefaultClassName(), WS_CHILD | WS_VISIBLE, 0, 5, 45, 20, 10, 302, L"");
    EXPECT_EQ(layout.ItemCount(), 4u);

    class Probe : public Dialog {
    public:
        using Dialog::Dialog;
        // Filled during initialisation, because the window and its children are gone when DoModal
        // returns.
        std::wstring label;
        bool hasList = false;
        bool ownClassChildUnbound = false;
        bool boundToThis = false;
        LRESULT direct = 0;
        LRESULT viaResult = 0;

    protected:
        bool OnInitDialog() override {
            wchar_t text[16] = {};
            ::GetDlgItemTextW(Hwnd(), 300, text, 16);
            label = text;
            hasList = Item(301) != nullptr;
            // Both halves matter: without the first, a child that was never created would also
            // count as unbound.
            ownClassChildUnbound = Item(302) != nullptr && FromHandle(Item(302)) == nullptr;
            boundToThis = FromHandle(Hwnd()) == this;
            // A dialog procedure's return value only says whether a message was handled, so the
            // 1234 has to travel through DWLP_MSGRESULT.
            viaResult = ::SendMessageW(Hwnd(), kPing, 0, 0);
            // WM_CTLCOLORDLG is one of the few messages whose value a dialog procedure returns
            // directly; stored like an ordinary result, the brush would be lost.
            direct = ::SendMessageW(Hwnd(), WM_CTLCOLORDLG, 0, reinterpret_cast<LPARAM>(Hwnd()));
            ::PostMessageW(Hwnd(), kPing + 10, 0, 0);
            return true;
        }
        LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
            switch (message) {
            case kPing:
                return 1234;
            case WM_CTLCOLORDLG:
                return reinterpret_cast<LRESULT>(::GetStockObject(BLACK_BRUSH));
            case kPing + 10:
                // Reached through a posted message, so the dialog ends from its running loop with
                // a value that no button gives.
                EndDialog(42);
                return 0;
            default:
                return Dialog::HandleMessage(message, wparam, lparam);
            }
        }
    } dialog(layout);

    EXPECT_EQ(dialog.DoModal(nullptr), 42);
    EXPECT_EQ(dialog.label, L"标签");
    EXPECT_TRUE(dialog.hasList);
    EXPECT_TRUE(dialog.ownClassChildUnbound);
    EXPECT_TRUE(dialog.boundToThis);
    EXPECT_EQ(dialog.viaResult, 1234) << "a handled message returns through DWLP_MSGRESULT";
    EXPECT_EQ(dialog.direct, reinterpret_cast<LRESULT>(::GetStockObject(BLACK_BRUSH)));
}

TEST(DialogTest, TemplateWithoutFontAndOwnClassChild) {
    // A dialog template has font fields only when its style says so. Without them the items start
    // earlier, and finding child 400 below depends on that layout being right.
    DialogTemplate layout(WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 40, L"", nullptr);
    layout.AddItem(Window::DefaultClassName(), WS_CHILD | WS_VISIBLE, 0, 0, 0, 20, 10, 400, L"");
    ClickingDialog dialog(layout);
    // The layout has no button to click, so the dialog stays open for the checks.
    dialog.clickId = 0;
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(Window::FromHandle(dialog.Hwnd()), &dialog);
    EXPECT_EQ(Window::FromHandle(dialog.Item(400)), nullptr);
    EXPECT_EQ(::SendMessageW(dialog.Hwnd(), kPing, 0, 0), 77);
}

TEST(DialogTest, ModelessDialogIsDestroyedByEndDialog) {
    ClickingDialog dialog(IDD_TEST_DIALOG);
    dialog.clickId = 0;  // no button: stays open
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    const HWND hwnd = dialog.Hwnd();
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(Window::FromHandle(hwnd), &dialog);
    EXPECT_EQ(::SendMessageW(hwnd, kPing, 0, 0), 77);
    // The window is gone when the call returns, with no messages pumped in between; a modeless
    // dialog has no modal loop that could destroy it later.
    dialog.EndDialog(IDOK);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(dialog.Hwnd(), nullptr);
}
