/*
 * Fills a rich edit control with formatted runs and pictures and limits how long its text grows.
 * Append and AppendRun pair the text with a format and either queue it while the pane is paused or
 * pass it to AppendNow; Resume empties the queue in order. Every insertion of text runs inside a
 * batch, and batches nest, so that redrawing, notifications and focus are restored once, by the
 * outermost. Pictures take a separate way, through a small data object that OLE turns into a
 * static object. The message handler keeps links switched off whoever asks for them.
 */
#include "ui/rich.h"

#include <objidl.h>
#include <ole2.h>
#include <richole.h>

#include <atomic>

#include "base/com.h"

namespace {

// Trimming starts once the text before an append is longer than the threshold, and then removes a
// large piece from the start, so that long panes are not cut at each append.
constexpr int kTrimThreshold = 125000;
constexpr int kTrimCount = 50000;

// Loading the library registers the RichEdit window class. It is loaded once and not freed, since
// the windows need its code; a failed load is remembered too and not tried again.
HMODULE RichEditModule() {
    static HMODULE module = ::LoadLibraryW(L"riched20.dll");
    return module;
}

// A data object offering one bitmap (CF_BITMAP on TYMED_GDI), for a static picture object.
class BitmapData : public IDataObject {
public:
    // Borrows the bitmap: it is not deleted here and has to stay valid as long as the data object
    // may be asked for it.
    explicit BitmapData(HBITMAP bitmap) : bitmap_(bitmap) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local, because the member is gone after the delete.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK || medium == nullptr) {
            return DV_E_FORMATETC;
        }
        medium->tymed = TYMED_GDI;
        // A null pUnkForRelease makes the receiver free the medium, so it gets a duplicate;
        // handing out bitmap_ itself would let the receiver delete the caller's bitmap.
        medium->hBitmap = static_cast<HBITMAP>(::OleDuplicateData(bitmap_, CF_BITMAP, 0));
        medium->pUnkForRelease = nullptr;
        return medium->hBitmap != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // tymed is a set of bits, so a request naming several media is accepted as long as
        // TYMED_GDI is among them.
        return format != nullptr && format->cfFormat == CF_BITMAP && (format->tymed & TYMED_GDI)
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out != nullptr) {
            out->ptd = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    // Private, so that the object can end only through Release.
    virtual ~BitmapData() = default;
    HBITMAP bitmap_;
    // Starts at 1 for the creator, whose ComPtr adopts that reference without adding another.
    std::atomic<ULONG> references_{1};
};

}  // namespace

CRich::CRich() {
    format_.cbSize = sizeof(format_);
    // The runs say their weight and slant (upright, normal weight): the control's own default
    // format is bold on some systems.
    format_.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_BOLD | CFM_ITALIC;
    format_.dwEffects = 0;
    // In twips, twentieths of a point: 180 is 9 points.
    format_.yHeight = 180;
    format_.crTextColor = palette::kRichText;
    format_.bCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(format_.szFaceName, L"宋体", LF_FACESIZE);
}

CRich::~CRich() = default;

bool CRich::CreateRich(HWND parent, UINT id, int x, int y, int width, int height, DWORD style) {
    // The library has to come first, as the window class does not exist before it is loaded.
    if (RichEditModule() == nullptr ||
        !CreateControl(RICHEDIT_CLASSW, parent, L"", WS_CHILD | style, 0,
                       RECT{x, y, x + width, y + height}, id)) {
        return false;
    }
    Prepare();
    return true;
}

// Takes over a control that already exists, for example one from a dialog template, and gives it
// the same settings as a created one.
bool CRich::AttachRich(HWND rich) {
    if (!Subclass(rich)) {
        return false;
    }
    Prepare();
    return true;
}

void CRich::Prepare() {
    // Raises the control's text limit to the largest int; the appends keep the length down by
    // their own trimming.
    Send(EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
    // The panes show texts of books, notes and the service: none of it is ever a command. No
    // text is taken for a link and no link is reported, whatever the control's defaults are.
    Send(EM_AUTOURLDETECT, FALSE);
    Send(EM_SETEVENTMASK, 0, Send(EM_GETEVENTMASK) & ~static_cast<LRESULT>(ENM_LINK));
}

int CRich::TextLength() const {
    // Code page 1200 is UTF-16, so the count is in the same units as the buffer in Text.
    GETTEXTLENGTHEX query{GTL_NUMCHARS, 1200};
    return static_cast<int>(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query)));
}

