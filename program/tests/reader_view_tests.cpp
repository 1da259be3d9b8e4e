// The page view, the note strip, page turning, zoom, opening books and the contents tree.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
// clang-format on

#include <cmath>
#include <cstring>
#include <string>

#include "base/handles.h"
#include "ids.h"
#include "reader/book_file.h"
#include "reader/image_data_object.h"
#include "reader_support.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/toolkit.h"

namespace {

using readertest::FormatAt;
using readertest::ObjectCount;
using readertest::ReaderBed;
using readertest::RichText;

constexpr int kBook = ReaderBed::kBookId;

std::wstring BoxText(ReaderPane& pane) {
    wchar_t text[64] = {};
    ::GetWindowTextW(pane.PageBoxWindow(), text, 64);
    return text;
}

// Only the box's text changes; the page turns when a command reads the box.
void TypeInBox(ReaderPane& pane, const wchar_t* text) {
    ::SetWindowTextW(pane.PageBoxWindow(), text);
}

// The page view's text of page 1: "Hello ", a picture (one character; the rich edit reads it
// as a space), "中文段落", a line feed; an empty segment's line feed; "Second" and its line feed.
const std::wstring kPageOne = L"Hello  中文段落\r\rSecond\r";

// Positions on page 1: "Hello " is 0 to 5, the picture 6, the Chinese run 7 to 10, its line feed
// 11, the empty segment's line feed 12, "Second" 13 to 18 and the last line feed 19. The format
// checks below rely on these numbers.
TEST(PageViewTest, PageOneRunsPicturesAndLineFeeds) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    ASSERT_TRUE(pane.ShowPage(1));
    HWND view = pane.PageView().Hwnd();
    ASSERT_EQ(RichText(view), kPageOne);
    EXPECT_EQ(readertest::ObjectPositions(view), std::vector<LONG>{6});

    // Style 0: Arial, bytes 00 00 FF (red), 12 x zoom 18.
    CHARFORMAT2W hello = FormatAt(view, 0);
    EXPECT_STREQ(hello.szFaceName, L"Arial");
    EXPECT_EQ(hello.crTextColor, RGB(255, 0, 0));
    // Heights are in twips: the style's size times the zoom, here 12 * 18 = 216, or 10.8 points.
    EXPECT_EQ(hello.yHeight, 12 * 18);
    // With the automatic colour flag set, the control would ignore crTextColor and draw in the
    // system's text colour.
    EXPECT_FALSE(hello.dwEffects & CFE_AUTOCOLOR);
    // The picture sits between the two runs; the Chinese run has its own face.
    CHARFORMAT2W chinese = FormatAt(view, 7);
    EXPECT_STREQ(chinese.szFaceName, L"宋体");
    EXPECT_EQ(chinese.crTextColor, static_cast<COLORREF>(0x202020));
    EXPECT_EQ(chinese.yHeight, 10 * 18);
    // The style's italic flag is shown.
    EXPECT_TRUE(chinese.dwEffects & CFE_ITALIC);
    // Line feeds: the interface font (text 10), black, 180 twips; also for the empty segment.
    for (int at : {11, 12, 19}) {
        CHARFORMAT2W feed = FormatAt(view, at);
        EXPECT_EQ(feed.szFaceName, bed.Text(10)) << at;
        EXPECT_EQ(feed.crTextColor, RGB(0, 0, 0)) << at;
        EXPECT_EQ(feed.yHeight, 180) << at;
    }
    // A font name with a subset tag gives the face after the tag.
    CHARFORMAT2W second = FormatAt(view, 13);
    EXPECT_STREQ(second.szFaceName, L"SimSun");
    // A COLORREF keeps red in its low byte, so this is red 0x99, green 0x66 and blue 0x33.
    EXPECT_EQ(second.crTextColor, static_cast<COLORREF>(0x336699));
    // The caret is at the start of the page.
    CHARRANGE caret{};
    // FormatAt has moved the selection, so the page is shown again before the caret is read.
    pane.ShowPage(1);
    ::SendMessageW(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    EXPECT_EQ(caret.cpMin, 0);
    EXPECT_EQ(caret.cpMax, 0);
}

TEST(PageViewTest, OpeningShowsTheStoredPageWithSongTiLineFeedsAndRecordsTheTime) {
    ReaderBed bed;
    bed.AddTestBook();
    // Stored before the book is opened, so that opening has a page other than the first to return
    // to.
    bed.Shelf().SetLastPage(kBook, 4);
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, false));
    HWND view = pane.PageView().Hwnd();
    EXPECT_EQ(RichText(view), L" Four\r");
    EXPECT_EQ(readertest::ObjectPositions(view), std::vector<LONG>{0});
    // Page 4 is the picture at 0, "Four" at 1 to 4 and the line feed at 5, so this reads the line
    // feed's face.
    EXPECT_STREQ(FormatAt(view, 5).szFaceName, L"宋体");
    EXPECT_EQ(BoxText(pane), L"4");
    wchar_t count[16] = {};
    ::GetWindowTextW(pane.PageCountWindow(), count, 16);
    EXPECT_STREQ(count, L"/5");
    wchar_t title[64] = {};
    ::GetWindowTextW(pane.TitleWindow(), title, 64);
    EXPECT_STREQ(title, L"测试之书 Test Book");
    // Last-read time: in the shelf document, the record and to the owner.
    std::wstring lastRead;
    ASSERT_TRUE(bed.Shelf().GetDownloadEntry(kBook, nullptr, nullptr, &lastRead));
    EXPECT_EQ(lastRead.size(), 19u);  // "%Y-%m-%d %H:%M:%S"
    // The owner is told exactly once, with the same text that the shelf document and the record
    // hold.
    ASSERT_EQ(bed.Host().lastRead.size(), 1u);
    EXPECT_EQ(bed.Host().lastRead[0].second, lastRead);
    EXPECT_EQ(bed.Records().Find(kBook)->LastRead(), lastRead);
    ASSERT_EQ(bed.Host().opened.size(), 1u);
    EXPECT_FALSE(bed.Host().opened[0].second);
    // Opening again only asks the owner to enter the view; the page is not read again.
    ASSERT_TRUE(::DeleteFileW(bed.BookPath(kBook).c_str()));
    // The file is gone by now, so reading the page again would replace its text. The first opening
    // was reported through opened, which is why entered holds a single entry.
    EXPECT_TRUE(pane.OpenBook(kBook, true));
    EXPECT_EQ(bed.Host().entered, std::vector<int>{kBook});
    EXPECT_EQ(RichText(view), L" Four\r");
}

