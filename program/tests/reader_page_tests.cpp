// The page view's page, written into the control in one go, against the same page appended run
// by run and picture by picture with the control's own messages: the text, the places of the
// pictures and every character's face, charset, size, colour, weight and slant must agree, for
// faces and sizes the stream cannot say itself and texts with line breaks, tabs, RTF's own
// characters, Chinese and characters beyond the basic plane; and the face bound to the Chinese
// characters of a run whose face lacks them.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "base/handles.h"
#include "reader/book_file.h"
#include "reader/page_stream.h"
#include "reader_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

namespace {

using Fragment = tomelo::writer::Fragment;
using readertest::FormatAt;
using readertest::ObjectPositions;
using readertest::ReaderBed;
using readertest::RichText;

constexpr int kBook = ReaderBed::kBookId;

tomelo::writer::Book HardBook() {
    tomelo::writer::Book book;
    book.styles = {
        {12, 0x0000FF, false, "Arial"},           // 0: 12 x zoom, rarely whole half-points
        {10, 0x336699, false, "ABCDEF+SimSun"},   // 1: a subset tag before the face
        {11, 0x202020, true, "宋体"},             // 2: a face outside the ANSI code page
        {14, 0x000000, false, "微软雅黑"},        // 3
        {20, 0x00FF00, true, "Times New Roman"},  // 4
        {12, 0x123456, false, ""},                // 5: no face
        {12, 0x654321, false, "Odd;{Face}\\"},    // 6: RTF's own characters in the face
    };
    book.images = {readertest::MakePng(40, 30, RGB(200, 30, 30)),
                   readertest::MakePng(20, 10, RGB(30, 30, 200)),
                   {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}};
    book.pages.resize(4);
    book.pages[0].segments = {
        {{Fragment::Image(0, 0, 0), Fragment::Text(0, "Hello {world} \\ back"),
          Fragment::Text(2, "中文段落，"), Fragment::Image(1, 0, 0), Fragment::Image(0, 0, 0),
          Fragment::Text(3, "雅黑 text"), Fragment::Image(2, 0, 0), Fragment::Text(4, "Times")}},
        {{}},
        {{Fragment::Text(1, "line\r\nbreak\nand\rmore\r\n"), Fragment::Text(5, "tab\there"),
          Fragment::Text(6, "odd face"), Fragment::Text(9, "no such style"),
          Fragment::Text(0, "emoji \xF0\x9F\x98\x80 and \xC3\xA9t\xC3\xA9"), Fragment::Text(0, ""),
          Fragment::Image(1, 0, 0)}},
        {{Fragment::Text(2, "尾"), Fragment::Text(2, "声"), Fragment::Text(0, "end")}},
    };
    // A control character the stream does not carry: the page goes in run by run.
    book.pages[1].segments = {{{Fragment::Text(0, "bell \x07 here"), Fragment::Image(0, 0, 0),
                                Fragment::Text(2, "中文")}}};
    book.pages[2].segments = {{{Fragment::Image(0, 0, 0)}}};
    // One size and face throughout: nothing left to set after the stream.
    book.pages[3].segments = {{{Fragment::Text(2, "一二三")}}, {{Fragment::Text(2, "四五")}}};
    return book;
}

// The face of a style as the page shows it: what follows a subset tag.
std::wstring FaceOf(const BookStyle& style) {
    std::wstring face = Utf8ToWide(style.font_name != nullptr ? style.font_name : "");
    const size_t plus = face.rfind(L'+');
    return plus == std::wstring::npos ? face : face.substr(plus + 1);
}

// The page appended the control's own way into a view of the same size.
void AppendPage(CBodyView& view, reader::BookFile& book, int page, int zoom,
                const std::wstring& lineFeedFace) {
    reader::BookStyles styles;
    reader::BookPageRecord record;
    book.ReadStyles(styles);
    book.ReadPage(page, record);
    CBodyView::DrawingPause pause(view);
    view.ClearText();
    view.ReleasePictures();
    const BookPage& decoded = record.Page();
    for (uint16_t s = 0; s < decoded.segment_count; ++s) {
        const BookSegment& segment = decoded.segments[s];
        for (uint16_t f = 0; f < segment.fragment_count; ++f) {
            const BookFragment& fragment = segment.fragments[f];
            if (fragment.type == 0) {
                reader::BookBytes image;
                book.ReadImage(fragment.index, image);
                view.AppendPicture(image.Data(), image.Size());
                continue;
            }
            const std::wstring text = Utf8ToWide(fragment.text);
            if (const BookStyle* style = styles.At(fragment.index)) {
                view.AppendRun(text, FaceOf(*style), static_cast<COLORREF>(style->colour),
                               style->size * zoom, style->italic != 0);
            } else {
                view.AppendRun(text, lineFeedFace, RGB(0, 0, 0), 12 * zoom);
            }
        }
        view.AppendRun(L"\r", lineFeedFace, RGB(0, 0, 0), CBodyView::kLineFeedTwips);
    }
}

TEST(PageFillTest, TheStreamedPageEqualsThePageAppendedRunByRun) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), HardBook()));
    bed.AddRecord(kBook, 4, L"hard", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    CBodyView& view = pane.PageView();
    RECT place{};
    ::GetWindowRect(view.Hwnd(), &place);
    ::MapWindowPoints(nullptr, bed.Host().Hwnd(), reinterpret_cast<POINT*>(&place), 2);
    CBodyView reference;
    ASSERT_TRUE(reference.CreateView(bed.Host().Hwnd(), CBodyView::kPageViewId, RGB(255, 255, 255),
                                     place, 4242));
    reader::BookFile book;
    ASSERT_TRUE(book.Open(bed.BookPath(kBook)));
    const std::wstring lineFeedFace = bed.Text(10);
    for (const int zoom : {18, 1, 20, 23}) {
        for (int page = 1; page <= 4; ++page) {
            view.SetZoom(zoom);
            ASSERT_TRUE(pane.ShowPage(page));
            AppendPage(reference, book, page, zoom, lineFeedFace);
            const HWND ours = view.Hwnd();
            const HWND theirs = reference.Hwnd();
            const std::wstring text = RichText(theirs);
            ASSERT_EQ(RichText(ours), text) << "page " << page << " zoom " << zoom;
            EXPECT_EQ(ObjectPositions(ours), ObjectPositions(theirs)) << page;
            EXPECT_EQ(view.PictureCount(), reference.PictureCount()) << page;
            const std::vector<LONG> objects = ObjectPositions(theirs);
            for (int at = 0; at < static_cast<int>(text.size()); ++at) {
                // A picture's own character format is whatever the insertion point had; it
                // draws nothing.
                if (std::find(objects.begin(), objects.end(), at) != objects.end()) {
                    continue;
                }
                const CHARFORMAT2W a = FormatAt(ours, at);
                const CHARFORMAT2W b = FormatAt(theirs, at);
                const std::string where = "page " + std::to_string(page) + " zoom " +
                                          std::to_string(zoom) + " at " + std::to_string(at);
                EXPECT_STREQ(a.szFaceName, b.szFaceName) << where;
                EXPECT_EQ(a.bCharSet, b.bCharSet) << where;
                EXPECT_EQ(a.yHeight, b.yHeight) << where;
                EXPECT_EQ(a.crTextColor, b.crTextColor) << where;
                EXPECT_EQ(a.dwEffects, b.dwEffects) << where;
                EXPECT_EQ(a.dwMask, b.dwMask) << where;
                EXPECT_EQ(a.wWeight, b.wWeight) << where;
                EXPECT_EQ(a.bPitchAndFamily, b.bPitchAndFamily) << where;
            }
        }
    }
}

