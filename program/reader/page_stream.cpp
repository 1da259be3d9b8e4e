#include "reader/page_stream.h"

#include <richedit.h>

#include <algorithm>

namespace reader {

namespace {

void AppendNumber(std::string& out, long long value) {
    out += std::to_string(value);
}

}  // namespace

bool IsCjkCharacter(wchar_t c) {
    return (c >= 0x1100 && c <= 0x11FF) ||  // hangul jamo
           (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
           (c >= 0x2FF0 && c <= 0x9FFF) ||  // symbols, punctuation, kana, bopomofo, hangul
                                            // compatibility jamo, enclosed forms, ideographs
           (c >= 0xA960 && c <= 0xA97F) ||  // hangul jamo extended
           (c >= 0xAC00 && c <= 0xD7FF) ||  // hangul syllables and jamo extended
           (c >= 0xD840 && c <= 0xD8BF) ||  // high surrogates of planes 2 and 3 (ideographs)
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF);    // half-width and full-width forms
}

std::vector<TextStretch> CjkStretches(const std::wstring& text) {
    std::vector<TextStretch> stretches;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        const bool cjk = low && !stretches.empty() ? stretches.back().cjk : IsCjkCharacter(c);
        if (stretches.empty() || stretches.back().cjk != cjk) {
            stretches.push_back(TextStretch{i, i + 1, cjk});
        } else {
            stretches.back().end = i + 1;
        }
    }
    return stretches;
}

bool PageStream::FaceExpressible(const std::wstring& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) {
        return false;
    }
    return std::all_of(face.begin(), face.end(), [](wchar_t c) {
        return c >= 0x20 && c < 0x7F && c != L';' && c != L'{' && c != L'}' && c != L'\\';
    });
}

void PageStream::AddRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                        int twips, bool italic, const std::wstring& cjkFace) {
    if (cjkFace.empty() || cjkFace == face) {
        AddOneRun(text, face, colour, twips, italic);
        return;
    }
    for (const TextStretch& stretch : CjkStretches(text)) {
        AddOneRun(text.substr(stretch.begin, stretch.end - stretch.begin),
                  stretch.cjk ? cjkFace : face, colour, twips, italic);
    }
}

void PageStream::AddOneRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                           int twips, bool italic) {
    if (text.empty()) {
        return;
    }
    Run run;
    run.face = face;
    run.colour = colour;
    run.twips = twips;
    run.italic = italic;
    run.text.reserve(text.size());
    // A line break is one paragraph mark in the control, however it is written.
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r') {
            run.text += L'\r';
            if (i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
        } else if (c == L'\n') {
            run.text += L'\r';
        } else {
            if (c < 0x20 && c != L'\t') {
                streamable_ = false;
            }
            run.text += c;
        }
    }
    // The stream's colour table has no room for the high byte of a COLORREF, nor its sizes for
    // heights of no twips.
    if (colour > 0xFFFFFF || twips <= 0) {
        streamable_ = false;
    }
    const LONG length = static_cast<LONG>(run.text.size());
    textLength_ += length;
    length_ += length;
    runs_.push_back(std::move(run));
}

LONG PageStream::AddObject() {
    return length_++;
}

std::vector<PageStream::Chunk> PageStream::Chunks() const {
    std::vector<Chunk> chunks;
    size_t first = 0;
    while (first < runs_.size()) {
        // The chunk grows while its runs agree on what RTF cannot say.
        Base base{runs_[first].face, runs_[first].twips};
        bool faceFixed = false;
        bool sizeFixed = false;
        size_t end = first;
        for (; end < runs_.size(); ++end) {
            const Run& run = runs_[end];
            const bool ownFace = !FaceExpressible(run.face);
            const bool ownSize = !SizeExpressible(run.twips);
            if ((ownFace && faceFixed && run.face != base.face) ||
                (ownSize && sizeFixed && run.twips != base.twips)) {
                break;
            }
            if (ownFace && !faceFixed) {
                base.face = run.face;
                faceFixed = true;
            }
            if (ownSize && !sizeFixed) {
                base.twips = run.twips;
                sizeFixed = true;
            }
        }
        chunks.push_back(Chunk{base, Rtf(first, end)});
        first = end;
    }
    return chunks;
}

std::string PageStream::Rtf(size_t first, size_t end) const {
    std::vector<std::wstring> faces;
    std::vector<COLORREF> colours;
    // Fonts are numbered from 1: the control applies font 0 (the default font) to the whole
    // stream when its table has one, which would replace the base face.
    auto faceIndex = [&](const std::wstring& face) {
        const auto at = std::find(faces.begin(), faces.end(), face);
        if (at != faces.end()) return static_cast<int>(at - faces.begin()) + 1;
        faces.push_back(face);
        return static_cast<int>(faces.size());
    };
    auto colourIndex = [&](COLORREF colour) {
        const auto at = std::find(colours.begin(), colours.end(), colour);
        // Entry 0 of the table is the automatic colour: the page's colours start at 1.
        if (at != colours.end()) return static_cast<int>(at - colours.begin()) + 1;
        colours.push_back(colour);
        return static_cast<int>(colours.size());
    };

    std::string body;
    for (size_t i = first; i < end; ++i) {
        const Run& run = runs_[i];
        // Each run is a group: what it does not set stays the chunk's base format.
        body += '{';
        if (FaceExpressible(run.face)) {
            body += "\\f";
            AppendNumber(body, faceIndex(run.face));
        }
        if (SizeExpressible(run.twips)) {
            body += "\\fs";
            AppendNumber(body, run.twips / 10);
        }
        body += "\\cf";
        AppendNumber(body, colourIndex(run.colour));
        body += run.italic ? "\\i" : "\\i0";
        body += "\\b0 ";
        for (const wchar_t c : run.text) {
            if (c == L'\\' || c == L'{' || c == L'}') {
                body += '\\';
                body += static_cast<char>(c);
            } else if (c == L'\r') {
                body += "\\par ";
            } else if (c == L'\t') {
                body += "\\tab ";
            } else if (c >= 0x20 && c < 0x7F) {
                body += static_cast<char>(c);
            } else {
                // \u takes a signed 16-bit number; the fallback character after it is skipped.
                body += "\\u";
                AppendNumber(body, static_cast<int16_t>(c));
                body += '?';
            }
        }
        body += '}';
    }

    std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
    for (size_t i = 0; i < faces.size(); ++i) {
        rtf += "{\\f";
        AppendNumber(rtf, static_cast<long long>(i) + 1);
        rtf += "\\fnil\\fcharset1 ";
        for (const wchar_t c : faces[i]) rtf += static_cast<char>(c);
        rtf += ";}";
    }
    rtf += "}{\\colortbl;";
    for (const COLORREF colour : colours) {
        rtf += "\\red";
        AppendNumber(rtf, GetRValue(colour));
        rtf += "\\green";
        AppendNumber(rtf, GetGValue(colour));
        rtf += "\\blue";
        AppendNumber(rtf, GetBValue(colour));
        rtf += ';';
    }
    rtf += '}';
    rtf += body;
    rtf += '}';
    return rtf;
}

}  // namespace reader
