// PageStream: a page's runs written as one RTF stream for the page view, so that the rich edit
// takes the whole page in one insertion (one layout) instead of one insertion per run.
//
// RTF cannot say everything a run asks for: sizes are whole half-points (\fs), and the control
// reads face names in the ANSI code page. What it cannot say the stream leaves to a base format
// (the insertion format the control has when the stream starts: the most common size and face
// among those runs), and the runs that differ from the base as well are listed as fix-ups (a
// range, a size and/or a face) to be set afterwards. The result in the control is the same as
// appending the runs one by one with EM_SETCHARFORMAT and EM_REPLACESEL: the same text, and
// per character the same face, charset, size, colour, weight and slant.
//
// The character count is kept as the control stores the text (a line break, whether written
// CR, LF or CR LF, is one paragraph mark), so that the places of pictures and fix-ups are
// known before the text is in the control; a text with other control characters is not
// streamed (Streamable is false: the caller appends its runs one by one). A plain value type;
// no window is touched here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace reader {

class PageStream {
public:
    // Appends a run: text, face, colour, height in twips, upright or italic (always of normal
    // weight). An empty text adds nothing.
    void AddRun(const std::wstring& text, const std::wstring& face, COLORREF colour, int twips,
                bool italic = false);
    // Counts one character at the current end for an object the caller inserts there later
    // (a picture), and returns its position.
    LONG AddObject();
    // Characters so far, objects included.
    LONG Length() const { return length_; }
    bool Empty() const { return runs_.empty(); }

    // The base format: the face and size the control's insertion format must have when the
    // stream goes in (the most common of those RTF cannot say; else the first run's).
    struct Base {
        std::wstring face;
        int twips = 0;
    };
    Base ChooseBase() const;

    // A range whose size and/or face the stream could not say, to be set after the stream (and
    // before the objects are inserted: positions count the objects).
    struct FixUp {
        LONG from = 0;
        LONG to = 0;
        DWORD mask = 0;  // CFM_SIZE and/or CFM_FACE | CFM_CHARSET
        int twips = 0;
        std::wstring face;
    };

    // The RTF text (7-bit) and the fix-ups for the given base, adjacent ones merged. Fix-up
    // ranges are positions in the text without the objects (the caller sets them before it
    // inserts the objects); TextLength is the length the stream gives the control.
    std::string Rtf(const Base& base, std::vector<FixUp>& fixUps) const;
    LONG TextLength() const { return textLength_; }
    // False when a run holds a control character other than tab and line breaks.
    bool Streamable() const { return streamable_; }

    // True when a face can be written in the stream's font table.
    static bool FaceExpressible(const std::wstring& face);
    // True when a height in twips can be written as whole half-points.
    static bool SizeExpressible(int twips) { return twips > 0 && twips % 10 == 0; }

private:
    struct Run {
        std::wstring text;  // line breaks as single CRs
        std::wstring face;
        COLORREF colour = 0;
        int twips = 0;
        bool italic = false;
        LONG start = 0;    // position in the control's text without the objects
    };
    std::vector<Run> runs_;
    LONG length_ = 0;      // with the objects
    LONG textLength_ = 0;  // without them
    bool streamable_ = true;
};

}  // namespace reader
