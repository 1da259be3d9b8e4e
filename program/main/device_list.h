// The device list: shown by the sign-in page when the account has no free machine slot, it lists
// the machines bound to the account (from the 401 reply) with a release button beside each.
// Also the message boxes of the sign-in dialogs: the service client's messages shown with the
// program's message box over the window that stands for their owner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/handles.h"
#include "reader/mark_list.h"
#include "service/client.h"
#include "service/messages.h"
#include "ui/controls.h"
#include "ui/size_dlg.h"

// Shows each service message with ShowMessage over the window registered for its owner (or,
// when none is, over the window registered last), with the texts of the message's buttons.
// Window thread only.
class DialogMessages : public ServiceMessages {
public:
    int ShowServiceMessage(const ServiceMessage& message) override;

    // The window that stands for an owner while it is open; null removes it.
    void SetWindow(MessageOwner owner, HWND window);
    HWND Window(MessageOwner owner) const;

protected:
    // Shows one message box; the number of the button pressed, from 1. Tests answer here.
    virtual int Show(HWND parent, const ServiceMessage& message);

private:
    struct Entry {
        MessageOwner owner;
        HWND window;
    };
    std::vector<Entry> windows_;  // in the order they were registered
};

// Registers a window for an owner for as long as it lives (restoring what was there before).
class MessageWindowScope {
public:
    MessageWindowScope() = default;
    MessageWindowScope(const MessageWindowScope&) = delete;
    MessageWindowScope& operator=(const MessageWindowScope&) = delete;
    ~MessageWindowScope() { Leave(); }
    void Enter(DialogMessages* messages, MessageOwner owner, HWND window);
    void Leave();

private:
    DialogMessages* messages_ = nullptr;
    MessageOwner owner_ = MessageOwner::MainWindow;
    HWND previous_ = nullptr;
    bool entered_ = false;
};

// The device list dialog, run modally over the sign-in page. Each release button stays bound to
// the machine it was created beside: after a release the rows below move up and their buttons
// with them, and a button without a machine is hidden.
class CDrvDlg : public CxSizeDlg {
public:
    enum : int {
        kListId = 1044,
        kFirstReleaseId = 1041,  // 1041, 1042, 1043: one per row
        kReleaseButtons = 3,
        kWidth = 367,
        kHeight = 220,
    };

    // items: the fields of the 401 reply (item 0 the user id, then pairs of device id and
    // description). messages, when given, shows the release questions over this dialog.
    CDrvDlg(const ServiceContext& service, std::vector<std::string> items,
            HWND signInPage = nullptr, DialogMessages* messages = nullptr);
    ~CDrvDlg() override;

    // The rows shown now (machine texts with "-" in place of "#").
    std::vector<std::wstring> Rows() const;
    // The index of the release button pressed last, -1 before any.
    int LastPressed() const { return lastPressed_; }
    HWND SignInPage() const { return signInPage_; }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void PaintBackground(HDC dc, int width, int height) override;

private:
    void Release(int button);
    void PlaceReleaseButtons();

    const ServiceContext& service_;
    std::vector<std::string> items_;
    HWND signInPage_;
    DialogMessages* messages_;
    MessageWindowScope messageScope_;
    int lastPressed_ = -1;
    bool releasing_ = false;
    tomelo::UniqueFont labelFont_;
    CIStaticEx caption_;
    CMarkList list_;
    CIButton ok_;
    CIButton release_[kReleaseButtons];
    // The machine (row text) each button releases; empty once released or when there is none.
    std::wstring machineOf_[kReleaseButtons];
};