// A run in a face without Chinese, Japanese and Korean characters shows those characters in the
// Chinese face of its kind (serif and fixed pitch: the Song face; sans: the sans face), the rest
// in its own face; a run in a Chinese face keeps it throughout. Size, colour and slant are the
// style's for every character. Both ways into the control: the page's streams (page 1), and the
// appends of a page the streams cannot carry (page 2, its control character).
TEST(PageFillTest, CharactersALatinFaceLacksAreShownInTheBoundChineseFace) {
    struct Case {
        const char* face;
        bool italic;
        const char* text;
        const wchar_t* cjkFace;  // the face of its Chinese characters; null: the style's
    };
    const Case cases[] = {
        {"Times New Roman", false, "Moon 春江潮水连海平，tide", L"SimSun"},
        {"Times New Roman", true, "\xF0\xA0\x80\x80 beyond the basic plane \xF0\xA0\x80\x81",
         L"SimSun"},
        {"Georgia", false, "serif「引」", L"SimSun"},
        {"Courier New", false, "mono 一二", L"SimSun"},
        {"Arial", false, "第一章 Chapter one", L"Microsoft YaHei"},
        {"ABCDEF+Arial", true, "かなカナ 한국어 ＡＢ", L"Microsoft YaHei"},
        {"Arial", false, "Latin only, 1–2 “quoted”", L"Microsoft YaHei"},
        {"SimSun", false, "宋体 and Latin", nullptr},
        {"微软雅黑", false, "雅黑 and Latin", nullptr},
    };
    tomelo::writer::Book book;
    book.pages.resize(2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto style = static_cast<uint16_t>(i);
        book.styles.push_back({static_cast<uint8_t>(10 + i), static_cast<uint32_t>(0x102030 * i),
                               cases[i].italic, cases[i].face});
        for (auto& page : book.pages) {
            page.segments.push_back({{Fragment::Text(style, cases[i].text)}});
        }
    }
    book.pages[1].segments.push_back({{Fragment::Text(0, "bell \x07")}});
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), book));
    bed.AddRecord(kBook, 2, L"bound", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    CBodyView& view = pane.PageView();
    constexpr int kZoom = 20;
    view.SetZoom(kZoom);
    for (int page = 1; page <= 2; ++page) {
        ASSERT_TRUE(pane.ShowPage(page));
        const HWND rich = view.Hwnd();
        const std::wstring shown = RichText(rich);
        int at = 0;  // each case is a paragraph of its own
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& row = cases[i];
            const std::wstring text = Utf8ToWide(row.text);
            ASSERT_EQ(shown.substr(at, text.size()), text) << row.text;
            std::wstring own = Utf8ToWide(row.face);
            own.erase(0, own.rfind(L'+') + 1);
            for (size_t c = 0; c < text.size(); ++c, ++at) {
                const wchar_t ch = text[c];
                const bool low = ch >= 0xDC00 && ch <= 0xDFFF;
                const bool cjk = reader::IsCjkCharacter(low ? text[c - 1] : ch);
                const std::wstring expected = cjk && row.cjkFace != nullptr ? row.cjkFace : own;
                const CHARFORMAT2W format = FormatAt(rich, at);
                const std::string where =
                    "page " + std::to_string(page) + " '" + row.text + "' at " + std::to_string(c);
                EXPECT_EQ(std::wstring(format.szFaceName), expected) << where;
                EXPECT_EQ(format.yHeight, static_cast<LONG>((10 + i) * kZoom)) << where;
                EXPECT_EQ(format.crTextColor, static_cast<COLORREF>(0x102030 * i)) << where;
                EXPECT_EQ((format.dwEffects & CFE_ITALIC) != 0, row.italic) << where;
                EXPECT_EQ(format.dwEffects & CFE_BOLD, 0u) << where;
            }
            ++at;  // the paragraph mark
        }
    }
}

