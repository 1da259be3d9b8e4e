// Rich text panes: CRich appends formatted runs (the page renderer's operation), queues texts
// while paused and inserts pictures as static objects; CIRichEdit adds the position mix-in.
// The panes show texts from books, notes and the service, which are never commands: no text is
// detected as a link and no link notification is asked for, so a click only places the caret.
#pragma once

// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <deque>
#include <string>

#include "base/window.h"
#include "ui/position.h"

// The look of one appended run.
struct RunFormat {
    std::wstring face = L"宋体";  // Chinese text needs a Chinese face: the control does no fallback
    int twips = 180;
    COLORREF colour = palette::kRichText;
    bool italic = false;
    bool bold = false;
    bool underline = false;
    BYTE charset = DEFAULT_CHARSET;
};

// The rich text pane. Window thread only.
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
    // Appends a run in its own format (the append format stays as it is); queued while paused.
    void AppendRun(const std::wstring& text, const RunFormat& format);
    // Appends a picture at the end as a static object (a copy of the bitmap).
    bool AppendPicture(HBITMAP bitmap);
    void Pause() { paused_ = true; }
    // Appends the queue in arrival order (each text in the format it was appended with, with one
    // redraw) and clears the pause.
    void Resume();
    bool Paused() const { return paused_; }

    // A batch appends many runs as one change, for a page that must show at once: drawing is
    // suspended when it begins and resumed once when it ends, and the runs inside neither
    // redraw nor scroll. Batches nest; the outermost end resumes drawing, repaints once, gives
    // the focus back to the window that had it at the start and shows the caret (the end of the
    // text), or the first line with showTop.
    void BeginBatch();
    void EndBatch(bool showTop = false);
    bool InBatch() const { return batchDepth_ > 0; }
    class Batch {
    public:
        explicit Batch(CRich& rich, bool showTop = false) : rich_(rich), showTop_(showTop) {
            rich_.BeginBatch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() { rich_.EndBatch(showTop_); }

    private:
        CRich& rich_;
        bool showTop_;
    };

    void Clear();
    // Places a picture at the caret as a static object (a copy of the bitmap).
    bool InsertPicture(HBITMAP bitmap);
    void SetTextColour(COLORREF colour);
    // Face and height (twips) of later appends; Chinese text needs a Chinese face.
    void SetFace(const std::wstring& face, int twips);
    int TextLength() const;
    std::wstring Text() const;
    // How many lines of the append format's font fit a height (the resize rule's measure).
    int LinesThatFit(int height) const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    struct Queued {
        std::wstring text;
        CHARFORMAT2W format;
    };
    void AppendNow(const std::wstring& text, const CHARFORMAT2W& format);
    void Prepare();
    CHARFORMAT2W format_{};
    bool paused_ = false;
    std::deque<Queued> queue_;
    int linesShown_ = 0;
    int batchDepth_ = 0;
    HWND batchFocus_ = nullptr;
    LRESULT batchEvents_ = 0;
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
