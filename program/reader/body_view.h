// CBodyView: the reading view's rich text panes. The page view (control id 0) shows one page of
// the open book, built from its decoded records: each text fragment a run in its style's face,
// colour and size x zoom, each picture a static picture object at its pixel size (reduced to the
// text column's width when wider; one whose declared size is beyond the bounds is left out),
// each segment ended by a line feed. The note strip (id -1) under it shows the notes of the page on
// dark grey.
//
// The view holds the reader state of the open book (book id, page count, current page, zoom)
// and the pictures of the page on screen; ReaderPane drives it. Window thread only.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/com.h"
#include "base/handles.h"
#include "palette.h"
#include "ui/rich.h"

namespace reader {
class BookFile;
class PageStream;
}  // namespace reader

// What the page view asks of its owner: a page to show for the Home and End keys.
class BodyViewOwner {
public:
    virtual ~BodyViewOwner() = default;
    virtual void ShowPageFromView(int page) = 0;
};

class CBodyView : public CIRichEdit {
public:
    static constexpr int kPageViewId = 0;
    static constexpr int kNoteStripId = -1;
    static constexpr int kDefaultZoom = 18;
    static constexpr int kLineFeedTwips = 180;
    // Text area of the page view inside its client area.
    static constexpr int kInsetTop = 50;
    static constexpr int kInsetBottom = 5;
    static constexpr int kInsetLeft = 120;
    static constexpr int kInsetRight = 120;

    CBodyView();
    ~CBodyView() override;

    // Creates the view read-only: id 0 the page view (vertical bar, the given page
    // background), id -1 the note strip (both bars, dark grey).
    // id is the view's role (kPageViewId or kNoteStripId); controlId the child window's id, the
    // role's number when left out.
    bool CreateView(HWND parent, int id, COLORREF pageBackground, const RECT& rect,
                    UINT controlId = kRoleAsControlId);
    static constexpr UINT kRoleAsControlId = 0x7FFFFFFF;
    bool IsPageView() const { return id_ == kPageViewId; }
    void SetOwner(BodyViewOwner* owner) { owner_ = owner; }

    int Zoom() const { return zoom_; }
    void SetZoom(int zoom) { zoom_ = zoom; }
    int CurrentPage() const { return currentPage_; }
    void SetCurrentPage(int page) { currentPage_ = page; }
    int PageCount() const { return pageCount_; }
    void SetPageCount(int count) { pageCount_ = count; }
    int BookId() const { return bookId_; }
    void SetBookId(int id) { bookId_ = id; }
    size_t PictureCount() const { return pictures_.size(); }

    // How a page is rendered.
    struct PageLook {
        std::wstring lineFeedFace;    // face of the segment line feeds
        bool releasePictures = true;  // the previous page's pictures go now
        bool caretToStart = true;     // show the top of the page
        std::wstring unreadableText;  // shown alone when the page cannot be read
    };
    // Clears the view and appends page n of the book: runs, pictures and line feeds. A book
    // that is not open, or a page that decodes to nothing, shows the unreadable text instead
    // (false). Drawing stays suspended by the caller; nothing here throws.
    bool RenderPage(reader::BookFile& book, int page, const PageLook& look);

    // Note strip: replaces the text with the notes, one run each, no separators.
    void ShowNoteTexts(const std::vector<std::wstring>& notes, const std::wstring& face);
    // True when the text, trimmed of white space, is not empty.
    bool HasNotes() const;

    // Searches from the end of the selection to the end (forward), or from its start back to
    // the beginning, without regard to case, and selects the first match; false when none.
    bool Find(const std::wstring& text, bool forward = true);

    // Drawing suspended while the object lives (nests; the outermost one repaints).
    class DrawingPause {
    public:
        explicit DrawingPause(CBodyView& view);
        DrawingPause(const DrawingPause&) = delete;
        DrawingPause& operator=(const DrawingPause&) = delete;
        ~DrawingPause();

    private:
        CBodyView& view_;
    };
    bool DrawingSuspended() const { return pauses_ > 0; }

