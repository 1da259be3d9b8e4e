#include "reader/body_view.h"

#include <commdlg.h>
#include <richedit.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>

#include "reader/book_file.h"
#include "reader/image_data_object.h"
#include "reader/page_stream.h"
#include "resources/ids.h"
#include "shell/text.h"
#include "ui/images.h"
#include "ui/toolkit.h"

namespace {

// A font name may carry a subset tag ending in "+" ("ABCDEF+Arial"): no such face exists, so
// the run would fall back to another one. The face is what follows the last "+".
std::wstring FaceOfStyle(const BookStyle& style) {
    std::wstring face = Utf8ToWide(style.font_name != nullptr ? style.font_name : "");
    // With several plus signs the last one counts: "AB+CD+Arial" gives "Arial".
    const size_t plus = face.rfind(L'+');
    if (plus != std::wstring::npos) {
        face.erase(0, plus + 1);
    }
    return face;
}

// Empty text counts as blank too, because all_of is true for an empty range; HasNotes relies on
// that.
bool IsBlank(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(c) != 0; });
}

}  // namespace

CBodyView::CBodyView() = default;

CBodyView::~CBodyView() = default;

bool CBodyView::CreateView(HWND parent, int id, COLORREF pageBackground, const RECT& rect,
                           UINT controlId) {
    id_ = id;
    const bool page = id == kPageViewId;
    const DWORD style = WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_NOHIDESEL |
                        (page ? 0 : WS_HSCROLL);
    if (!CreateRich(parent, controlId == kRoleAsControlId ? static_cast<UINT>(id) : controlId,
                    rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, style)) {
        return false;
    }
    AttachPos(Hwnd(), 0);
    controlProcedure_ = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(Hwnd(), GCLP_WNDPROC));
    background_ = page ? pageBackground : palette::kNoteStripBack;
    Send(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(background_));
    if (page) {
        ApplyInsets();
    }
    return true;
}

CBodyView::DrawingPause::DrawingPause(CBodyView& view) : view_(view) {
    // Only the step from 0 to 1 turns drawing off; inner pauses just count.
    if (view_.pauses_++ == 0) {
        view_.Send(WM_SETREDRAW, FALSE);
    }
}

CBodyView::DrawingPause::~DrawingPause() {
    // Turning redraw on does not repaint what changed meanwhile, so the last pause to end also
    // invalidates the whole view.
    if (--view_.pauses_ == 0) {
        view_.Send(WM_SETREDRAW, TRUE);
        ::InvalidateRect(view_.Hwnd(), nullptr, TRUE);
    }
}

LRESULT CBodyView::Direct(UINT message, WPARAM wparam, LPARAM lparam) {
    // Until CreateView has stored the class procedure, messages take the normal way.
    if (controlProcedure_ == nullptr) {
        return Send(message, wparam, lparam);
    }
    return ::CallWindowProcW(controlProcedure_, Hwnd(), message, wparam, lparam);
}

void CBodyView::ApplyInsets() {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    if (client.right <= 20 || client.bottom <= 20) {
        return;
    }
    // A client area of 620 x 560 gives the text rectangle 120, 50, 500, 555.
    RECT text{client.left + kInsetLeft, client.top + kInsetTop, client.right - kInsetRight,
              client.bottom - kInsetBottom};
    // A view narrower than its side insets still keeps a column of text.
    if (text.right <= text.left) {
        // Reached at client widths up to 240, where the two side insets of 120 meet; the text then
        // uses the full width.
        text.left = client.left;
        text.right = client.right;
    }
    Send(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));
}

void CBodyView::CollapseToEnd() {
    CHARRANGE end{LONG_MAX, LONG_MAX};
    // The exact character count is needed, since it serves as a character position; an estimate
    // could miss the end.
    GETTEXTLENGTHEX query{GTL_NUMCHARS | GTL_PRECISE, 1200};
    end.cpMin = end.cpMax =
        static_cast<LONG>(Direct(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query)));
    Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
}

