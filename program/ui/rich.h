// Rich text panes: CRich appends formatted runs (the page renderer's operation), queues texts
// while paused, inserts pictures as static objects and opens link texts; CIRichEdit adds the
// position mix-in.
#pragma once

#include <windows.h>

#include <richedit.h>

#include <deque>
#include <string>

#include "base/window.h"
#include "ui/controls.h"

class CRich : public tomelo::Window {
public:
    CRich();
    ~CRich() override;

    bool CreateRich(HWND parent, UINT id, int x, int y, int width, int height,
                    DWORD style = WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                                  ES_NOHIDESEL);
    bool AttachRich(HWND rich);

    // Appends a run in the append format; while paused the text is queued.
    void Append(const std::wstring& text);
    void Pause() { paused_ = true; }
    // Appends the queue in arrival order and clears the pause.
    void Resume();
    bool Paused() const { return paused_; }
    void Clear();
    // Places a picture at the caret as a static object (a copy of the bitmap).
    bool InsertPicture(HBITMAP bitmap);
    void SetTextColour(COLORREF colour);
    // Face and height (twips) of later appends; Chinese text needs a Chinese face.
    void SetFace(const std::wstring& face, int twips);
    int TextLength() const;
    std::wstring Text() const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    bool HandleReflected(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
    // Opens a link's text with the shell.
    virtual void OpenLink(const std::wstring& target);

private:
    void AppendNow(const std::wstring& text);
    void Prepare();
    CHARFORMAT2W format_{};
    bool paused_ = false;
    std::deque<std::wstring> queue_;
    int linesShown_ = 0;
};

class CIRichEdit : public CRich, public CIontrlPos {
public:
    bool CreateRichEdit(HWND parent, UINT id, int x, int y, int width, int height) {
        if (!CreateRich(parent, id, x, y, width, height)) {
            return false;
        }
        AttachPos(Hwnd(), 0);
        return true;
    }
};