TEST(PageViewTest, StoredPageAndZoomOutsideTheirRangesOpenAtPageOneAndZoom18) {
    struct Case {
        const wchar_t* page;  // attribute text, null for none
        const wchar_t* zoom;
        int expectedZoom;
    };
    // An entry made by the download list has neither attribute (both read 0).
    const Case cases[] = {
        {nullptr, nullptr, 18}, {L"0", L"0", 18}, {L"9", L"-3", 18}, {L"-1", L"1", 1}};
    // Each case gets its own bed, so no stored page or zoom carries over. Page 9 lies beyond the 5
    // pages and falls back to 1. Zoom 1 in the last case is within the range and is kept, although
    // the page beside it is not.
    for (const Case& c : cases) {
        ReaderBed bed;
        bed.AddTestBook();
        const std::wstring created = L"2024-01-01 00:00:00";
        const int state = 0;
        // The entry is made without a page or zoom, so a null case leaves both attributes absent
        // rather than stored as 0.
        bed.Shelf().SetDownloadEntry(kBook, &created, &state, nullptr);
        if (c.page) bed.Shelf().SetLastPage(kBook, std::stoi(c.page));
        if (c.zoom) bed.Shelf().SetZoom(kBook, std::stoi(c.zoom));
        ReaderPane& pane = bed.Pane();
        ASSERT_TRUE(pane.OpenBook(kBook, true));
        EXPECT_EQ(BoxText(pane), L"1");
        EXPECT_EQ(pane.Zoom(), c.expectedZoom);
        EXPECT_EQ(RichText(pane.PageView().Hwnd()).substr(0, 6), L"Hello ");
        // The text must be laid out with the corrected zoom and not just report it: 12 * 18 = 216
        // twips, or 12 * 1 = 12 in the last case.
        EXPECT_EQ(FormatAt(pane.PageView().Hwnd(), 0).yHeight, 12 * c.expectedZoom);
    }
}

TEST(PageViewTest, BooksThatCannotBeOpenedAreLeftAlone) {
    ReaderBed bed;
    ReaderPane& pane = bed.Pane();
    EXPECT_FALSE(pane.OpenBook(0, true));
    EXPECT_FALSE(pane.OpenBook(kBook, true));  // no record
    // Now the record exists but the file does not, so this reaches a later step of opening than
    // the call before.
    bed.AddRecord(kBook, 5, L"gone", L"nobody");
    EXPECT_FALSE(pane.OpenBook(kBook, true));  // no file
    // A refused opening must leave no book half set and send the owner no event.
    EXPECT_EQ(pane.BookId(), 0);
    EXPECT_TRUE(bed.Host().opened.empty());
    // Without a book the page commands do nothing.
    pane.NextPage();
    pane.ZoomIn();
    // Turning and zooming store their values by book id; without a book they must not create an
    // entry for id 0.
    EXPECT_FALSE(bed.Shelf().GetDownloadEntry(0, nullptr, nullptr, nullptr));
}