std::wstring CRich::Text() const {
    const int length = TextLength();
    // One character more than the text, for the terminator the control writes; the resize to the
    // copied count drops it again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX query{};
    query.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    query.flags = GT_DEFAULT;
    query.codepage = 1200;
    const LRESULT copied =
        Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&query), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied));
    return text;
}

// Holds for later appends: text already shown keeps its colour, and queued text carries its own
// copy of the format.
void CRich::SetTextColour(COLORREF colour) {
    format_.crTextColor = colour;
}

void CRich::SetFace(const std::wstring& face, int twips) {
    ::lstrcpynW(format_.szFaceName, face.c_str(), LF_FACESIZE);
    format_.yHeight = twips;
}

namespace {

CHARFORMAT2W FormatOf(const RunFormat& run) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    // Bold, italic and underline are in the mask even when the run has them off, so that a plain
    // run clears what the run before it left on.
    format.dwMask =
        CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_ITALIC | CFM_BOLD | CFM_UNDERLINE;
    format.yHeight = run.twips;
    format.crTextColor = run.colour;
    format.bCharSet = run.charset;
    format.dwEffects = (run.italic ? CFE_ITALIC : 0) | (run.bold ? CFE_BOLD : 0) |
                       (run.underline ? CFE_UNDERLINE : 0);
    ::lstrcpynW(format.szFaceName, run.face.c_str(), LF_FACESIZE);
    return format;
}

}  // namespace

void CRich::Append(const std::wstring& text) {
    if (paused_) {
        // The format is copied with the text, so a change of colour or face during the pause does
        // not reach runs queued earlier.
        queue_.push_back(Queued{text, format_});
        return;
    }
    AppendNow(text, format_);
}

void CRich::AppendRun(const std::wstring& text, const RunFormat& run) {
    const CHARFORMAT2W format = FormatOf(run);
    if (paused_) {
        queue_.push_back(Queued{text, format});
        return;
    }
    AppendNow(text, format);
}

void CRich::BeginBatch() {
    // Only the outermost batch saves the state: a nested one would read the event mask already set
    // to 0 and restore that at the end.
    if (batchDepth_++ > 0) {
        return;
    }
    batchFocus_ = ::GetFocus();
    // No change notifications either while the runs go in.
    batchEvents_ = Send(EM_GETEVENTMASK);
    Send(EM_SETEVENTMASK, 0, 0);
    Send(WM_SETREDRAW, FALSE);
}

void CRich::EndBatch(bool showTop) {
    // An end without a begin is ignored, and inner ends just count down, so showTop matters only
    // in the outermost call.
    if (batchDepth_ == 0 || --batchDepth_ > 0) {
        return;
    }
    Send(EM_SETEVENTMASK, 0, batchEvents_ & ~static_cast<LRESULT>(ENM_LINK));
    // Redrawing is switched on before the scrolling. It does not repaint what changed meanwhile,
    // hence the InvalidateRect further down.
    Send(WM_SETREDRAW, TRUE);
    if (showTop) {
        Send(EM_SETSEL, 0, 0);
        Send(WM_VSCROLL, SB_TOP, 0);
    } else {
        Send(EM_SCROLLCARET);
    }
    ::InvalidateRect(Hwnd(), nullptr, TRUE);
    // Gives the focus back if it moved during the batch and the window that had it still exists.
    if (batchFocus_ != nullptr && batchFocus_ != ::GetFocus() && ::IsWindow(batchFocus_)) {
        ::SetFocus(batchFocus_);
    }
    batchFocus_ = nullptr;
}