    // Appends a run at the end: face, colour, height in twips, upright or italic, and always of
    // normal weight (the control's own default face is bold on some systems); other effects
    // untouched. Its Chinese, Japanese and Korean characters are set in CjkFaceFor(face) when
    // the face lacks them.
    void AppendRun(const std::wstring& text, const std::wstring& face, COLORREF colour, int twips,
                   bool italic = false);
    // The most pixels the pictures of one page may decode to together (two pictures at the
    // bound of one, ui::kMaxPicturePixels).
    static constexpr uint64_t kPagePicturePixels = 2 * 4096ull * 4096ull;
    // Inserts a picture at the end (GDI+ decodes the bytes), reduced to the text column's width
    // with its proportions kept when it is wider; false when it is left out: bytes that fail to
    // decode, or whose declared size is beyond the picture bounds or the page's budget (checked
    // before anything is decoded). ClearText starts a new page's budget.
    bool AppendPicture(const uint8_t* bytes, int32_t size);
    // The face the characters of the Chinese, Japanese and Korean scripts of a run in `face`
    // are shown in, as the platform's own font binding would choose it: empty when the face has
    // them itself (a Chinese face), else the Song face "SimSun" for a serif or fixed-pitch face
    // and "Microsoft YaHei" for any other. The rich edit draws a face's own glyphs only (under
    // Wine it binds nothing, and the system's font links do not reach it), so without this
    // those characters show as boxes. Measured with GDI once per face and kept for the view's
    // life; UI thread.
    const std::wstring& CjkFaceFor(const std::wstring& face);
    // The width of the text column, in pixels (at least 1).
    int ColumnWidth() const;
    // Removes all text and pictures of the control (the picture list stays).
    void ClearText();
    void ReleasePictures();
    void CaretToStart();

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // One picture of the page: the stream and bitmap GDI+ decoded, its copy reduced to the
    // column (when wider), the device bitmap handed to the rich edit, and the conversion's
    // status.
    struct Picture {
        tomelo::ComPtr<IStream> stream;
        std::unique_ptr<Gdiplus::Bitmap> bitmap;
        std::unique_ptr<Gdiplus::Bitmap> reduced;
        tomelo::UniqueBitmap deviceBitmap;
        Gdiplus::Status status = Gdiplus::GenericError;
    };

    // The control's own procedure, past the subclass chain: the fill of a page sends a few
    // hundred messages, and under Wine every subclassed message costs a window property lookup
    // in the server. Only for messages this object leaves to the control.
    LRESULT Direct(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    // Decodes a picture for the page (null when out of memory); its device bitmap is null when
    // it is left out (see AppendPicture). Counts against the page's budget.
    std::unique_ptr<Picture> DecodePicture(const uint8_t* bytes, int32_t size);
    // One run or one picture of a page being rendered; a picture's position counts the
    // pictures before it.
    struct PagePart {
        std::wstring text;
        std::wstring face;
        COLORREF colour;
        int twips;
        bool italic;
        std::unique_ptr<Picture> picture;
        LONG position;
    };
    // Writes the page's runs into the control in its streams (see PageStream) in place of the
    // text it holds; false when the streams cannot carry the page (nothing is then to be
    // relied on in the control: the caller clears it).
    bool StreamPage(const reader::PageStream& page);
    // The format of the next insertion at the (empty) selection: face and size, black,
    // upright, of normal weight (the format an appended run sets, in full).
    void SetInsertionFormat(const std::wstring& face, int twips);
    // One run at the end in one face (AppendRun without the binding).
    void AppendOneRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                      int twips, bool italic);
    bool HandleKey(WPARAM key);
    void ApplyInsets();
    void CollapseToEnd();
    void SendCommand(UINT command);

    int id_ = kPageViewId;
    int zoom_ = kDefaultZoom;
    int currentPage_ = 0;
    int pageCount_ = 0;
    int bookId_ = 0;
    COLORREF background_ = palette::kPageBack;
    BodyViewOwner* owner_ = nullptr;
    std::vector<std::unique_ptr<Picture>> pictures_;
    uint64_t pagePicturePixels_ = 0;  // declared pixels of the pictures decoded for this page
    int pauses_ = 0;
    WNDPROC controlProcedure_ = nullptr;
    // A page was rendered while the view did not show: it is shown from its start when the view
    // shows next (the reading view entered after a restart, or by its tab).
    bool startWhenShown_ = false;
    // CjkFaceFor's answers, by face.
    std::map<std::wstring, std::wstring> cjkFaces_;
};
