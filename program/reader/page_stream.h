// PageStream: a page's runs written as RTF for the page view, so that the rich edit takes the
// page in a few insertions (each laid out once) instead of one insertion per run.
//
// RTF cannot say everything a run asks for: sizes are whole half-points (\fs), and the control
// reads face names in the ANSI code page. What it cannot say comes from the base format: the
// insertion format the control has when a stream starts. The runs are cut into chunks, each a
// stretch of runs that agree on the size and the face RTF cannot say (a run that RTF can say
// whole joins any chunk); each chunk is one stream with its own base. A page of one body size
// and face is one chunk. The result in the control is the same as appending the runs one by
// one with EM_SETCHARFORMAT and EM_REPLACESEL: the same text, and per character the same face,
// charset, size, colour, weight and slant.
//
// The character count is kept as the control stores the text (a line break, whether written
// CR, LF or CR LF, is one paragraph mark), so that the places of pictures are known before the
// text is in the control; a text with other control characters is not streamed (Streamable is
// false: the caller appends its runs one by one). A plain value type; no window is touched
// here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace reader {

// True for a character of the Chinese, Japanese and Korean scripts: ideographs (with the
// surrogates of those beyond the basic plane, planes 2 and 3), kana, hangul, bopomofo, their
// radicals, symbols and punctuation, and the full-width and compatibility forms.
bool IsCjkCharacter(wchar_t c);

// A stretch [begin, end) of a text whose characters are all of those scripts (cjk) or none of
// them. A low surrogate goes with the character before it.
struct TextStretch {
    size_t begin = 0;
    size_t end = 0;
    bool cjk = false;
};
// The text cut into such stretches, in order (none for an empty text).
std::vector<TextStretch> CjkStretches(const std::wstring& text);

class PageStream {
public:
    // Appends a run: text, face, colour, height in twips, upright or italic (always of normal
    // weight). With a cjkFace (the face bound to a face that lacks those scripts), the run's
    // Chinese, Japanese and Korean characters are set in cjkFace and the rest in face, all else
    // alike. An empty text adds nothing.
    void AddRun(const std::wstring& text, const std::wstring& face, COLORREF colour, int twips,
                bool italic = false, const std::wstring& cjkFace = {});
    // Counts one character at the current end for an object the caller inserts there later
    // (a picture), and returns its position.
    LONG AddObject();
    // Characters so far, objects included.
    LONG Length() const { return length_; }
    bool Empty() const { return runs_.empty(); }

    // The format a chunk's stream starts from: face and height in twips.
    struct Base {
        std::wstring face;
        int twips = 0;
    };
    // One stream: its base and its RTF text (7-bit).
    struct Chunk {
        Base base;
        std::string rtf;
    };
    // The page's chunks, in order; TextLength is the length they give the control together.
    std::vector<Chunk> Chunks() const;
    LONG TextLength() const { return textLength_; }
    // False when a run holds a control character other than tab and line breaks, or a colour
    // or size the stream has no words for.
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
    };
    void AddOneRun(const std::wstring& text, const std::wstring& face, COLORREF colour, int twips,
                   bool italic);
    // The RTF of runs [first, end).
    std::string Rtf(size_t first, size_t end) const;

    std::vector<Run> runs_;
    LONG length_ = 0;      // with the objects
    LONG textLength_ = 0;  // without them
    bool streamable_ = true;
};

}  // namespace reader