void CRich::AppendNow(const std::wstring& text, const CHARFORMAT2W& format) {
    // A single append is a batch of one run: it redraws and scrolls to the caret at its end.
    Batch batch(*this);
    // Measured before the insertion, so the new run does not count towards the threshold.
    const int before = TextLength();
    Send(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    // Set on the empty selection at the end, the format applies to the text inserted next and
    // leaves the existing text as it is. The order of select, format and insert therefore matters.
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    Send(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    Send(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    // With 130000 characters before and a run of 200, 80200 remain. The deletion leaves the caret
    // at the start, so it is moved to the end again.
    if (before > kTrimThreshold) {
        Send(EM_SETSEL, 0, kTrimCount);
        Send(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        Send(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    }
}

// Does not look at paused_: the picture goes in at once, ahead of any text still queued.
bool CRich::AppendPicture(HBITMAP bitmap) {
    Send(EM_SETSEL, static_cast<WPARAM>(-1), -1);
    return InsertPicture(bitmap);
}

void CRich::Resume() {
    paused_ = false;
    if (queue_.empty()) {
        return;
    }
    // An outer batch around the whole queue, so that the pane redraws and scrolls once instead of
    // after each run.
    Batch batch(*this);
    while (!queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        AppendNow(next.text, next.format);
    }
}

int CRich::LinesThatFit(int height) const {
    // The control's own font: the face and height of the append format, in this screen's
    // pixels.
    tomelo::WindowDc dc(Hwnd());
    // 1440 twips make an inch: at 96 dots per inch a height of 180 twips is 12 pixels.
    const int pixels = ::MulDiv(format_.yHeight, ::GetDeviceCaps(dc.Get(), LOGPIXELSY), 1440);
    tomelo::UniqueFont font(ui::MakeFont(format_.szFaceName, -pixels));
    tomelo::SelectedObject selected(dc.Get(), font.Get());
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.Get(), &metrics);
    // Counts by ascent alone: a height of 300 with an ascent of 11 gives 27. The zeroed metrics
    // make a failed query return 0.
    return metrics.tmAscent > 0 ? height / metrics.tmAscent : 0;
}

// Empties the control but not queue_, so runs queued during a pause still appear on Resume.
void CRich::Clear() {
    Send(EM_SETSEL, 0, -1);
    Send(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

// Puts the bitmap at the current selection as a static OLE object; the bitmap remains the
// caller's. Every failure before the insertion returns false with the text unchanged, and the
// ComPtrs release what was obtained.
bool CRich::InsertPicture(HBITMAP bitmap) {
    if (bitmap == nullptr) {
        return false;
    }
    IRichEditOle* rawOle = nullptr;
    Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&rawOle));
    // The control hands out a counted reference, which is adopted and released with the pointer.
    auto ole = tomelo::ComPtr<IRichEditOle>::Adopt(rawOle);
    if (!ole) {
        return false;
    }
    tomelo::ComPtr<ILockBytes> bytes;
    tomelo::ComPtr<IStorage> storage;
    tomelo::ComPtr<IOleClientSite> site;
    // The object's storage lives in global memory, and TRUE frees that memory with the last
    // reference to the lock bytes.
    if (FAILED(::CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put())) ||
        FAILED(::StgCreateDocfileOnILockBytes(
            bytes.Get(), STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_READWRITE, 0, storage.Put())) ||
        FAILED(ole->GetClientSite(site.Put()))) {
        return false;
    }
    auto data = tomelo::ComPtr<IDataObject>::Adopt(new BitmapData(bitmap));
    FORMATETC format{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    tomelo::ComPtr<IOleObject> object;
    if (FAILED(::OleCreateStaticFromData(data.Get(), IID_IOleObject, OLERENDER_FORMAT, &format,
                                         site.Get(), storage.Get(), object.PutVoid()))) {
        return false;
    }
    ::OleSetContainedObject(object.Get(), TRUE);
    REOBJECT insert{};
    insert.cbStruct = sizeof(insert);
    object->GetUserClassID(&insert.clsid);
    // Inserts at the selection, which is why AppendPicture moves it to the end first.
    insert.cp = REO_CP_SELECTION;
    insert.dvaspect = DVASPECT_CONTENT;
    insert.poleobj = object.Get();
    insert.polesite = site.Get();
    insert.pstg = storage.Get();
    return SUCCEEDED(ole->InsertObject(&insert));
}

LRESULT CRich::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case EM_AUTOURLDETECT:
            // Whoever asks: no text of the pane becomes a link.
            return DefaultProc(message, FALSE, lparam);
        case EM_SETEVENTMASK:
            return DefaultProc(message, wparam, lparam & ~static_cast<LPARAM>(ENM_LINK));
        case WM_KEYDOWN:
        case WM_CHAR:
            // Swallows Ctrl+Enter in both forms, VK_RETURN as a key and 0x0A as a character.
            // Ctrl+J and Ctrl+M produce the characters 0x0A and 0x0D, so these are dropped as
            // well.
            if ((wparam == VK_RETURN || wparam == 0x0A) && (::GetKeyState(VK_CONTROL) & 0x8000)) {
                return 0;
            }
            break;
        case WM_SIZE: {
            // The default procedure runs first, so that the control has its new size when it
            // scrolls. A resize that leaves the line count the same, such as a change of width,
            // does not move the view.
            const LRESULT result = DefaultProc(message, wparam, lparam);
            // Keep the caret line in view when the number of lines that fit changes.
            const int lines = LinesThatFit(HIWORD(lparam));
            if (lines != linesShown_) {
                linesShown_ = lines;
                Send(EM_SCROLLCARET);
            }
            return result;
        }
        default:
            break;
    }
    return DefaultProc(message, wparam, lparam);
}
