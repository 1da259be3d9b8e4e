// The page view's page, written into the control in one go, against the same page appended run
// by run and picture by picture with the control's own messages: the text, the places of the
// pictures and every character's face, charset, size, colour, weight and slant must agree, for
// faces and sizes the stream cannot say itself and texts with line breaks, tabs, RTF's own
// characters, Chinese and characters beyond the basic plane.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "reader/book_file.h"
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

}  // namespace