// What the page view draws, as its client area's pixels (top-down rows).
std::vector<DWORD> PagePixels(HWND view) {
    RECT client{};
    ::GetClientRect(view, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    tomelo::UniqueBitmap bitmap(
        ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    if (!bitmap || !dc) {
        return {};
    }
    tomelo::SelectedObject selected(dc.Get(), bitmap.Get());
    ::PrintWindow(view, dc.Get(), PW_CLIENTONLY);
    ::GdiFlush();
    const auto* first = static_cast<const DWORD*>(bits);
    return std::vector<DWORD>(first, first + client.right * client.bottom);
}

// The characters are drawn, not boxes: in a Latin face of either kind, a line of one ideograph
// repeated and a line of different ones draw differently (a missing glyph draws the same box
// for every character).
TEST(PageFillTest, ChineseInALatinFaceIsDrawnWithGlyphs) {
    tomelo::writer::Book book;
    const char* faces[] = {"Times New Roman", "Arial"};
    for (uint16_t style = 0; style < 2; ++style) {
        book.styles.push_back({14, 0x000000, false, faces[style]});
        for (const char* text : {"春春春春", "春江花月"}) {
            book.pages.push_back({{{{Fragment::Text(style, text)}}}});
        }
    }
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), book));
    bed.AddRecord(kBook, 4, L"drawn", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    const HWND view = pane.PageView().Hwnd();
    for (int page = 1; page <= 4; page += 2) {
        ASSERT_TRUE(pane.ShowPage(page));
        const std::vector<DWORD> same = PagePixels(view);
        ASSERT_TRUE(pane.ShowPage(page + 1));
        const std::vector<DWORD> different = PagePixels(view);
        ASSERT_FALSE(same.empty());
        EXPECT_NE(same, different) << faces[page / 2];
    }
}

// What counts as a character of the Chinese, Japanese and Korean scripts, and the stretches a
// text is cut into (a surrogate pair stays whole).
TEST(PageFillTest, CjkStretchesOfAText) {
    for (const wchar_t c : {L'中', L'，', L'。', L'「', L'あ', L'ア', L'한', L'ㄅ', L'Ａ',
                            L'\x3000', L'\xF900', L'\xD840'}) {
        EXPECT_TRUE(reader::IsCjkCharacter(c)) << static_cast<int>(c);
    }
    for (const wchar_t c : {L'a', L' ', L'1', L',', L'é', L'“', L'—', L'\xD83D', L'\xDE00'}) {
        EXPECT_FALSE(reader::IsCjkCharacter(c)) << static_cast<int>(c);
    }
    const std::wstring text = L"ab中文 c\xD840\xDC00\xD83D\xDE00";
    const std::vector<reader::TextStretch> stretches = reader::CjkStretches(text);
    ASSERT_EQ(stretches.size(), 5u);
    const std::pair<size_t, bool> expected[] = {
        {0, false}, {2, true}, {4, false}, {6, true}, {8, false}};
    for (size_t i = 0; i < stretches.size(); ++i) {
        EXPECT_EQ(stretches[i].begin, expected[i].first) << i;
        EXPECT_EQ(stretches[i].cjk, expected[i].second) << i;
        EXPECT_EQ(stretches[i].end, i + 1 < stretches.size() ? expected[i + 1].first : text.size());
    }
    EXPECT_TRUE(reader::CjkStretches(L"").empty());
}

}  // namespace