const std::wstring& CBodyView::CjkFaceFor(const std::wstring& face) {
    const auto known = cjkFaces_.find(face);
    if (known != cjkFaces_.end()) {
        return known->second;
    }
    std::wstring bound;
    // The face as GDI gives it for the name (its own glyphs: the glyph lookup follows no font
    // links), probed with an ideograph; its family tells its kind.
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    LOGFONTW request{};
    request.lfHeight = -16;
    request.lfWeight = FW_NORMAL;
    request.lfCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(request.lfFaceName, face.c_str(), LF_FACESIZE);
    tomelo::UniqueFont font(::CreateFontIndirectW(&request));
    if (dc && font) {
        tomelo::SelectedObject selected(dc.Get(), font.Get());
        WORD glyph = 0;
        TEXTMETRICW metrics{};
        if (::GetGlyphIndicesW(dc.Get(), L"\x4E00", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
            glyph == 0xFFFF && ::GetTextMetricsW(dc.Get(), &metrics)) {
            const BYTE family = metrics.tmPitchAndFamily & 0xF0;
            bound = family == FF_ROMAN || family == FF_MODERN ? L"SimSun" : L"Microsoft YaHei";
        }
    }
    return cjkFaces_.emplace(face, std::move(bound)).first->second;
}

void CBodyView::AppendRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                          int twips, bool italic) {
    const std::wstring& cjkFace = CjkFaceFor(face);
    if (cjkFace.empty()) {
        AppendOneRun(text, face, colour, twips, italic);
        return;
    }
    for (const reader::TextStretch& stretch : reader::CjkStretches(text)) {
        AppendOneRun(text.substr(stretch.begin, stretch.end - stretch.begin),
                     stretch.cjk ? cjkFace : face, colour, twips, italic);
    }
}

void CBodyView::AppendOneRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                             int twips, bool italic) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_BOLD | CFM_ITALIC;
    format.dwEffects = italic ? CFE_ITALIC : 0;
    format.yHeight = twips;
    format.crTextColor = colour;
    format.bCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(format.szFaceName, face.c_str(), LF_FACESIZE);
    Direct(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    Direct(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

int CBodyView::ColumnWidth() const {
    RECT text{};
    Send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    return std::max<int>(1, text.right - text.left);
}

std::unique_ptr<CBodyView::Picture> CBodyView::DecodePicture(const uint8_t* bytes, int32_t size) {
    auto picture = std::make_unique<Picture>();
    if (bytes == nullptr || size <= 0 || !ui::EnsureGdiplus()) {
        return picture;
    }
    // What the picture costs is bounded before it is decoded: its declared pixels, and those of
    // the page's pictures together. One beyond the bounds is left out, as a failed one is.
    ui::DeclaredPicture declared;
    if (!ui::ReadDeclaredPicture(bytes, static_cast<size_t>(size), declared) ||
        declared.pixels > ui::kMaxPicturePixels ||
        declared.pixels > kPagePicturePixels - std::min(kPagePicturePixels, pagePicturePixels_)) {
        return picture;
    }
    pagePicturePixels_ += declared.pixels;
    // A movable block the stream owns, with a copy of the bytes.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (block == nullptr) {
        return nullptr;
    }
    if (void* target = ::GlobalLock(block)) {
        std::memcpy(target, bytes, static_cast<size_t>(size));
        ::GlobalUnlock(block);
    }
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, picture->stream.Put()))) {
        ::GlobalFree(block);
        return nullptr;
    }
    picture->bitmap.reset(Gdiplus::Bitmap::FromStream(picture->stream.Get()));
    if (picture->bitmap && picture->bitmap->GetLastStatus() == Gdiplus::Ok) {
        // A picture wider than the text column is shown whole: reduced to the column's width,
        // its proportions kept.
        Gdiplus::Bitmap* shown = picture->bitmap.get();
        const int width = static_cast<int>(shown->GetWidth());
        const int height = static_cast<int>(shown->GetHeight());
        const int column = ColumnWidth();
        if (width > column && height > 0) {
            const int reducedHeight = std::max(
                1, static_cast<int>((static_cast<int64_t>(height) * column + width / 2) / width));
            picture->reduced = ui::ReducedCopy(*shown, column, reducedHeight);
            shown = picture->reduced.get();
        }
        // Transparent parts of a picture take the page's colour.
        HBITMAP device = nullptr;
        if (shown != nullptr) {
            picture->status =
                shown->GetHBITMAP(Gdiplus::Color(255, GetRValue(background_),
                                                 GetGValue(background_), GetBValue(background_)),
                                  &device);
        }
        picture->deviceBitmap.Reset(device);
    }
    return picture;
}