TEST(PageViewTest, DamagedBookOpensToTheNoticeAndPagesStillTurn) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Bytes bytes = tomelo::writer::WriteBook(readertest::TestBook());
    // Opening still has to succeed: the damage shows as a notice in place of the page's text, not
    // as a refused book.
    bytes.resize(bytes.size() / 3);  // pages and pictures cut off
    ASSERT_TRUE(readertest::WriteBytes(bed.BookPath(kBook), bytes));
    bed.AddRecord(kBook, 5, L"damaged", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    const std::wstring notice = bed.Text(230);
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), notice);
    EXPECT_TRUE(pane.ShowPage(3));
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), notice);
    // Garbage that is no book at all.
    ASSERT_TRUE(readertest::WriteBytes(bed.BookPath(kBook), tomelo::writer::Bytes(5000, 0xFF)));
    // The file is replaced while the book is open. Turning must report success and show the notice
    // instead of closing the book.
    EXPECT_TRUE(pane.ShowPage(2));
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), notice);
    // The file goes away after opening.
    ASSERT_TRUE(::DeleteFileW(bed.BookPath(kBook).c_str()));
    EXPECT_TRUE(pane.ShowPage(1));
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), notice);
    // Drawing was resumed each time.
    EXPECT_FALSE(pane.PageView().DrawingSuspended());
}

TEST(PageViewTest, PictureThatCannotBeDecodedIsLeftOutAndThePageShows) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Book book = readertest::TestBook();
    // The book's structure stays valid and only the picture's bytes are useless, so the failure is
    // confined to decoding that picture.
    book.images[0] = tomelo::writer::Bytes(300, 0x5A);  // no picture format at all
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), book));
    bed.AddRecord(kBook, 5, L"broken picture", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    ASSERT_TRUE(pane.ShowPage(1));
    // The picture's character is missing too: one space follows "Hello" here, where the intact
    // page has two. The text behind it therefore moves up by one position.
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), L"Hello 中文段落\r\rSecond\r");
    EXPECT_EQ(ObjectCount(pane.PageView().Hwnd()), 0);
    ASSERT_TRUE(pane.ShowPage(4));  // the other picture still shows
    EXPECT_EQ(ObjectCount(pane.PageView().Hwnd()), 1);
}

TEST(PageViewTest, PicturesWiderThanTheColumnAreReducedToItAtEveryZoom) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    ReaderPane& pane = bed.Pane();
    // The column's width depends on the placed pane, so the picture and the book are made only
    // after the bed has laid the pane out.
    const int column = pane.PageView().ColumnWidth();
    ASSERT_GT(column, 100);
    tomelo::writer::Book book = readertest::TestBook();
    book.images[0] = readertest::MakePng(column + 38, 40, RGB(200, 30, 30));
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), book));
    bed.AddRecord(kBook, 5, L"wide picture", L"");
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    // The height shrinks in the same ratio as the width. With a column of 700 the picture is 738
    // wide, and 40 * 700 / 738 = 37.9 gives 38.
    const long reducedHeight = std::lround(40.0 * column / (column + 38));
    // The passes run at zoom 18, 19 and 20. Zoom scales the text only, so the expected picture
    // sizes are the same in each pass.
    for (int zoomSteps = 0; zoomSteps < 3; ++zoomSteps) {
        ASSERT_TRUE(pane.ShowPage(1));
        const SIZE wide = readertest::ObjectSize(pane.PageView().Hwnd(), 0);
        // The size goes from pixels to HIMETRIC and back, and each conversion rounds, hence the
        // tolerance of one pixel.
        EXPECT_NEAR(wide.cx, column, 1) << "zoom " << pane.Zoom();
        EXPECT_NEAR(wide.cy, reducedHeight, 1) << "zoom " << pane.Zoom();
        ASSERT_TRUE(pane.ShowPage(4));  // a narrower picture keeps its own size
        const SIZE narrow = readertest::ObjectSize(pane.PageView().Hwnd(), 0);
        EXPECT_NEAR(narrow.cx, 20, 1);
        EXPECT_NEAR(narrow.cy, 10, 1);
        pane.HandleCommand(ids::cmd::ZoomIn);
    }
}

