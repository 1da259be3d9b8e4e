// CIHeaderCtrl: the owner-drawn header of the report lists; CeHeader: its dark form, the header
// of the shelf table, the download list and both upload lists.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "base/window.h"
#include "ui/fit_text.h"
#include "ui/toolkit.h"

class CIHeaderCtrl : public tomelo::Window {
public:
    ~CIHeaderCtrl() override;
    bool AttachHeader(HWND header);
    int HotItem() const { return hotItem_; }
    // One poll of the item under the cursor (what the 100 ms timer does).
    void Poll();
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The steps, in order.
    virtual std::wstring FitText(const std::wstring& text, int width);
    virtual int ItemUnderCursor();
    virtual void TextAttributes(HDC dc);
    virtual void DrawItemText(HDC dc, int item, const RECT& rect);
    virtual void DrawItems(HDC dc);
    virtual void DrawBackground(HDC dc, const RECT& client);
    virtual void DrawItemFrame(HDC dc, const RECT& rect);
    virtual void FillHotItem(HDC dc, const RECT& rect);

private:
    int hotItem_ = -1;
};

// Light grey text on dark items, one pixel of background between items, the item under the
// mouse lighter.
class CeHeader : public CIHeaderCtrl {
protected:
    void TextAttributes(HDC dc) override;
    void DrawItemText(HDC dc, int item, const RECT& rect) override;
    void DrawBackground(HDC dc, const RECT& client) override;
    void DrawItemFrame(HDC dc, const RECT& rect) override;
    void FillHotItem(HDC dc, const RECT& rect) override;
};