bool CBodyView::AppendPicture(const uint8_t* bytes, int32_t size) {
    std::unique_ptr<Picture> picture = DecodePicture(bytes, size);
    if (!picture) {
        return false;
    }
    bool inserted = false;
    if (picture->deviceBitmap) {
        CollapseToEnd();
        inserted = SUCCEEDED(CImageDataObject::InsertBitmap(Hwnd(), picture->deviceBitmap.Get()));
        CollapseToEnd();
    }
    pictures_.push_back(std::move(picture));
    return inserted;
}

void CBodyView::ClearText() {
    Direct(EM_SETSEL, 0, -1);
    Direct(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    pagePicturePixels_ = 0;  // a new page: its pictures start a new budget
}

void CBodyView::ReleasePictures() {
    pictures_.clear();
}

void CBodyView::CaretToStart() {
    CHARRANGE start{0, 0};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    Send(EM_SCROLLCARET);
    // Rich edit scrolls to the caret line only; the top of the page is the first line.
    Send(WM_VSCROLL, SB_TOP);
}

bool CBodyView::RenderPage(reader::BookFile& book, int page, const PageLook& look) {
    DrawingPause pause(*this);
    pagePicturePixels_ = 0;  // a new page: its pictures start a new budget
    if (look.releasePictures) {
        ReleasePictures();
    }
    reader::BookStyles styles;
    reader::BookPageRecord record;
    book.ReadStyles(styles);
    book.ReadPage(page, record);
    const BookPage& decoded = record.Page();
    if (!book.IsOpen() || decoded.segment_count == 0 || decoded.segments == nullptr) {
        ClearText();
        AppendRun(look.unreadableText, look.lineFeedFace, palette::kPageUnreadableText,
                  kLineFeedTwips);
        if (look.caretToStart) {
            CaretToStart();
        }
        startWhenShown_ = !::IsWindowVisible(Hwnd());
        return false;
    }
    // The page is gathered first (its runs, and each picture decoded in its place), then
    // written into the control as one stream; the pictures go in after it, at their places.
    std::vector<PagePart> parts;
    reader::PageStream stream;
    std::vector<std::wstring> faces(styles.Count());
    std::vector<bool> converted(styles.Count(), false);  // faces are converted once per style
    auto addRun = [&](std::wstring text, const std::wstring& face, COLORREF colour, int twips,
                      bool italic) {
        stream.AddRun(text, face, colour, twips, italic, CjkFaceFor(face));
        parts.push_back(PagePart{std::move(text), face, colour, twips, italic, nullptr, 0});
    };
    for (uint16_t s = 0; s < decoded.segment_count; ++s) {
        const BookSegment& segment = decoded.segments[s];
        for (uint16_t f = 0; f < segment.fragment_count && segment.fragments != nullptr; ++f) {
            const BookFragment& fragment = segment.fragments[f];
            if (fragment.type == 0) {
                reader::BookBytes image;
                book.ReadImage(fragment.index, image);
                std::unique_ptr<Picture> picture = DecodePicture(image.Data(), image.Size());
                if (!picture) {
                    continue;
                }
                PagePart part{};
                if (picture->deviceBitmap) {
                    part.position = stream.AddObject();
                }
                part.picture = std::move(picture);
                parts.push_back(std::move(part));
                continue;
            }
            std::wstring text = Utf8ToWide(fragment.text != nullptr ? fragment.text : "");
            if (const BookStyle* style = styles.At(fragment.index)) {
                if (!converted[fragment.index]) {
                    faces[fragment.index] = FaceOfStyle(*style);
                    converted[fragment.index] = true;
                }
                addRun(std::move(text), faces[fragment.index], static_cast<COLORREF>(style->colour),
                       style->size * zoom_, style->italic != 0);
            } else {
                // A style the table does not have: the text in the line feeds' face.
                addRun(std::move(text), look.lineFeedFace, palette::kPageLineFeed, 12 * zoom_,
                       false);
            }
        }
        addRun(L"\r", look.lineFeedFace, palette::kPageLineFeed, kLineFeedTwips, false);
    }
    if (StreamPage(stream)) {
        for (PagePart& part : parts) {
            if (part.picture && part.picture->deviceBitmap) {
                CHARRANGE at{part.position, part.position};
                Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
                CImageDataObject::InsertBitmap(Hwnd(), part.picture->deviceBitmap.Get());
            }
        }
        // The caret ends where the appends would leave it, unless the page is shown from its
        // start (then the way to the end and back would be two scrolls of the view).
        if (!look.caretToStart) {
            CollapseToEnd();
        }
    } else {
        // A page the stream cannot carry goes in run by run, with the control's own appends.
        ClearText();
        for (PagePart& part : parts) {
            if (!part.picture) {
                AppendRun(part.text, part.face, part.colour, part.twips, part.italic);
            } else if (part.picture->deviceBitmap) {
                CollapseToEnd();
                CImageDataObject::InsertBitmap(Hwnd(), part.picture->deviceBitmap.Get());
                CollapseToEnd();
            }
        }
    }
    for (PagePart& part : parts) {
        if (part.picture) {
            pictures_.push_back(std::move(part.picture));
        }
    }
    if (look.caretToStart) {
        CaretToStart();
    }
    startWhenShown_ = !::IsWindowVisible(Hwnd());
    return true;
}

bool CBodyView::StreamPage(const reader::PageStream& page) {
    if (!page.Streamable() || page.Empty()) {
        return false;
    }
    // The page goes in before the text of the page it replaces, which is removed after it: the
    // control lays out an insertion at the start of its text far faster than one into an
    // emptied control (under Wine 5 ms against 16 for a page of 40 runs).
    GETTEXTLENGTHEX query{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const LRESULT before = Direct(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query));
    CHARRANGE start{0, 0};
    Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    const std::vector<reader::PageStream::Chunk> chunks = page.Chunks();
    const LONG separator = before > 0 && chunks.size() > 1 ? 1 : 0;
    if (separator != 0) {
        // A paragraph of its own ahead of the old text: while the page grows stream by stream,
        // its last paragraph does not take in the old page's first one (each stream lays out
        // the paragraph it ends in).
        Direct(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r"));
        Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    }
    // The chunks go in last first, each at the start: the insertion point, which the control
    // keeps in view after each insertion, stays at the top of the page instead of walking down
    // it (each step down a scroll of the view).
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
        // The base format is the insertion format the stream starts from.
        SetInsertionFormat(chunk->base.face, chunk->base.twips);
        struct Source {
            const std::string* text;
            size_t at;
        } source{&chunk->rtf, 0};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) -> DWORD {
            auto* from = reinterpret_cast<Source*>(cookie);
            const size_t count = std::min(static_cast<size_t>(std::max<LONG>(size, 0)),
                                          from->text->size() - from->at);
            std::memcpy(buffer, from->text->data() + from->at, count);
            from->at += count;
            *done = static_cast<LONG>(count);
            return 0;
        };
        Direct(EM_STREAMIN, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream));
        if (stream.dwError != 0) {
            return false;
        }
    }
    // The places of the pictures hold only when the control took the text as counted.
    if (Direct(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query)) !=
        before + separator + page.TextLength()) {
        return false;
    }
    if (before + separator > 0) {
        CHARRANGE old{page.TextLength(), -1};
        Direct(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&old));
        Direct(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    return true;
}

