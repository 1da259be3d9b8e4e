// CxWaitDlg: the modal wait dialog of long operations. A worker waits for its ready event, then
// drives the bar and the text through window messages and ends it with a posted message.
#pragma once

#include <windows.h>

#include <string>

#include "base/handles.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/progress.h"
#include "ui/size_dlg.h"

class CxWaitDlg : public CxSizeDlg {
public:
    enum : int { kCancelId = 2 };

    CxWaitDlg();
    ~CxWaitDlg() override;

    // Chosen before the dialog opens: false a determinate bar, true the endless bar.
    void SetIndeterminate(bool endless) { indeterminate_ = endless; }
    bool Indeterminate() const { return indeterminate_; }
    // Set once the dialog's controls exist (auto-reset).
    HANDLE ReadyEvent() const { return ready_.Get(); }

    // Safe from the worker once the ready event was seen.
    void SetProgress(int position, int range);
    void SetText(const std::wstring& text);
    // Posts the end of the dialog with a result (IDOK when the work is done).
    void PostFinish(INT_PTR result = IDOK);

    // When the program is shutting down, wait dialogs open with no size.
    static void SetProgramClosing(bool closing);

    CIButton& CancelButton() { return cancel_; }
    CIStaticEx& Label() { return label_; }
    CxWaitPrg& Bar() { return bar_; }
    CDGProgCtrl& EndlessBar() { return endless_; }

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    CIButton cancel_;
    CIStaticEx label_;
    CxWaitPrg bar_;
    CDGProgCtrl endless_;
    bool indeterminate_ = false;
    tomelo::KernelHandle ready_;
};