TEST(PageViewTest, PicturesBeyondTheBoundsAreLeftOutBeforeTheyAreDecoded) {
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    tomelo::writer::Book book = readertest::TestBook();
    // Page 1: a picture that declares 8000 x 8000 pixels in a few dozen kilobytes. Page 2:
    // three at the bound of one picture, more than a page may decode together.
    book.images[0] = readertest::MakeBombPng(8000, 8000);
    // The file itself is small, so only the declared dimensions can be the reason for leaving the
    // picture out.
    ASSERT_LT(book.images[0].size(), 100000u);
    // 8000 * 8000 is 64,000,000 pixels, while 4096 * 4096 is 16,777,216. Two of the latter make
    // 33,554,432, which a page still accepts; the third goes beyond its budget.
    book.images.push_back(readertest::MakeBombPng(4096, 4096));
    using tomelo::writer::Fragment;
    // The test book brings pictures 0 and 1, so the one just added has index 2. Each use counts
    // against the budget, even though all three share the same bytes.
    book.pages[1].segments = {{{Fragment::Image(2, 4096, 4096), Fragment::Image(2, 4096, 4096),
                                Fragment::Image(2, 4096, 4096)}}};
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(kBook), book));
    bed.AddRecord(kBook, 5, L"picture bomb", L"");
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    ASSERT_TRUE(pane.ShowPage(1));
    EXPECT_EQ(RichText(pane.PageView().Hwnd()), L"Hello 中文段落\r\rSecond\r");
    EXPECT_EQ(ObjectCount(pane.PageView().Hwnd()), 0);
    // The view keeps an entry for the picture although no object was inserted, so PictureCount and
    // ObjectCount differ here.
    EXPECT_EQ(pane.PageView().PictureCount(), 1u) << "kept as a failed picture is";
    ASSERT_TRUE(pane.ShowPage(2));
    EXPECT_EQ(ObjectCount(pane.PageView().Hwnd()), 2) << "the page's budget holds two";
    ASSERT_TRUE(pane.ShowPage(4));  // the next page starts a new budget
    EXPECT_EQ(ObjectCount(pane.PageView().Hwnd()), 1);
}

TEST(ImageDataObjectTest, CountsInterfacesAndHandsOutCopies) {
    // A new object holds no reference yet. The first QueryInterface makes the count 1 and the
    // second 2, so the Release calls below return 1 and finally 0.
    auto* object = new CImageDataObject();
    IDataObject* data = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    void* other = nullptr;
    EXPECT_EQ(data->QueryInterface(IID_IStream, &other), E_NOINTERFACE);
    EXPECT_EQ(unknown->Release(), 1u);
    STGMEDIUM out{};
    FORMATETC format{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    EXPECT_EQ(data->GetData(&format, &out), E_HANDLE);  // nothing to copy yet
    tomelo::UniqueBitmap bitmap(::CreateBitmap(4, 3, 1, 32, nullptr));
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    medium.hBitmap = bitmap.Get();
    // FALSE leaves the bitmap with the caller, whose UniqueBitmap frees it. The data object
    // therefore has to keep a copy of its own.
    ASSERT_EQ(data->SetData(&format, &medium, FALSE), S_OK);
    ASSERT_EQ(data->GetData(&format, &out), S_OK);
    EXPECT_EQ(out.tymed, static_cast<DWORD>(TYMED_GDI));
    // A different handle proves that GetData hands out a copy; releasing the medium below frees
    // that copy and not the caller's bitmap.
    EXPECT_NE(out.hBitmap, bitmap.Get());
    EXPECT_EQ(ui::BitmapSize(out.hBitmap).cx, 4);
    ::ReleaseStgMedium(&out);
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, nullptr), E_NOTIMPL);
    EXPECT_EQ(data->Release(), 0u);
}