void CBodyView::SetInsertionFormat(const std::wstring& face, int twips) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_CHARSET | CFM_BOLD | CFM_ITALIC;
    format.yHeight = twips;
    format.crTextColor = palette::kPageLineFeed;
    format.bCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(format.szFaceName, face.c_str(), LF_FACESIZE);
    Direct(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void CBodyView::ShowNoteTexts(const std::vector<std::wstring>& notes, const std::wstring& face) {
    if (notes.empty() && TextLength() == 0) {
        return;  // most pages have no notes: nothing to redo
    }
    DrawingPause pause(*this);
    ClearText();
    for (const std::wstring& note : notes) {
        AppendRun(note, face, palette::kNoteStripText, kLineFeedTwips);
    }
    CaretToStart();
}

bool CBodyView::HasNotes() const {
    return !IsBlank(Text());
}

bool CBodyView::Find(const std::wstring& text, bool forward) {
    if (text.empty()) {
        return false;
    }
    CHARRANGE selection{};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    FINDTEXTEXW find{};
    // Starting beyond the selection lets a repeated search move on. With characters 10 to 15
    // selected, forward starts at 15 and runs to the end (-1), backward starts at 10 and runs to
    // 0.
    find.chrg = forward ? CHARRANGE{selection.cpMax, -1} : CHARRANGE{selection.cpMin, 0};
    find.lpstrText = text.c_str();
    const LRESULT found =
        Send(EM_FINDTEXTEXW, forward ? FR_DOWN : 0, reinterpret_cast<LPARAM>(&find));
    // Without a match the selection and the scroll position stay as they were.
    if (found < 0) {
        return false;
    }
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
    Send(EM_SCROLLCARET);
    return true;
}

void CBodyView::SendCommand(UINT command) {
    ::SendMessageW(::GetParent(Hwnd()), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// Returns true when the key is used up and false when the control should handle it. Modifiers are
// not looked at, so Ctrl+Left turns the page just as Left does.
bool CBodyView::HandleKey(WPARAM key) {
    switch (key) {
        case VK_PRIOR:
        case VK_LEFT:
            SendCommand(ids::cmd::PagePrevious);
            return true;
        case VK_NEXT:
        case VK_RIGHT:
            SendCommand(ids::cmd::PageNext);
            return true;
        case VK_HOME:
            if (owner_ != nullptr) {
                // Home and End ask the owner directly, because a command carries no page number.
                owner_->ShowPageFromView(1);
            }
            return true;
        case VK_END:
            if (owner_ != nullptr) {
                owner_->ShowPageFromView(pageCount_);
            }
            return true;
        case VK_UP:
        case VK_DOWN:
            // Left to the control, which moves through the page by itself.
            return false;
        case VK_RETURN:
            SendCommand(ids::cmd::GoToBoxPage);
            return true;
        case VK_ADD:
        case VK_OEM_PLUS:
            SendCommand(ids::cmd::ZoomIn);
            return true;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            SendCommand(ids::cmd::ZoomOut);
            return true;
        default:
            return true;  // every other key is ignored
    }
}

LRESULT CBodyView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (IsPageView()) {
        switch (message) {
            case WM_GETDLGCODE:
                // Enter and the arrows reach the view inside a dialog.
                return DefaultProc(message, wparam, lparam) | DLGC_WANTALLKEYS | DLGC_WANTARROWS;
            case WM_KEYDOWN:
                if (HandleKey(wparam)) {
                    return 0;
                }
                break;
            case WM_CHAR:
            case WM_SYSCHAR:
                return 0;
            case WM_MOUSEWHEEL:
                if (GET_KEYSTATE_WPARAM(wparam) & MK_CONTROL) {
                    SendCommand(GET_WHEEL_DELTA_WPARAM(wparam) > 0 ? ids::cmd::ZoomIn
                                                                   : ids::cmd::ZoomOut);
                    return 0;
                }
                break;
            case WM_SIZE: {
                const LRESULT result = CIRichEdit::HandleMessage(message, wparam, lparam);
                ApplyInsets();
                return result;
            }
            case WM_SHOWWINDOW:
            case WM_WINDOWPOSCHANGED:
            case ids::msg::PageViewShown: {
                const LRESULT result = message == ids::msg::PageViewShown
                                           ? 0
                                           : CIRichEdit::HandleMessage(message, wparam, lparam);
                if (startWhenShown_ && ::IsWindowVisible(Hwnd())) {
                    startWhenShown_ = false;
                    CaretToStart();
                } else if (startWhenShown_ && message == WM_SHOWWINDOW && wparam) {
                    // Shown with its parent: the parent is on the screen after this message.
                    ::PostMessageW(Hwnd(), ids::msg::PageViewShown, 0, 0);
                }
                return result;
            }
            default:
                break;
        }
    }
    return CIRichEdit::HandleMessage(message, wparam, lparam);
}
