// Statics that show a picture: CIPic a bitmap at its natural size, CIcon an icon.
#pragma once

#include <windows.h>

#include "base/handles.h"
#include "base/window.h"
#include "ui/position.h"
#include "ui/toolkit.h"

// A static showing one bitmap at its natural size.
class CIPic : public tomelo::Window, public CIontrlPos {
public:
    ~CIPic() override;
    bool CreatePic(HWND parent, int x, int y, UINT id = 0xFFFF);
    bool SetBitmap(UINT bitmapId);
    bool SetBitmap(HBITMAP bitmap);  // takes it over
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc);

private:
    tomelo::UniqueBitmap bitmap_;
};

// A static drawing its icon at (0, 0).
class CIcon : public tomelo::Window, public CIontrlPos {
public:
    ~CIcon() override;
    bool CreateIcon(HWND parent, int x, int y, int size, UINT id = 0xFFFF);
    void SetIcon(HICON icon) {
        icon_ = icon;
        ::InvalidateRect(Hwnd(), nullptr, TRUE);
    }
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    virtual void DrawContent(HDC dc);

private:
    HICON icon_ = nullptr;
};