TEST(PageViewTest, PageCommandsAtBothEndsAndWithBadBoxText) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    struct Step {
        const wchar_t* box;
        UINT command;
        int expectedPage;  // the page shown afterwards (0: unchanged)
    };
    // The commands count from the number in the box and not from the page on screen: before the
    // last step page 2 is shown, yet typing 4 and asking for the next page leads to 5. The steps
    // share one pane and run in this order.
    const Step steps[] = {
        {L"1", ids::cmd::PagePrevious, 0},  // before the first page
        {L"0", ids::cmd::PagePrevious, 0},  // value 0
        {L"", ids::cmd::PagePrevious, 0},   // no number
        {L"abc", ids::cmd::PageNext, 1},    // not a number reads 0: next is page 1
        {L"5", ids::cmd::PageNext, 0},      // after the last page
        {L"9", ids::cmd::GoToBoxPage, 0},   // beyond the book
        {L"-2", ids::cmd::GoToBoxPage, 0},  {L"2", ids::cmd::GoToBoxPage, 2},
        {L"3x", ids::cmd::PagePrevious, 2},  // leading digits count
        {L"4", ids::cmd::PageNext, 5},
    };
    for (const Step& step : steps) {
        // Emptied for each step, so an event left from the step before cannot pass for this one's.
        bed.Host().pages.clear();
        TypeInBox(pane, step.box);
        ::SendMessageW(bed.Host().Hwnd(), WM_COMMAND, MAKEWPARAM(step.command, 0), 0);
        if (step.expectedPage == 0) {
            EXPECT_TRUE(bed.Host().pages.empty()) << step.box;
        } else {
            ASSERT_EQ(bed.Host().pages.size(), 1u) << step.box;
            // A turned page must agree in three places: the event to the owner, the number in the
            // box and the last page in the shelf.
            EXPECT_EQ(bed.Host().pages[0].second, step.expectedPage);
            EXPECT_EQ(BoxText(pane), std::to_wstring(step.expectedPage));
            EXPECT_EQ(bed.Shelf().GetLastPage(kBook), step.expectedPage);
        }
    }
}

TEST(PageViewTest, ZoomStepsStoreTheZoomAndStopAtOne) {
    ReaderBed bed;
    bed.AddTestBook();
    bed.Shelf().SetZoom(kBook, 2);
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    ASSERT_TRUE(pane.ShowPage(2));
    HWND view = pane.PageView().Hwnd();
    // Size 12 at the stored zoom 2 gives 24 twips.
    EXPECT_EQ(FormatAt(view, 0).yHeight, 24);
    pane.HandleCommand(ids::cmd::ZoomOut);
    EXPECT_EQ(pane.Zoom(), 1);
    EXPECT_EQ(FormatAt(view, 0).yHeight, 12);   // size 12 at zoom 1
    // "Page two" takes positions 0 to 7, so 8 is the line feed. Its 180 twips do not depend on the
    // zoom.
    EXPECT_EQ(FormatAt(view, 8).yHeight, 180);  // the line feed keeps its size
    bed.Host().pages.clear();
    // At zoom 1 a further step out changes nothing, but the page is still shown again and the zoom
    // stays stored as 1.
    pane.HandleCommand(ids::cmd::ZoomOut);
    EXPECT_EQ(pane.Zoom(), 1);
    EXPECT_EQ(bed.Host().pages, (std::vector<std::pair<int, int>>{{kBook, 2}}));  // shown again
    EXPECT_EQ(bed.Shelf().GetZoom(kBook), 1);
    pane.HandleCommand(ids::cmd::ZoomIn);
    pane.HandleCommand(ids::cmd::ZoomIn);
    // Two steps from 1 give 3, and 12 * 3 = 36 twips on the page.
    EXPECT_EQ(bed.Shelf().GetZoom(kBook), 3);
    EXPECT_EQ(FormatAt(view, 0).yHeight, 36);

    // The last page and zoom come back after a restart.
    pane.ShowPage(3);
    // NewPane destroys the old pane, so the earlier pane reference and view handle must not be
    // used from here on.
    ReaderPane& again = bed.NewPane();
    ASSERT_TRUE(again.OpenBook(kBook, true));
    EXPECT_EQ(again.Zoom(), 3);
    EXPECT_EQ(BoxText(again), L"3");
    EXPECT_EQ(RichText(again.PageView().Hwnd()).substr(0, 3), L"第三页");
}

