// CISplit: a splitter bar drawn from a picture. On release it asks its parent (WM_USER with
// itself and the address of the distance) whether it may move, and moves along its axis.
#pragma once

#include <windows.h>

#include <memory>

#include "base/window.h"
#include "ui/images.h"
#include "ui/position.h"

class CISplit : public tomelo::Window, public CIontrlPos {
public:
    enum class Orientation { Vertical, Horizontal };

    ~CISplit() override;
    bool CreateSplit(HWND parent, UINT id, int x, int y, int width, int height,
                     Orientation orientation);
    // The picture from the program's resources ("IMG" TIFF by default) or any stream.
    bool SetPicture(UINT id, const wchar_t* type = L"IMG");
    bool SetPicture(std::unique_ptr<StreamRecord> record);
    void SetSplitCursor(HCURSOR cursor) { cursor_ = cursor; }
    const CImg& Picture() const { return picture_; }
    int Total() const { return total_; }
    Orientation GetOrientation() const { return orientation_; }
    // Asks the parent about a move of d pixels and makes it when allowed (the parent may change
    // d). True when it moved.
    bool MoveBy(int d);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    virtual void DrawContent(HDC dc, int width, int height);

private:
    CImg picture_;
    Orientation orientation_ = Orientation::Vertical;
    HCURSOR cursor_ = nullptr;
    POINT press_{0, 0};
    bool pressed_ = false;
    int total_ = 0;
};
