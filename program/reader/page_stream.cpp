#include "reader/page_stream.h"

#include <richedit.h>

#include <algorithm>
#include <map>

namespace reader {

namespace {

// The most frequent of the counted values; the fallback when none was counted.
template <typename T>
T MostCommon(const std::map<T, int>& counts, const T& fallback) {
    const auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    return best == counts.end() ? fallback : best->first;
}

void AppendNumber(std::string& out, long long value) {
    out += std::to_string(value);
}

}  // namespace

bool PageStream::FaceExpressible(const std::wstring& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) {
        return false;
    }
    return std::all_of(face.begin(), face.end(), [](wchar_t c) {
        return c >= 0x20 && c < 0x7F && c != L';' && c != L'{' && c != L'}' && c != L'\\';
    });
}

void PageStream::AddRun(const std::wstring& text, const std::wstring& face, COLORREF colour,
                        int twips, bool italic) {
    if (text.empty()) {
        return;
    }
    Run run;
    run.face = face;
    run.colour = colour;
    run.twips = twips;
    run.italic = italic;
    run.start = textLength_;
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

PageStream::Base PageStream::ChooseBase() const {
    std::map<int, int> sizes;
    std::map<std::wstring, int> faces;
    for (const Run& run : runs_) {
        if (!SizeExpressible(run.twips)) {
            ++sizes[run.twips];
        }
        if (!FaceExpressible(run.face)) {
            ++faces[run.face];
        }
    }
    Base base;
    base.twips = MostCommon(sizes, runs_.empty() ? 0 : runs_.front().twips);
    base.face = MostCommon(faces, runs_.empty() ? std::wstring() : runs_.front().face);
    return base;
}

std::string PageStream::Rtf(const Base& base, std::vector<FixUp>& fixUps) const {
    fixUps.clear();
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
    body.reserve(textLength_ + runs_.size() * 32);
    for (const Run& run : runs_) {
        // Each run is a group: what it does not set stays the base format.
        body += '{';
        FixUp fix;
        if (FaceExpressible(run.face)) {
            body += "\\f";
            AppendNumber(body, faceIndex(run.face));
        } else if (run.face != base.face) {
            fix.mask |= CFM_FACE | CFM_CHARSET;
            fix.face = run.face;
        }
        if (SizeExpressible(run.twips)) {
            body += "\\fs";
            AppendNumber(body, run.twips / 10);
        } else if (run.twips != base.twips) {
            fix.mask |= CFM_SIZE;
            fix.twips = run.twips;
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
        if (fix.mask != 0) {
            fix.from = run.start;
            fix.to = run.start + static_cast<LONG>(run.text.size());
            FixUp* last = fixUps.empty() ? nullptr : &fixUps.back();
            if (last != nullptr && last->to == fix.from && last->mask == fix.mask &&
                last->twips == fix.twips && last->face == fix.face) {
                last->to = fix.to;
            } else {
                fixUps.push_back(std::move(fix));
            }
        }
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
