// Skinned progress bars: the image bar with a percentage, the segmented bar, the wait dialog's
// determinate bar and its endlessly running bar.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "base/handles.h"
#include "base/thread.h"
#include "base/window.h"
#include "ui/position.h"

// Position and range of a platform progress bar.
struct ProgressValues {
    int position = 0;
    int range = 0;  // upper minus lower end
};

class CIProgressCtrl : public tomelo::Window, public CIontrlPos {
public:
    ~CIProgressCtrl() override;
    bool CreateBar(HWND parent, int x, int y, int width, int height, UINT id = 0xFFFF,
                   DWORD style = WS_VISIBLE);
    // The bar picture; the control's height follows it (image height + 2).
    bool SetBarImage(UINT bitmapId);
    bool SetBarImage(HBITMAP bitmap);  // takes it over
    void SetTextColour(COLORREF colour) { textColour_ = colour; }
    // The colour of what the bar sits on, under what its steps leave uncovered (the rows below
    // the bar image, all of it for an empty range): the dark body at first.
    void SetSurfaceColour(COLORREF colour);
    void SetRange(int low, int high);
    void SetPos(int position);
    ProgressValues Values() const;
    // Width of the filled part: p * w / r.
    static int FillWidth(int position, int range, int width);
    // The percentage text, "%d%%" of p * 100 / r.
    static std::wstring PercentText(int position, int range);
    void Paint(HDC dc);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    // The three steps of a paint, into a buffer of width w and height h.
    virtual void DrawBackground(HDC dc, int width, int height, const ProgressValues& values);
    virtual void DrawBar(HDC dc, int width, int height, const ProgressValues& values);
    virtual void DrawText(HDC dc, int width, int height, const ProgressValues& values);
    // Height of the off-screen buffer.
    virtual int BufferHeight(int clientHeight) const;

    HBITMAP BarImage() const { return bar_.Get(); }
    COLORREF textColour_ = palette::kProgressText;
    COLORREF surface_ = palette::kDialogBody;

private:
    tomelo::UniqueBitmap bar_;
};

// A segmented bar drawn from one image (track column 34, blocks from (26, 3), caps).
class CISmoothProgressCtrl : public CIProgressCtrl {
protected:
    void DrawBackground(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawBar(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawText(HDC dc, int width, int height, const ProgressValues& values) override;
    int BufferHeight(int clientHeight) const override { return clientHeight; }
};

// The wait dialog's determinate bar (bar image 187, caps of 4 pixels).
class CxWaitPrg : public CIProgressCtrl {
public:
    void SetTextFont(HFONT font) { font_.Reset(font); }

protected:
    void DrawBackground(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawBar(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawText(HDC dc, int width, int height, const ProgressValues& values) override;
    int BufferHeight(int clientHeight) const override { return clientHeight; }

private:
    tomelo::UniqueFont font_;
};

// The endless bar: a marker runs across the track, moved by an animation thread every 40 ms.
class CDGProgCtrl : public CISmoothProgressCtrl {
public:
    CDGProgCtrl();
    ~CDGProgCtrl() override;
    // Creates the control and starts its animation thread.
    bool CreateEndless(HWND parent, int x, int y, int width, int height, UINT id = 0xFFFF);
    // Loads bitmap 217, sets the range to 0 ... width / 8 and shows the running marker.
    bool Start();
    bool Start(HBITMAP image);  // takes it over
    int MarkerPosition() const { return marker_; }
    // Whether the running marker is drawn (a hidden bar need not draw it).
    void ShowMarker(bool show);
    bool MarkerShown() const { return showMarker_; }
    bool AnimationRunning() const { return thread_.Running(); }
    // One animation step (what the thread does every 40 ms).
    void Step();
    // Stops the thread and waits for it.
    void StopAnimation();

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void DrawBackground(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawBar(HDC dc, int width, int height, const ProgressValues& values) override;
    void DrawText(HDC dc, int width, int height, const ProgressValues& values) override;

private:
    bool StartThread();
    tomelo::UniqueFont font_;
    std::atomic<int> marker_{1};
    std::atomic<bool> showMarker_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> steps_{0};  // width / 8 of the control, for the thread
    tomelo::KernelHandle ended_;
    tomelo::WorkerThread thread_;
};