TEST(PageViewTest, KeysAndTheWheelOfThePageView) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    pane.ShowPage(3);
    HWND view = pane.PageView().Hwnd();
    struct Key {
        WPARAM key;
        int page;  // page afterwards
    };
    // The keys are sent in this order starting from page 3, each continuing from the page before.
    // The letter and the up arrow do not turn the page.
    const Key keys[] = {{VK_NEXT, 4}, {VK_RIGHT, 5}, {VK_PRIOR, 4}, {VK_LEFT, 3},
                        {VK_HOME, 1}, {VK_END, 5},   {'A', 5},      {VK_UP, 5}};
    for (const Key& k : keys) {
        ::SendMessageW(view, WM_KEYDOWN, k.key, 0);
        EXPECT_EQ(pane.CurrentPage(), k.page) << k.key;
    }
    bed.Host().commands.clear();
    ::SendMessageW(view, WM_KEYDOWN, VK_ADD, 0);
    ::SendMessageW(view, WM_KEYDOWN, VK_OEM_MINUS, 0);
    ::SendMessageW(view, WM_KEYDOWN, VK_RETURN, 0);
    // These keys reach the pane as commands through the host, which is why the host's log shows
    // them. The two zoom steps cancel out and leave the zoom at 18 for the wheel checks.
    EXPECT_EQ(bed.Host().commands,
              (std::vector<UINT>{ids::cmd::ZoomIn, ids::cmd::ZoomOut, ids::cmd::GoToBoxPage}));
    // Ctrl with the wheel zooms (forward in, backward out); without Ctrl nothing zooms.
    bed.Host().commands.clear();
    ::SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), 0);
    // One wheel notch is one zoom step, from 18 to 19.
    EXPECT_EQ(pane.Zoom(), 19);
    ::SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -WHEEL_DELTA), 0);
    ::SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_EQ(pane.Zoom(), 18);
    // Three wheel messages but only two commands: the one without Ctrl sends none.
    EXPECT_EQ(bed.Host().commands, (std::vector<UINT>{ids::cmd::ZoomIn, ids::cmd::ZoomOut}));
    // Enter in the page box goes to the page typed.
    ::SetWindowTextW(pane.PageBoxWindow(), L"2");
    ::SendMessageW(pane.PageBoxWindow(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(pane.CurrentPage(), 2);
}

TEST(NoteStripTest, NotesOfThePageJoinedAndThePageViewTallerWithoutThem) {
    ReaderBed bed;
    // Each note is a text and its page. Page 2 has the first and the third, which the strip joins
    // in list order without a separator, giving "ab".
    bed.AddTestBook({}, {{L"a", 2}, {L"x", 3}, {L"b", 2}});
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    HWND strip = pane.NoteStrip().Hwnd();
    auto pageHeight = [&] {
        RECT rect{};
        ::GetWindowRect(pane.PageView().Hwnd(), &rect);
        return rect.bottom - rect.top;
    };
    EXPECT_FALSE(pane.NoteStrip().HasNotes());
    EXPECT_FALSE(::IsWindowVisible(strip));
    const int tall = pageHeight();
    // NewPane places the pages between 71 and 750, so without notes the page view takes all 679
    // pixels.
    EXPECT_EQ(tall, 750 - 71);
    pane.ShowPage(2);
    EXPECT_EQ(RichText(strip), L"ab");
    EXPECT_TRUE(pane.NoteStrip().HasNotes());
    EXPECT_TRUE(::IsWindowVisible(strip));
    // The strip takes 100 pixels from the page view, leaving 579.
    EXPECT_EQ(pageHeight(), tall - 100);
    CHARFORMAT2W note = FormatAt(strip, 0);
    EXPECT_EQ(note.crTextColor, RGB(250, 250, 250));
    EXPECT_EQ(note.yHeight, 180);
    EXPECT_EQ(note.szFaceName, bed.Text(10));
    pane.ShowPage(1);
    EXPECT_EQ(pageHeight(), tall);
    // The owner hears only of changes: opening on page 1 without notes sends nothing, page 2 sends
    // true and the return to page 1 sends false.
    EXPECT_EQ(bed.Host().layouts, (std::vector<bool>{true, false}));
    // A note of white space only counts as none.
    bed.Records().Find(kBook)->SetNotes({{L"  \r\n ", 1}});
    // The pane does not notice the record's new notes by itself; this call makes it read them
    // again for the page shown.
    pane.RefreshMarks();
    EXPECT_FALSE(pane.NoteStrip().HasNotes());
}

TEST(PageViewTest, FindIgnoresCaseForwardAndBackward) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    pane.ShowPage(3);  // "第三页 with an Apple and a PEAR"
    HWND view = pane.PageView().Hwnd();
    // Ranges are half open. The Chinese word takes 0 to 2, "Apple" 12 to 16 and "PEAR" 24 to 27,
    // so the selections read 12 to 17 and 24 to 28.
    auto selection = [&] {
        CHARRANGE range{};
        ::SendMessageW(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        return std::make_pair(range.cpMin, range.cpMax);
    };
    EXPECT_TRUE(pane.Find(L"apple"));
    EXPECT_EQ(selection(), std::make_pair(12L, 17L));
    EXPECT_TRUE(pane.Find(L"pear"));
    EXPECT_EQ(selection(), std::make_pair(24L, 28L));
    // The search goes on from the current selection and does not wrap around. A failed search
    // leaves the selection as it was.
    EXPECT_FALSE(pane.Find(L"apple"));  // nothing after the selection
    EXPECT_EQ(selection(), std::make_pair(24L, 28L));
    // False searches backward, from "PEAR" to the "Apple" before it.
    EXPECT_TRUE(pane.Find(L"APPLE", false));
    EXPECT_EQ(selection(), std::make_pair(12L, 17L));
}

TEST(ContentsTest, ChaptersInOrderWithImagesLinesAndClicks) {
    ReaderBed bed;
    bed.AddTestBook();
    ReaderPane& pane = bed.Pane();
    ASSERT_TRUE(pane.OpenBook(kBook, true));
    CDirTree& tree = pane.Contents();
    HWND window = tree.Hwnd();
    auto next = [&](HTREEITEM item, UINT relation) {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(window, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    };
    // The items are reached by walking the tree's relations, so this also checks how the levels
    // were nested: the section hangs under the first chapter, and the appendix is the part's
    // sibling.
    HTREEITEM part = next(nullptr, TVGN_ROOT);
    HTREEITEM appendix = next(part, TVGN_NEXT);
    HTREEITEM chapter1 = next(part, TVGN_CHILD);
    HTREEITEM section = next(chapter1, TVGN_CHILD);
    HTREEITEM chapter2 = next(chapter1, TVGN_NEXT);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(chapter2, nullptr);
    EXPECT_EQ(next(appendix, TVGN_NEXT), nullptr);
    struct Expect {
        HTREEITEM item;
        const wchar_t* title;
        int page;
        int image;
    };
    // Image 1 marks a closed item with children and 2 an item without any; an opened item changes
    // to 0. The item data is the chapter's start page.
    for (const Expect& e :
         {Expect{part, L"第一部", 1, 1}, Expect{chapter1, L"Chapter 1", 2, 1},
          Expect{section, L"Section 1.1", 3, 2}, Expect{chapter2, L"Chapter 2", 4, 2},
          Expect{appendix, L"Appendix", 5, 2}}) {
        EXPECT_EQ(tree.ItemText(e.item), e.title);
        EXPECT_EQ(tree.ItemData(e.item), e.page);
        EXPECT_EQ(tree.ItemImage(e.item), e.image) << e.title;
    }
    EXPECT_TRUE(tree.LinesAtRoot());

    // Opening all items also makes the section visible, which asking for its rectangle below
    // requires.
    tree.ExpandAll();
    EXPECT_EQ(tree.ItemImage(part), 0);
    EXPECT_EQ(tree.ItemImage(chapter1), 0);
    EXPECT_EQ(tree.ItemImage(section), 2);
    // A click on a chapter's row shows its start page.
    RECT rect{};
    // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it will fill.
    // It is copied in as bytes because a handle and a LONG can differ in size.
    std::memcpy(&rect, &section, sizeof(section));
    ASSERT_TRUE(::SendMessageW(window, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    // The point lies just inside the row's text. The button-up for it is posted before the
    // button-down is sent, so it is already queued when the control starts waiting for a drag.
    const LPARAM at = MAKELPARAM(rect.left + 5, (rect.top + rect.bottom) / 2);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);  // ends the control's drag detection
    ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(tree.Selected(), section);
    EXPECT_EQ(pane.CurrentPage(), 3);
    // A double click tells the parent with the command 0xFFFF.
    bed.Host().commands.clear();
    ::SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    // The command's low word is the whole identifier, so the host logs 0xFFFF unchanged.
    EXPECT_EQ(bed.Host().commands, std::vector<UINT>{0xFFFF});
    tree.CollapseAll();
    EXPECT_EQ(tree.ItemImage(part), 1);
    EXPECT_EQ(tree.ItemImage(chapter1), 1);

    // Top-level chapters without sub-chapters: no lines at the root.
    std::vector<tomelo::writer::Chapter> flat = {{1, 0, "One"}, {2, 0, "Two"}};
    // Only the chapters differ from the test book. It is stored under id 8, so the pane really
    // switches books and has to rebuild the same tree.
    tomelo::writer::Book book = readertest::TestBook();
    book.chapters = flat;
    ASSERT_TRUE(readertest::WriteBook(bed.BookPath(8), book));
    bed.AddRecord(8, 5, L"flat", L"");
    ASSERT_TRUE(pane.OpenBook(8, true));
    EXPECT_FALSE(tree.LinesAtRoot());
    // Neither chapter has children, so the first root shows image 2.
    EXPECT_EQ(tree.ItemImage(next(nullptr, TVGN_ROOT)), 2);
}

TEST(ContentsTest, TreeWithIdMinusOneIgnoresClicks) {
    readertest::HostWindow host;
    CDirTree tree;
    ASSERT_TRUE(tree.CreateDirTree(host.Hwnd(), CDirTree::kNoClicksId, RECT{0, 0, 200, 200}));
    int shown = 0;
    // Counts the calls that would turn a page; it has to stay at 0 through both the selection and
    // the click.
    tree.SetPageHandler([&](int) { ++shown; });
    HTREEITEM item = tree.InsertNode(nullptr, L"类别", 4, 1203);
    ::SendMessageW(tree.Hwnd(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    RECT rect{};
    // As in the chapter test, the handle goes into the rectangle before the message, and the
    // button-up is posted before the button-down is sent.
    std::memcpy(&rect, &item, sizeof(item));
    ::SendMessageW(tree.Hwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    const LPARAM at = MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
    ::PostMessageW(tree.Hwnd(), WM_LBUTTONUP, 0, at);
    ::SendMessageW(tree.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(shown, 0);
    // The item keeps the number it was inserted with, so the tree's owner can still read it
    // although clicks do nothing.
    EXPECT_EQ(tree.ItemData(item), 1203);
}

// Books made elsewhere: the EPUB fixture packed by tomelo-pack and two demo books of the
// service, each opened and turned through by every route.
TEST(OutsideBooksTest, PackedEpubAndServiceDemoBooksOpenAndTurn) {
    const std::wstring folder = readertest::OutsideBooks();
    // A missing setting fails the test instead of skipping it, so a run without the books cannot
    // pass unnoticed.
    ASSERT_FALSE(folder.empty()) << "TOMELO_READER_BOOKS is not set (run through ctest)";
    ReaderBed bed;
    CreateFolderPath(bed.UserFolder());
    struct Outside {
        const wchar_t* file;
        int id;
    };
    for (const Outside& book : {Outside{L"alice.tomelo", 31}, Outside{L"demo1.tomelo", 32},
                                Outside{L"demo2.tomelo", 33}}) {
        ASSERT_TRUE(::CopyFileW((folder + book.file).c_str(), bed.BookPath(book.id).c_str(), FALSE))
            << book.file;
        // The page count 0 makes AddRecord read it from the file, so the copy has to come first.
        ShelfRecordPtr record = bed.AddRecord(book.id, 0, book.file, L"");
        // The steps below go to pages 2, 3 and the last one; with more than 3 pages these are all
        // different.
        ASSERT_GT(record->Pages(), 3) << book.file;
        ReaderPane& pane = bed.Pane();
        ASSERT_TRUE(pane.OpenBook(book.id, true)) << book.file;
        EXPECT_GT(pane.Contents().Send(TVM_GETCOUNT), 0) << book.file;
        // The sum grows over all pages visited, because a single page may have no picture. Pages
        // seen twice count twice, which does not matter as only a total above 0 is required.
        int pictures = ObjectCount(pane.PageView().Hwnd());
        std::wstring previous = RichText(pane.PageView().Hwnd());
        EXPECT_FALSE(previous.empty());
        // Buttons, keys, the box and the contents tree.
        pane.HandleCommand(ids::cmd::PageNext);
        EXPECT_EQ(pane.CurrentPage(), 2);
        ::SendMessageW(pane.PageView().Hwnd(), WM_KEYDOWN, VK_NEXT, 0);
        EXPECT_EQ(pane.CurrentPage(), 3);
        ::SendMessageW(pane.PageView().Hwnd(), WM_KEYDOWN, VK_END, 0);
        EXPECT_EQ(pane.CurrentPage(), record->Pages());
        ::SetWindowTextW(pane.PageBoxWindow(), L"2");
        pane.HandleCommand(ids::cmd::GoToBoxPage);
        EXPECT_EQ(pane.CurrentPage(), 2);
        pictures += ObjectCount(pane.PageView().Hwnd());
        // At most the first 12 pages are shown, so a long book does not stretch the test.
        for (int page = 1; page <= std::min(record->Pages(), 12); ++page) {
            ASSERT_TRUE(pane.ShowPage(page));
            const std::wstring text = RichText(pane.PageView().Hwnd());
            // Text 230 is the notice shown in place of a page that cannot be read.
            EXPECT_NE(text, bed.Text(230)) << book.file << " page " << page;
            pictures += ObjectCount(pane.PageView().Hwnd());
        }
        EXPECT_GT(pictures, 0) << book.file;
    }
    // The demo book's Chinese title text survives the trip through the shelf.
    EXPECT_FALSE(readertest::OutsideBookValue("title2").empty());
}

}  // namespace
