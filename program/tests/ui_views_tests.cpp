// Views, menus, tips, splitters, rich text and images.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/thread.h"
#include "service/download.h"
#include "ids.h"
#include "shell/text.h"
#include "support.h"
#include "ui/images.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "ui/rich.h"
#include "ui/size_dlg.h"
#include "ui/split.h"
#include "ui_support.h"

namespace {

using uitest::Capture;
using uitest::Host;

// ---- fitting rules ----

TEST(FitTest, ListHeaderAndListBoxRules) {
    // The function is part of the row, so one loop runs three fitting functions that share the
    // signature (text, width in pixels) to fitted text.
    struct Case {
        std::wstring (*fit)(const std::wstring&, int);
        std::wstring text;
        int width;
        std::wstring expected;
    };
    // The first two rows stand on both sides of the limit. Three characters measure 6 * 3 + 5 =
    // 23, which fits in 24 but not in 23, so a text must be strictly narrower than its column.
    const Case cases[] = {
        {FitNarrowText, L"abc", 24, L"abc"},  // 23 < 24
        {FitNarrowText, L"abc", 23, L"..."},  // (23 - 20) / 6 = 0 kept
        {FitNarrowText, L"abcdefghijklmnopqrst", 100, L"abcdefghijklm..."},  // 80 / 6 = 13
        {FitHeaderText, L"Title", 36, L"Title"},
        {FitHeaderText, L"Title text long", 50, L"Title..."},       // 30 / 6 = 5
        {FitListBoxText, L"abcde", 51, L"abcde"},                   // 50 < 51
        {FitListBoxText, L"abcdefghijklmnop", 80, L"abcdefgh..."},  // 60 / 6 - 2 = 8
    };
    // The width goes into the failure message because the line number alone would not tell which
    // row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.fit(c.text, c.width), c.expected) << c.width;
    }
}

// Widths count bytes of the narrow code page, not characters. The code page is set here so the
// result does not hang on the machine's own setting. The checks are EXPECT, not ASSERT, so a
// failed one still reaches the reset at the end.
TEST(FitTest, ChineseCountsTwoBytesInLists) {
    SetNarrowCodePage(936);
    // Two Chinese characters are 4 bytes: 6 * 4 + 5 = 29.
    EXPECT_EQ(FitNarrowText(L"书架", 30), L"书架");
    // (40 - 20) / 6 = 3 bytes: no half character is kept.
    EXPECT_EQ(FitNarrowText(L"书架书架书架", 40), L"书...");
    // (44 - 20) / 6 = 4 bytes, exactly two whole characters. With 40 pixels the third byte would
    // split a character, so one is dropped there.
    EXPECT_EQ(FitNarrowText(L"书架书架书架", 44), L"书架...");
    CIMenu menu;
    // Menus count the same way: 4 bytes * 6 + 23 = 47, the same as the four letters of "Open"
    // below.
    EXPECT_EQ(menu.ItemWidth(L"书架"), 47);
    // The setting belongs to the process, not to an object of this test, so it is put back before
    // other tests measure text.
    SetNarrowCodePage(0);
    EXPECT_EQ(menu.ItemWidth(L"Open"), 47);
}

// ---- the report list ----

class ListTest : public ::testing::Test {
protected:
    // The two columns end at x = 180 in a list 300 wide. The tests sample and click at 250 or 260
    // to hit a row where no cell text is drawn. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(list.CreateList(host.Hwnd(), 500, 0, 0, 300, 200));
        list.InsertColumn(0, L"Name", 100);
        list.InsertColumn(1, L"Size", 80);
        ASSERT_TRUE(list.UseHeader(header));
    }
    // The header's height is read from the live control and not assumed. Rows start below it, so
    // the tests add this value to their y coordinates.
    int HeaderHeight() {
        RECT rect{};
        ::GetWindowRect(reinterpret_cast<HWND>(list.Send(LVM_GETHEADER)), &rect);
        return rect.bottom - rect.top;
    }
    // The release is queued first: the platform list tracks the press until it sees one.
    void Click(int x, int y) {
        ::PostMessageW(list.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        // This call is sent, not posted, so the list handles the press at once and finds the
        // release already waiting in the queue.
        uitest::Mouse(list.Hwnd(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        testsupport::PumpMessages(20);
    }
    // Members are destroyed in reverse order: the header object first, then the list, and the host
    // window last. Keep this order, so the parent outlives its controls.
    Host host{400, 300};
    CIListCtrl list;
    CIHeaderCtrl header;
};

TEST_F(ListTest, AnEmptyListPaintsOnlyBackgroundAndGrid) {
    EXPECT_EQ(list.ColumnCount(), 2);
    const Capture shot(list.Hwnd());
    // Five pixels below the header is inside the first row, clear of the line that ends it at 19,
    // so the column samples cannot hit a row line.
    const int y = HeaderHeight() + 5;
    EXPECT_EQ(shot.At(50, y), RGB(0xDE, 0xDE, 0xDE));
    EXPECT_EQ(shot.At(99, y), RGB(0xB4, 0xB4, 0xB4));  // right edge of column 0
    // Right edge of column 1: 100 + 80 - 1 = 179.
    EXPECT_EQ(shot.At(179, y), RGB(0xB4, 0xB4, 0xB4));
    EXPECT_EQ(shot.At(250, HeaderHeight() + 19), RGB(0xB4, 0xB4, 0xB4));  // a row line
}

TEST_F(ListTest, RowsHotRowAndRecords) {
    // With a height of 19, row n covers top + 19n to top + 19n + 18. The samples at + 10 are
    // therefore near the middle of a band, away from its grid line.
    list.SetRowHeight(19);
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(list.InsertRow(row, L"Book " + std::to_wstring(row)), row);
        list.SetCell(row, 1, L"12KB");
    }
    const int top = HeaderHeight();
    {
        const Capture shot(list.Hwnd());
        // The hexadecimal note gives the same colour as a COLORREF, which holds red in its lowest
        // byte: RGB(0xDB, 0xE6, 0xE7) is 0x00E7E6DB.
        EXPECT_EQ(shot.At(260, top + 10), RGB(0xDB, 0xE6, 0xE7));       // row 0: 0xE7E6DB
        EXPECT_EQ(shot.At(260, top + 19 + 10), RGB(0xF8, 0xF8, 0xF6));  // row 1: 0xF6F8F8
    }
    // A click makes the row hot; its band takes the selection colour.
    Click(250, top + 19 + 5);
    EXPECT_EQ(list.HotRow(), 1);
    {
        const Capture shot(list.Hwnd());
        EXPECT_EQ(shot.At(260, top + 19 + 10), RGB(0x0A, 0x1E, 0x78));
    }
    // A click above the first row (on the header) changes nothing.
    Click(250, 2);
    // y = 2 lies inside the header, so the hot row stays at 1 and is not cleared.
    EXPECT_EQ(list.HotRow(), 1);
    EXPECT_TRUE(list.DeleteRow(0));
    EXPECT_EQ(list.RowCount(), 2);
    list.DeleteAll();
    EXPECT_EQ(list.RowCount(), 0);
    // An emptied list has no hot row. An index left at 1 would point at a row that no longer
    // exists.
    EXPECT_EQ(list.HotRow(), -1);
}

TEST_F(ListTest, HeaderPaintsItsItemsAndFollowsTheCursor) {
    HWND handle = reinterpret_cast<HWND>(list.Send(LVM_GETHEADER));
    // x = 130 falls in column 1, which covers 100 to 179. The real cursor is moved, and Poll() is
    // then called by hand, so the test does not depend on when mouse messages arrive.
    uitest::CursorTo(handle, 130, 5);
    header.Poll();
    EXPECT_EQ(header.HotItem(), 1);
    const Capture shot(handle);
    // x = 170 is still inside the hot item but to the right of its short caption, so the sample
    // meets the fill and not a letter.
    EXPECT_EQ(shot.At(170, 8), RGB(0xC8, 0xC8, 0xC8));  // the hot item's fill
    EXPECT_EQ(shot.At(250, 8), RGB(0xD4, 0xD0, 0xC8));  // background past the items
    // (390, 290) is inside the host but outside the 300 x 200 list, so the next Poll() finds no
    // item under the cursor.
    uitest::CursorTo(host.Hwnd(), 390, 290);
    header.Poll();
    EXPECT_EQ(header.HotItem(), -1);
}

// ---- rows and their records ----

// A value whose copies share one count of the values alive.
struct Counted {
    explicit Counted(int id, std::shared_ptr<int> alive) : id(id), alive(std::move(alive)) {
        // The parameter hides the member of the same name and has just been moved from. Without
        // "this->" the line would dereference an empty pointer.
        ++*this->alive;
    }
    // The pointer is copied although this is a move: the source is still destroyed later, and its
    // destructor needs the counter. A moved-from value thus counts until it dies, and the total
    // balances once the temporaries are gone.
    Counted(Counted&& other) noexcept : id(other.id), alive(other.alive) { ++*alive; }
    // With copying deleted, a list that tried to copy a value and not move it would fail to
    // compile.
    Counted(const Counted&) = delete;
    ~Counted() { --*alive; }
    int id;
    std::shared_ptr<int> alive;
};

TEST(ListRowsTest, RowsCarryValuesFreedOnDeleteClearAndDestroy) {
    Host host;
    // The test holds its own reference to the counter, so it can still be read after the list and
    // its values have gone.
    auto alive = std::make_shared<int>(0);
    auto list = std::make_unique<CIListCtrl>();
    ASSERT_TRUE(list->CreateList(host.Hwnd(), 500, 0, 0, 300, 200));
    list->InsertColumn(0, L"Title", 200);
    for (int i = 0; i < 4; ++i) {
        // The temporary dies at the end of the statement, so after the loop the counter shows just
        // the four values that the list holds.
        ASSERT_EQ(list->InsertRow(i, L"Book", -1, Counted(100 + i, alive)), i);
    }
    EXPECT_EQ(list->InsertRow(4, L"Plain"), 4);
    EXPECT_EQ(*alive, 4);
    // A fatal check, because the next line dereferences the same pointer.
    ASSERT_NE(list->RowData<Counted>(2), nullptr);
    EXPECT_EQ(list->RowData<Counted>(2)->id, 102);
    // The stored type is checked: asking for another type gives null, not the same bytes read as
    // something else.
    EXPECT_EQ(list->RowData<int>(2), nullptr);  // another type
    EXPECT_EQ(list->RowData<Counted>(4), nullptr);
    EXPECT_NE(list->Record(4), nullptr);  // the placeholder
    // A row past the end has no record at all, unlike row 4, which exists and has one without a
    // value.
    EXPECT_EQ(list->Record(9), nullptr);
    EXPECT_EQ(list->FindRow<Counted>([](const Counted& c) { return c.id == 103; }), 3);
    // This search passes over the plain row 4 as well. That row holds no Counted, so it cannot
    // match, and the result is -1.
    EXPECT_EQ(list->FindRow<Counted>([](const Counted& c) { return c.id == 7; }), -1);

    // The hot row keeps its book when a row above it goes.
    list->SetHotRow(3);
    // Rows 100, 101, 102, 103 become 100, 102, 103. The hot index must drop from 3 to 2 to stay on
    // 103.
    EXPECT_TRUE(list->DeleteRow(1));
    EXPECT_EQ(*alive, 3);
    EXPECT_EQ(list->HotRow(), 2);
    EXPECT_EQ(list->RowData<Counted>(2)->id, 103);
    // A plain platform delete frees the record too.
    EXPECT_TRUE(list->Send(LVM_DELETEITEM, 0));
    // The platform message removed row 0 with value 100, so 102 and 103 are left.
    EXPECT_EQ(*alive, 2);
    EXPECT_FALSE(list->DeleteRow(42));
    // A new value replaces and frees the old one.
    EXPECT_TRUE(list->SetRowData(0, Counted(200, alive)));
    EXPECT_EQ(*alive, 2);
    EXPECT_EQ(list->RowData<Counted>(0)->id, 200);
    // The replacement may be of another type. The int is not counted, so dropping 200 leaves 103
    // as the one Counted alive.
    EXPECT_TRUE(list->SetRowData(0, 7));
    EXPECT_EQ(*alive, 1);
    EXPECT_EQ(*list->RowData<int>(0), 7);

    list->DeleteAll();
    EXPECT_EQ(*alive, 0);
    EXPECT_EQ(list->HotRow(), -1);

    // The window going (its dialog closes) frees the records; so does the object going.
    list->InsertRow(0, L"Book", -1, Counted(1, alive));
    ::DestroyWindow(list->Hwnd());
    EXPECT_EQ(*alive, 0);
    // The same object can create a new window once its first one is destroyed.
    ASSERT_TRUE(list->CreateList(host.Hwnd(), 501, 0, 0, 300, 200));
    list->InsertRow(0, L"Book", -1, Counted(2, alive));
    // The handle is saved first, since the object can no longer be asked for it after reset().
    HWND window = list->Hwnd();
    list.reset();
    EXPECT_EQ(*alive, 0);
    EXPECT_FALSE(::IsWindow(window));
}

// A list whose rows are records of its own type.
class BookList : public CIListCtrl {
public:
    struct Book : RowRecord {
        int id = 0;
    };
    int made = 0;
    int deleted = 0;

protected:
    // Supplies the record for a row inserted without a value. The row number is ignored: ids
    // follow the order of insertion, so the second row gets 2.
    std::unique_ptr<RowRecord> NewRowData(int) override {
        auto book = std::make_unique<Book>();
        book->id = ++made;
        return book;
    }
    // The record arrives by value, so this override owns it and it is freed when the parameter
    // goes out of scope. Counting is all that is left to do.
    void DeleteRowData(std::unique_ptr<RowRecord>) override { ++deleted; }
};

TEST(ListRowsTest, ADerivedListMakesItsOwnRecordsAndTheRowHeightListOutlivesTheWindow) {
    Host host;
    BookList list;
    ASSERT_TRUE(list.CreateList(host.Hwnd(), 500, 0, 0, 300, 200));
    list.InsertColumn(0, L"Title", 200);
    list.SetRowHeight(19);
    list.InsertRow(0, L"One");
    list.InsertRow(1, L"Two");
    // The cast proves that the row holds the derived record and not a plain placeholder.
    auto* second = dynamic_cast<BookList::Book*>(list.Record(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->id, 2);
    // With this style the list view leaves its image lists alone when it is destroyed. Without it
    // the view would destroy the row-height list, and the object would then free it a second time.
    EXPECT_TRUE(::GetWindowLongW(list.Hwnd(), GWL_STYLE) & LVS_SHAREIMAGELISTS);
    // The list view borrows the row-height list; it must still be there once the view is gone
    // (the object frees it, once, when it goes).
    auto heights = reinterpret_cast<HIMAGELIST>(list.Send(LVM_GETIMAGELIST, LVSIL_SMALL));
    ASSERT_NE(heights, nullptr);
    ::DestroyWindow(list.Hwnd());
    // The window is destroyed while the BookList still exists, so the override runs for both rows.
    // From the base class destructor a virtual call would no longer reach it.
    EXPECT_EQ(list.deleted, 2);
    int width = 0, height = 0;
    EXPECT_TRUE(ImageList_GetIconSize(heights, &width, &height));
    // In a report list the height of the small images sets the height of the rows, so the borrowed
    // list is 19 high.
    EXPECT_EQ(height, 19);
}

TEST(ListRowsTest, AWorkerReportingToAListThatGoesIsHarmless) {
    Host host;
    auto list = std::make_unique<CIListCtrl>();
    ASSERT_TRUE(list->CreateList(host.Hwnd(), 500, 0, 0, 300, 200));
    list->InsertColumn(0, L"Progress", 200);
    list->InsertRow(0, L"0%", -1, 42);
    // The worker gets this link and not a reference to the list, because the list is destroyed
    // while the worker still runs.
    const ui::UiLink<CIListCtrl> link(*list);
    std::atomic<int> reports{0};
    std::atomic<int> refused{0};
    // Declared after the link and the two counters, which the thread's lambda captures by
    // reference. The worker object is therefore destroyed before they are.
    tomelo::WorkerThread worker;
    ASSERT_TRUE(worker.Start([&](const tomelo::StopToken& stop) -> unsigned {
        // The loop ends by itself after 50 refused rounds. The stop request covers the case where
        // an earlier check fails and the test leaves sooner.
        for (int i = 0; !stop.StopRequested() && refused < 50; ++i) {
            // The index is captured by value: the posted function runs later on the window's
            // thread, when the loop has moved on.
            const bool posted = link.Post([i, &reports](CIListCtrl& target) {
                target.SetCell(0, 0, std::to_wstring(i % 100) + L"%");
                ++reports;
            });
            // The synchronous form gives up as well once the list is gone.
            const bool sent = (i % 10 == 0) && link.Send([](CIListCtrl& target) {
                EXPECT_EQ(*target.RowData<int>(0), 42);
            });
            // A round counts as refused when neither form got through, which is what happens once
            // the list has gone.
            if (!posted && !sent) {
                ++refused;
            }
            ::Sleep(5);
        }
        return 0;
    }));
    // Posted functions run on this thread, so it must keep handling messages while it waits. More
    // than 20 reports show that the link worked before the list is destroyed.
    EXPECT_TRUE(uitest::PumpUntil([&] { return reports > 20; }, 10000));
    list.reset();  // mid-report
    // Messages are still handled here, so a synchronous call caught by the destruction is not left
    // waiting on an idle thread. With 5 ms between rounds, 50 refusals take at least a quarter of
    // a second.
    EXPECT_TRUE(uitest::PumpUntil([&] { return refused >= 50; }, 10000));
    EXPECT_TRUE(worker.StopAndWait(5000));
}

// ---- list box and tree ----

TEST(ListBoxTest, RecordsAndRowLooks) {
    Host host;
    CIListBox box;
    ASSERT_TRUE(box.CreateListBox(host.Hwnd(), 600, 0, 0, 200, 150));
    // Rows of 20 pixels have their middles at y = 10, 30 and 50, the points sampled below. Three
    // rows end at 60, so y = 100 is empty background.
    box.SetRowHeight(20);
    EXPECT_EQ(box.AddRow(L"first", 7, -1, true), 0);
    EXPECT_EQ(box.AddRow(L"second", 8), 1);
    EXPECT_EQ(box.AddRow(L"third", 9), 2);
    ASSERT_NE(box.Record(1), nullptr);
    EXPECT_EQ(box.Record(1)->text, L"second");
    EXPECT_EQ(box.Record(1)->value, 8);
    box.Send(LB_SETCURSEL, 2);
    // The hot row and the selected row are different ones, so a single capture shows the hot, odd
    // and selected looks side by side.
    box.SetHotRow(0);
    const Capture shot(box.Hwnd());
    EXPECT_EQ(shot.At(150, 10), RGB(0xE8, 0xEE, 0xE6));  // hot, not selected
    EXPECT_EQ(shot.At(150, 30), RGB(0xEB, 0xEB, 0xEB));  // odd row
    EXPECT_EQ(shot.At(150, 50), RGB(0x0A, 0x1E, 0x78));  // selected
    EXPECT_EQ(shot.At(150, 100), RGB(255, 255, 255));
    EXPECT_TRUE(box.DeleteRow(1));
    // Records move up with their rows: index 1 now names the row that was third.
    EXPECT_EQ(box.Record(1)->text, L"third");
    box.DeleteAll();
    EXPECT_EQ(box.RowCount(), 0);
}

class TreeHost : public Host {
public:
    int userMessages = 0;

protected:
    // The tree sends its parent WM_USER when an item expands or collapses. Counting it here and
    // returning 0 keeps it from the base class; other messages pass on.
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_USER) {
            ++userMessages;
            return 0;
        }
        return Host::HandleMessage(message, wparam, lparam);
    }
};

TEST(TreeTest, FindsChildrenAndSwapsFolderImagesOnExpand) {
    TreeHost host;
    CITreeCtrl tree;
    ASSERT_TRUE(tree.CreateTree(host.Hwnd(), 700, 0, 0, 200, 200));
    ASSERT_TRUE(tree.SetImages(uitest::MakeStrip(18, 18, {RGB(1, 1, 1), RGB(2, 2, 2)}),
                               uitest::MakeStrip(14, 15, {RGB(3, 3, 3), RGB(4, 4, 4)})));
    HTREEITEM root = tree.AddItem(nullptr, L"Chapter One", 0, 0);
    HTREEITEM child = tree.AddItem(root, L"Section", 0, 0, RGB(200, 0, 0));
    tree.AddItem(root, L"Other", 0, 0);
    // A null parent searches the top-level items. Case is ignored here and in the search below.
    EXPECT_EQ(tree.FindChild(nullptr, L"chapter one"), root);
    EXPECT_EQ(tree.FindChild(root, L"SECTION"), child);
    EXPECT_EQ(tree.FindChild(root, L"missing"), nullptr);
    // Expanded and collapsed from the keyboard, as a user does.
    tree.Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    // The keys act on the selected item, which is why the root is selected first. The plus key of
    // the number pad expands it and the minus key collapses it.
    tree.Send(WM_KEYDOWN, VK_ADD, 0);
    // Image 1 stands for an open folder and image 0 for a closed one, so the index follows the
    // item's state.
    EXPECT_EQ(tree.ItemImage(root), 1);
    EXPECT_EQ(host.userMessages, 1);
    tree.Send(WM_KEYDOWN, VK_SUBTRACT, 0);
    EXPECT_EQ(tree.ItemImage(root), 0);
    EXPECT_EQ(host.userMessages, 2);
    const Capture shot(tree.Hwnd());
    EXPECT_EQ(shot.At(150, 150), RGB(255, 255, 255));
    // The left edge of the control, x = 0, carries a grey line, also beside the empty area below
    // the items.
    EXPECT_EQ(shot.At(0, 150), RGB(0x80, 0x80, 0x80));
}

// ---- rich text ----

TEST(RichTest, AppendTrimsPastTheLimitAndPauseQueues) {
    Host host;
    CIRichEdit rich;
    ASSERT_TRUE(rich.CreateRichEdit(host.Hwnd(), 800, 0, 0, 300, 200));
    // 600 paragraphs of 99 characters and a paragraph mark.
    std::wstring block;
    // The control stores a paragraph end as one character, so a line counts 100 and the block 600
    // * 100 = 60000.
    for (int line = 0; line < 600; ++line) {
        block += std::wstring(99, L'x') + L"\r";
    }
    for (int i = 0; i < 3; ++i) {
        rich.Append(block);
    }
    EXPECT_EQ(rich.TextLength(), 180000);
    rich.Append(block);
    // The fourth block would bring the text to 240000. That is past the limit, and 50000
    // characters are cut, which leaves 190000.
    EXPECT_EQ(rich.TextLength(), 190000);
    rich.Clear();
    EXPECT_EQ(rich.TextLength(), 0);

    rich.Pause();
    rich.Append(L"A");
    rich.Append(L"B");
    // While paused, appended text is held back and the control stays empty. Resume() puts it in,
    // in the order it came.
    EXPECT_EQ(rich.TextLength(), 0);
    rich.Resume();
    EXPECT_FALSE(rich.Paused());
    EXPECT_EQ(rich.Text(), L"AB");

    // A picture goes in as one object character.
    HBITMAP picture = uitest::MakeStrip(20, 10, {RGB(200, 30, 30)});
    EXPECT_TRUE(rich.InsertPicture(picture));
    ::DeleteObject(picture);
    // "A", "B" and the picture's single character. The bitmap stays the caller's, which is why it
    // can be deleted right after the insertion.
    EXPECT_EQ(rich.TextLength(), 3);
}

// A pane that counts how often drawing is switched off and on.
class CountingRich : public CIRichEdit {
public:
    int redrawOff = 0;
    int redrawOn = 0;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_SETREDRAW) {
            // The conditional yields the counter itself, not a copy, so the increment lands on the
            // one chosen by wParam: nonzero switches drawing on.
            ++(wparam ? redrawOn : redrawOff);
        }
        // The message is passed on after counting, so the control really does stop and resume
        // drawing.
        return CIRichEdit::HandleMessage(message, wparam, lparam);
    }
};

// Reads the format of one character by selecting it. The caller's selection is lost, and the
// character stays selected afterwards.
CHARFORMAT2W FormatAt(CRich& rich, int position) {
    rich.Send(EM_SETSEL, position, position + 1);
    CHARFORMAT2W format{};
    // The control tells the structure's version by its size and would not fill in the fields of
    // the larger form without it.
    format.cbSize = sizeof(format);
    rich.Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

// A host that counts the link notifications its rich edits send.
class LinkHost : public Host {
public:
    int links = 0;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // The message is tested first because lParam is a pointer to a notification header just
        // for WM_NOTIFY. For other messages the cast would read an arbitrary address.
        if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == EN_LINK) {
            ++links;
        }
        return Host::HandleMessage(message, wparam, lparam);
    }
};

TEST(RichTest, NoTextBecomesALinkAndNoLinkIsReported) {
    LinkHost host;
    CIRichEdit rich;
    ASSERT_TRUE(rich.CreateRichEdit(host.Hwnd(), 800, 0, 0, 300, 200));
    // Asking for detection and link notices changes nothing: the pane never takes them.
    rich.Send(EM_AUTOURLDETECT, TRUE);
    rich.Send(EM_SETEVENTMASK, 0, ENM_LINK | ENM_CHANGE);
    const std::wstring link = L"file:///C:/windows/notepad.exe";
    rich.Append(L"See " + link + L" or www.example.invalid\r");
    ASSERT_EQ(rich.Send(EM_GETAUTOURLDETECT), FALSE) << "link detection is on";
    EXPECT_EQ(rich.Send(EM_GETEVENTMASK) & ENM_LINK, 0);
    {
        // The batch ends with this block. The mask is checked after the brace, so whatever the end
        // of a batch does to the event mask is covered too.
        CRich::Batch batch(rich);
        rich.Append(L"more " + link);
    }
    EXPECT_EQ(rich.Send(EM_GETEVENTMASK) & ENM_LINK, 0) << "a batch brought link notices back";
    const std::wstring text = rich.Text();
    // Finds both places where the address was appended. Adding 8 steps over its scheme and
    // slashes, so the character tested lies within the address.
    for (size_t at = text.find(link); at != std::wstring::npos; at = text.find(link, at + 1)) {
        EXPECT_FALSE(FormatAt(rich, static_cast<int>(at) + 8).dwEffects & CFE_LINK) << at;
    }
    // A click on the text only places the caret.
    const LRESULT point = rich.Send(EM_POSFROMCHAR, static_cast<WPARAM>(text.find(link) + 8), 0);
    // The two halves are cast to short because coordinates are signed: a character scrolled out of
    // view can have negative ones. The small offsets move the point from the character's corner
    // into its body.
    const int x = static_cast<short>(LOWORD(point)) + 2;
    const int y = static_cast<short>(HIWORD(point)) + 4;
    uitest::Mouse(rich.Hwnd(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    uitest::Mouse(rich.Hwnd(), WM_LBUTTONUP, x, y);
    // A condition that is never true pumps messages for the full 100 ms, so a late notification
    // would still be counted.
    uitest::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(host.links, 0);
    DWORD start = 0;
    rich.Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    // The click may land on either side of a character, so the caret may be up to two positions
    // away.
    EXPECT_NEAR(static_cast<double>(start), static_cast<double>(text.find(link) + 8), 2.0);
}

TEST(RichTest, ABatchOfRunsSuspendsDrawingOnceAndKeepsEachRunsFormat) {
    Host host;
    CountingRich rich;
    ASSERT_TRUE(rich.CreateRichEdit(host.Hwnd(), 800, 0, 0, 300, 200));
    ::SetFocus(host.Hwnd());
    {
        // The second argument makes this a page: when the batch ends, the text shows from its top
        // and not from the caret, as checked below.
        CRich::Batch page(rich, true);
        for (int i = 0; i < 40; ++i) {
            RunFormat run;
            run.face = i % 2 ? L"Tahoma" : L"宋体";
            run.twips = 160 + 20 * (i % 4);
            // RGB keeps the low byte of a value, so red wraps from run 26 on (260 becomes 4). Run
            // 7, whose colour is checked, has 70.
            run.colour = RGB(10 * i, 100, 200);
            run.italic = i % 3 == 0;
            // The last run of each five ends a paragraph, so the 40 runs make 8 paragraphs.
            rich.AppendRun(L"Run " + std::to_wstring(i) + (i % 5 == 4 ? L"\r" : L" "), run);
        }
        {
            CRich::Batch nested(rich);  // an inner batch ends nothing
            tomelo::UniqueBitmap picture(uitest::MakeStrip(20, 10, {RGB(200, 30, 30)}));
            EXPECT_TRUE(rich.AppendPicture(picture.Get()));
        }
        // The inner batch has closed, yet the outer one still holds and drawing has not been
        // switched back on.
        EXPECT_TRUE(rich.InBatch());
        EXPECT_EQ(rich.redrawOn, 0);
    }
    EXPECT_FALSE(rich.InBatch());
    // 40 runs and a picture were added with one suspension and one resumption. Switching drawing
    // for each would show up here as 41.
    EXPECT_EQ(rich.redrawOff, 1);
    EXPECT_EQ(rich.redrawOn, 1);
    EXPECT_EQ(::GetFocus(), host.Hwnd());             // the focus went back
    EXPECT_EQ(rich.Send(EM_GETFIRSTVISIBLELINE), 0);  // a page shows from its top

    // Run 7 ("Run 7 " from position 36): its own face, height, colour and looks.
    const std::wstring text = rich.Text();
    // Searched for by its text, which also matches no earlier run. The position is then used
    // directly as a character position in the control.
    const int at = static_cast<int>(text.find(L"Run 7"));
    ASSERT_GE(at, 0);
    const CHARFORMAT2W seventh = FormatAt(rich, at);
    EXPECT_STREQ(seventh.szFaceName, L"Tahoma");
    // Worked out for i = 7: 7 % 4 = 3 gives 160 + 60 = 220 twips, or 11 points; 7 % 2 = 1 gives
    // Tahoma; 7 % 3 = 1 gives upright text.
    EXPECT_EQ(seventh.yHeight, 160 + 20 * 3);
    EXPECT_EQ(seventh.crTextColor, RGB(70, 100, 200));
    EXPECT_FALSE(seventh.dwEffects & CFE_ITALIC);
    const CHARFORMAT2W sixth = FormatAt(rich, static_cast<int>(text.find(L"Run 6")));
    EXPECT_STREQ(sixth.szFaceName, L"宋体");
    EXPECT_TRUE(sixth.dwEffects & CFE_ITALIC);

    // A single append is a batch of its own and ends at the caret.
    rich.Append(std::wstring(30, L'\r'));
    EXPECT_EQ(rich.redrawOn, 2);
    // The 30 empty paragraphs are more than the pane can show, so following the caret must have
    // scrolled the first line away.
    EXPECT_GT(rich.Send(EM_GETFIRSTVISIBLELINE), 0);

    // Runs queued while paused keep the format they were appended with.
    rich.Clear();
    rich.Pause();
    RunFormat red;
    red.colour = RGB(255, 0, 0);
    rich.AppendRun(L"A", red);
    rich.Append(L"B");
    rich.Resume();
    EXPECT_EQ(rich.Text(), L"AB");
    EXPECT_EQ(FormatAt(rich, 0).crTextColor, RGB(255, 0, 0));
    // A plain append takes the pane's own colour, white, and does not inherit the red of the run
    // before it.
    EXPECT_EQ(FormatAt(rich, 1).crTextColor, RGB(255, 255, 255));
    // The count was 2 before the pause. Clear() and the two held appends therefore added nothing,
    // and the queue went in as one batch.
    EXPECT_EQ(rich.redrawOn, 3);  // the whole queue with one redraw
    // A plain append says its weight too: not bold, whatever the control's default is.
    const CHARFORMAT2W plain = FormatAt(rich, 1);
    // The mask bit says that the control reports a definite weight. Without it the effect bit
    // below would mean nothing.
    EXPECT_TRUE(plain.dwMask & CFM_BOLD);
    EXPECT_FALSE(plain.dwEffects & CFE_BOLD);
}

TEST(RichTest, LinesThatFitAreMeasuredWithTheControlsFont) {
    Host host;
    CIRichEdit rich;
    ASSERT_TRUE(rich.CreateRichEdit(host.Hwnd(), 800, 0, 0, 300, 200));
    rich.SetFace(L"Tahoma", 480);  // 24 points
    tomelo::WindowDc dc(rich.Hwnd());
    // A twip is 1/1440 inch, so at 96 dpi the height is 480 * 96 / 1440 = 32 pixels. The minus
    // sign asks for character height, not cell height. The font is declared before the selection
    // and so outlives it.
    tomelo::UniqueFont font(
        ui::MakeFont(L"Tahoma", -::MulDiv(480, ::GetDeviceCaps(dc.Get(), LOGPIXELSY), 1440)));
    tomelo::SelectedObject selected(dc.Get(), font.Get());
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.Get(), &metrics);
    // Stops the test before the division below if the measurement failed, and also catches a font
    // that came out far too small.
    ASSERT_GT(metrics.tmAscent, 20);
    // The count divides by the ascent, not by the full line height, and drops the remainder.
    EXPECT_EQ(rich.LinesThatFit(300), 300 / metrics.tmAscent);
}

// ---- menus ----

class MenuHost : public Host {
public:
    CIMenu menu;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // The menu gets the first chance at both messages and returns false for what is not its
        // own, which then goes on to the base class. TRUE tells the system that the message was
        // handled.
        if (message == WM_MEASUREITEM &&
            menu.MeasureMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam))) {
            return TRUE;
        }
        if (message == WM_DRAWITEM &&
            menu.DrawMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) {
            return TRUE;
        }
        return Host::HandleMessage(message, wparam, lparam);
    }
};

TEST(MenuTest, MeasuresDrawsAndRemembersTheChosenText) {
    MenuHost host;
    ASSERT_TRUE(host.menu.SetMenuImages(uitest::MakeStrip(23, 562, {RGB(60, 60, 60)})));
    tomelo::UniqueMenu popup(::CreatePopupMenu());
    ::AppendMenuW(popup.Get(), MF_STRING, 101, L"&Open");
    ::AppendMenuW(popup.Get(), MF_STRING, 102, L"Close book");
    ::AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup.Get(), MF_STRING | MF_GRAYED, 103, L"Gray");
    host.menu.MakeOwnerDrawn(popup.Get());
    // The longest text, "Close book", has 10 characters; the 23 is the width of the image column.
    EXPECT_EQ(host.menu.WidestWidth(), 6 * 10 + 23);

    auto measure = [&](UINT id) {
        MEASUREITEMSTRUCT item{ODT_MENU, 0, id, 0, 0, 0};
        host.Send(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&item));
        return std::make_pair(static_cast<int>(item.itemWidth), static_cast<int>(item.itemHeight));
    };
    // The item gets the width of the widest one, not its own, so the rows of the popup line up.
    // The separator, id 0, has that width too but is just 5 high.
    EXPECT_EQ(measure(101), std::make_pair(83, 22));
    EXPECT_EQ(measure(0), std::make_pair(83, 5));

    // Items drawn into a bitmap of the popup's rows: 22 + 22 + 5 + 22.
    const int width = 83;
    void* bits = nullptr;
    // The surface is 23 pixels wider than an item's rectangle, because the fill reaches past the
    // rectangle's right edge. The samples at x = 90 lie in that extra strip, beyond 83.
    tomelo::UniqueBitmap surface(ui::CreateDib32(width + 23, 71, &bits));
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    tomelo::SelectedObject selected(dc.Get(), surface.Get());
    // Fetches the value that MakeOwnerDrawn stored in the item. Windows hands the same value over
    // in a real draw message, so the hand-made one must carry it as well.
    auto record = [&](int position) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_DATA;
        ::GetMenuItemInfoW(popup.Get(), position, TRUE, &item);
        return item.dwItemData;
    };
    auto draw = [&](int position, UINT id, int top, UINT action, UINT state) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_MENU;
        item.itemID = id;
        item.itemAction = action;
        item.itemState = state;
        // For a menu item this field holds the menu's handle, not a window's, hence the cast.
        item.hwndItem = reinterpret_cast<HWND>(popup.Get());
        item.hDC = dc.Get();
        item.rcItem = RECT{0, top, width, top + 22};
        item.itemData = record(position);
        host.Send(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    };
    auto pixel = [&](int x, int y) {
        ::GdiFlush();
        // GDI may still hold drawing calls back, so it is flushed before the memory is read. Rows
        // run from the top and are 106 pixels long without padding. A pixel is stored as 0xRRGGBB,
        // so red and blue swap places for a COLORREF.
        const DWORD value = static_cast<const DWORD*>(bits)[y * (width + 23) + x];
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    };
    draw(0, 101, 0, ODA_DRAWENTIRE, 0);
    draw(1, 102, 22, ODA_DRAWENTIRE, 0);
    EXPECT_EQ(pixel(90, 2), RGB(0x29, 0x29, 0x29));
    EXPECT_EQ(pixel(5, 2), RGB(60, 60, 60));  // the image column
    // The mouse moves onto A, then from A to B.
    draw(0, 101, 0, ODA_SELECT, ODS_SELECTED);
    EXPECT_EQ(pixel(90, 2), RGB(0x39, 0x39, 0x39));
    EXPECT_EQ(pixel(5, 2), RGB(0x39, 0x39, 0x39));  // the highlight covers the column
    EXPECT_EQ(host.menu.ChosenText(), L"&Open");
    // Windows reports a move between items as two messages, first the old item without the
    // selected state, then the new one with it. The first must restore the normal fill.
    draw(0, 101, 0, ODA_SELECT, 0);
    draw(1, 102, 22, ODA_SELECT, ODS_SELECTED);
    EXPECT_EQ(pixel(90, 2), RGB(0x29, 0x29, 0x29));
    EXPECT_EQ(pixel(90, 24), RGB(0x39, 0x39, 0x39));
    EXPECT_EQ(host.menu.ChosenText(), L"Close book");
    // A grayed item never takes the highlight fill.
    draw(3, 103, 49, ODA_SELECT, ODS_SELECTED | ODS_GRAYED);
    EXPECT_EQ(pixel(90, 51), RGB(0x29, 0x29, 0x29));
}

TEST(MenuTest, MainMenuIconsAndAFreshPreparationKeepsTheTexts) {
    CIMainMenu menu;
    tomelo::UniqueMenu popup(::CreatePopupMenu());
    ::AppendMenuW(popup.Get(), MF_STRING, 32900, L"Grid");
    ::AppendMenuW(popup.Get(), MF_STRING, 101, L"Plain");
    menu.MakeOwnerDrawn(popup.Get());
    // The first pass has already made the items owner-drawn, so the second must not lose their
    // texts.
    menu.MakeOwnerDrawn(popup.Get());  // prepared twice, as the main window does
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_DATA;
    ::GetMenuItemInfoW(popup.Get(), 0, TRUE, &item);
    // The item's data points to a record that the menu object owns. The test may read it while
    // that object keeps the record, but must not free it.
    const auto* grid = reinterpret_cast<const MenuItemRecord*>(item.dwItemData);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->text, L"Grid");
    EXPECT_NE(grid->icons, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(grid->icons), 3);
    ::GetMenuItemInfoW(popup.Get(), 1, TRUE, &item);
    EXPECT_EQ(reinterpret_cast<const MenuItemRecord*>(item.dwItemData)->icons, nullptr);
}

// A popup like the shelf's sort menu: six items with icons.
HMENU SortLikeMenu() {
    // The caller owns the returned menu and must destroy it or hand it to an owner.
    HMENU popup = ::CreatePopupMenu();
    // Two ids occur twice, so the items can be told apart only by position, which is how the tests
    // address them.
    for (const UINT id : {ids::cmd::SortShelf, ids::cmd::Help, ids::cmd::SelectGrid,
                          ids::cmd::SelectTable, ids::cmd::SortShelf, ids::cmd::Help}) {
        ::AppendMenuW(popup, MF_STRING, id, L"Sort by title");
    }
    return popup;
}

std::wstring ItemText(HMENU popup, int position) {
    // Room for 63 characters and the terminator; a longer text comes back cut.
    wchar_t text[64] = {};
    ::GetMenuStringW(popup, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    return text;
}

TEST(MenuTest, APopupsRecordsAndIconsGoWhenItClosesOrIsDestroyed) {
    CIMainMenu menu;
    LRESULT result = 0;
    // Opened 500 times, as the sort menu is: built, prepared twice (by its builder and on
    // WM_INITMENUPOPUP), closed and destroyed. Every other time the window passes the closing
    // on; the other times only the destroyed menu is left.
    for (int opening = 0; opening < 500; ++opening) {
        HMENU popup = SortLikeMenu();
        menu.MakeOwnerDrawn(popup);
        menu.HandleMenuMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0, result);
        // At most 12: the six items of this popup and up to six left by the one before it, if that
        // was destroyed without a closing message. A higher count would mean that records pile up.
        EXPECT_LE(menu.RecordCount(), 12u) << opening;
        if (opening % 2 == 0) {
            menu.HandleMenuMessage(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0, result);
        }
        ::DestroyMenu(popup);
    }
    // The last round, 499, is odd and so sends no closing message. Its six records may still be
    // there.
    EXPECT_LE(menu.RecordCount(), 6u);
    // A popup that lives on (a window's system menu) is plain text again once it closes, and is
    // prepared anew each time it opens.
    tomelo::UniqueMenu kept(SortLikeMenu());
    for (int opening = 0; opening < 3; ++opening) {
        menu.HandleMenuMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(kept.Get()), 0, result);
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_DATA;
        ASSERT_TRUE(::GetMenuItemInfoW(kept.Get(), 2, TRUE, &item));
        EXPECT_TRUE(item.fType & MFT_OWNERDRAW);
        const auto* record = reinterpret_cast<const MenuItemRecord*>(item.dwItemData);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->text, L"Sort by title");
        EXPECT_NE(record->icons, nullptr);
        menu.HandleMenuMessage(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(kept.Get()), 0, result);
        ASSERT_TRUE(::GetMenuItemInfoW(kept.Get(), 2, TRUE, &item));
        // Once closed, the item must hold neither the owner-drawn flag nor the record pointer,
        // since the record behind that pointer is freed.
        EXPECT_FALSE(item.fType & MFT_OWNERDRAW);
        EXPECT_EQ(item.dwItemData, 0u);
        EXPECT_EQ(ItemText(kept.Get(), 2), L"Sort by title");
    }
    // Zero also covers the records that the last of the 500 destroyed popups may have left behind.
    EXPECT_EQ(menu.RecordCount(), 0u);
}

// A frame that draws its menus through the toolkit, as the main window does.
class MenuFrame : public CxSizeDlg {
public:
    CIMainMenu menu;
    int drawn = 0;
    bool ownerDrawnWhileOpen = false;
    std::wstring firstTextWhileOpen;

protected:
    bool OnInitDialog() override {
        CxSizeDlg::OnInitDialog();
        ::SetWindowPos(Hwnd(), nullptr, 100, 100, 300, 200, SWP_NOZORDER);
        menu.SetMenuImages(ui::kBitmapMenuColumn);
        return true;
    }
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        LRESULT result = 0;
        // Counted before the menu handles the message, because a handled message returns early
        // below. The control type is checked so that owner-drawn controls are not counted.
        if (message == WM_DRAWITEM &&
            reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->CtlType == ODT_MENU) {
            ++drawn;
        }
        if (menu.HandleMenuMessage(message, wparam, lparam, result)) {
            return result;
        }
        return CxSizeDlg::HandleMessage(message, wparam, lparam);
    }
};

// A timer callback has no parameter for user data, so the frame is passed through this pointer. It
// is set before the timer starts and cleared before the frame goes.
MenuFrame* g_menuFrame = nullptr;

// Runs inside the menu's own message loop, while the press that opened the menu has not yet
// returned. It stops its timer first so that it runs once, and it ends the menu last, without
// which the test would hang in that loop.
void CALLBACK LookAtTheOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    HMENU system = ::GetSystemMenu(g_menuFrame->Hwnd(), FALSE);
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_DATA;
    // Starts out false for an empty menu. Otherwise the loop would have nothing to check and the
    // test would pass without having seen an item.
    bool all = ::GetMenuItemCount(system) > 0;
    for (int i = 0; i < ::GetMenuItemCount(system); ++i) {
        all = all && ::GetMenuItemInfoW(system, i, TRUE, &item) && (item.fType & MFT_OWNERDRAW);
    }
    g_menuFrame->ownerDrawnWhileOpen = all;
    ::GetMenuItemInfoW(system, 0, TRUE, &item);
    if (const auto* record = reinterpret_cast<const MenuItemRecord*>(item.dwItemData)) {
        g_menuFrame->firstTextWhileOpen = record->text;
    }
    ::EndMenu();
}

TEST(MenuTest, TheSystemMenuOpensOwnerDrawnAndIsPlainAgainWhenItCloses) {
    MenuFrame frame;
    ASSERT_TRUE(frame.CreateModeless(nullptr));
    g_menuFrame = &frame;
    HMENU system = ::GetSystemMenu(frame.Hwnd(), FALSE);
    ASSERT_NE(system, nullptr);
    const std::wstring first = ItemText(system, 0);
    ASSERT_FALSE(first.empty());
    // Opened as a press on the caption icon opens it; looked at while it is open.
    POINT icon{10, 10};
    ::ClientToScreen(frame.Hwnd(), &icon);
    ::SetTimer(nullptr, 0, 300, &LookAtTheOpenMenu);
    // This call does not return until the menu closes, so the timer that looks at the menu and
    // closes it has to be set beforehand. The point is in screen coordinates, as messages for the
    // frame area expect.
    frame.Send(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(icon.x, icon.y));
    testsupport::PumpMessages(50);
    EXPECT_TRUE(frame.ownerDrawnWhileOpen);
    EXPECT_EQ(frame.firstTextWhileOpen, first);
    EXPECT_GT(frame.drawn, 0);
    // Closed: plain items with their texts, no records left.
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE;
    ASSERT_TRUE(::GetMenuItemInfoW(system, 0, TRUE, &item));
    EXPECT_FALSE(item.fType & MFT_OWNERDRAW);
    EXPECT_EQ(ItemText(system, 0), first);
    EXPECT_EQ(frame.menu.RecordCount(), 0u);
    g_menuFrame = nullptr;
    frame.EndDialog(0);
}

// ---- the fonts of the test prefix ----

// The pixels of a text drawn black on white in a face.
std::vector<DWORD> Rendered(const wchar_t* face, int height, int weight, const std::wstring& text) {
    void* bits = nullptr;
    tomelo::UniqueBitmap surface(ui::CreateDib32(120, 40, &bits));
    tomelo::MemoryDc dc(::CreateCompatibleDC(nullptr));
    tomelo::SelectedObject selected(dc.Get(), surface.Get());
    // The background is filled first, so two drawings of the same glyphs are equal pixel for pixel
    // and can be compared whole.
    ui::FillSolid(dc.Get(), RECT{0, 0, 120, 40}, palette::kWhite);
    tomelo::UniqueFont font(ui::MakeFont(face, height, false, weight));
    tomelo::SelectedObject chosen(dc.Get(), font.Get());
    ::SetBkMode(dc.Get(), TRANSPARENT);
    ui::DrawTextAt(dc.Get(), 2, 2, text);
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    // The pixels are copied because the memory belongs to the bitmap, which is freed on return.
    return std::vector<DWORD>(pixels, pixels + 120 * 40);
}

TEST(PrefixFontsTest, BookFacesDrawInFontsOfTheirKindAndBoldLatinFacesShowChinese) {
    // Serif faces of books draw with serif fonts: the Latin ones with Liberation Serif, the Song
    // face with a Chinese serif; not with the sans fonts.
    EXPECT_EQ(Rendered(L"Times New Roman", -24, FW_NORMAL, L"Ag"),
              Rendered(L"Liberation Serif", -24, FW_NORMAL, L"Ag"));
    // The equality above would also hold if both names fell back to one default font. The
    // difference from the sans font rules that out for the sans face.
    EXPECT_NE(Rendered(L"Times New Roman", -24, FW_NORMAL, L"Ag"),
              Rendered(L"Liberation Sans", -24, FW_NORMAL, L"Ag"));
    // The Chinese and the Latin name of the same face are both tried, since a book may name
    // either.
    for (const wchar_t* song : {L"宋体", L"SimSun"}) {
        EXPECT_EQ(Rendered(song, -24, FW_NORMAL, L"中文"),
                  Rendered(L"AR PL UMing CN", -24, FW_NORMAL, L"中文"));
        EXPECT_NE(Rendered(song, -24, FW_NORMAL, L"中文"),
                  Rendered(L"WenQuanYi Micro Hei", -24, FW_NORMAL, L"中文"));
    }
    // Chinese in a bold Latin interface face comes from a linked Chinese font: two characters
    // differ (a face without them draws the same box for both).
    for (const wchar_t* face : {L"Microsoft Sans Serif", L"Tahoma", L"Arial"}) {
        for (const int weight : {FW_NORMAL, FW_BOLD}) {
            EXPECT_NE(Rendered(face, 17, weight, L"用"), Rendered(face, 17, weight, L"户"))
                << WideToUtf8(face) << " " << weight;
        }
    }
}

// ---- tips and tray ----

std::wstring ToolText(HWND tip, HWND owner) {
    wchar_t text[256] = {};
    TOOLINFOW tool{};
    // The size of the structure without its last field, which older versions of the common
    // controls accept as well.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = owner;
    // The tool is looked up by the pair of window and id, and here the window itself serves as the
    // id. Both must match what was registered, or the text comes back empty.
    tool.uId = reinterpret_cast<UINT_PTR>(owner);
    tool.lpszText = text;
    ::SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST(TipTest, TheResourceTipRegistersItsLongerLine) {
    Host host;
    struct Case {
        std::wstring title, author, tool;
    };
    // The last row is a tie in length. The two texts differ just in case, so the result shows that
    // the author line wins.
    const Case cases[] = {
        {L"abc", L"abcdef", L"abcdef"},
        {L"abcdef", L"abc", L"abcdef"},
        {L"same", L"SAME", L"SAME"},
    };
    for (const Case& c : cases) {
        CIResTip tip;
        ASSERT_TRUE(tip.CreateTip(host.Hwnd()));
        ASSERT_TRUE(tip.SetTexts(c.title, c.author, host.Hwnd()));
        EXPECT_EQ(ToolText(tip.Hwnd(), host.Hwnd()), c.tool);
        EXPECT_EQ(tip.TitleLine(), c.title);
    }
}

TEST(TrayTest, NeedsAnOwnerAndCutsTheTip) {
    CITrayIcon tray;
    EXPECT_FALSE(tray.SetupTray(nullptr, WM_USER, L"tip", 128, false));
    Host host;
    EXPECT_TRUE(tray.SetupTray(host.Hwnd(), WM_USER, std::wstring(200, L't'), 128, false));
    // The limit of 128 includes the terminating zero, so 127 of the 200 characters remain.
    EXPECT_EQ(std::wstring(tray.Record().szTip).size(), 127u);
    EXPECT_EQ(tray.Record().uCallbackMessage, static_cast<UINT>(WM_USER));
    EXPECT_EQ(tray.Record().uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
}

// ---- splitter ----

class SplitHost : public Host {
public:
    int answer = 1;
    int asked = 0;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
        // The splitter asks before it moves: lParam points to the distance, which the parent may
        // rewrite, and a return value of 0 refuses the move.
        if (message == WM_USER) {
            ++asked;
            int* d = reinterpret_cast<int*>(lparam);
            if (*d > 50) {
                *d = 50;  // the parent may change the distance
            }
            return answer;
        }
        return Host::HandleMessage(message, wparam, lparam);
    }
};

TEST(SplitTest, AsksItsParentAndMovesAlongItsAxis) {
    SplitHost host;
    CISplit split;
    ASSERT_TRUE(
        split.CreateSplit(host.Hwnd(), 900, 100, 0, 8, 200, CISplit::Orientation::Vertical));
    // The pointer goes from x = 4 to x = 34, so the bar moves by 30 from 100 to 130. The vertical
    // part of the drag does not count for a vertical bar.
    uitest::Mouse(split.Hwnd(), WM_LBUTTONDOWN, 4, 50, MK_LBUTTON);
    uitest::Mouse(split.Hwnd(), WM_LBUTTONUP, 34, 80);
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(split.Total(), 30);
    EXPECT_EQ(ui::RectInParent(split.Hwnd()).left, 130);
    EXPECT_TRUE(split.MoveBy(80));  // cut to 50 by the parent
    // The total adds up the distances really moved, 30 + 50, and not the 80 that was asked for.
    EXPECT_EQ(split.Total(), 80);
    host.answer = 0;
    EXPECT_FALSE(split.MoveBy(10));
    // 130 + 50 = 180: the refused move left the bar where it was.
    EXPECT_EQ(ui::RectInParent(split.Hwnd()).left, 180);
    // The parent's layout places the bar; a move starts from where it now is.
    ::MoveWindow(split.Hwnd(), 300, 0, 8, 250, TRUE);
    host.answer = 1;
    EXPECT_TRUE(split.MoveBy(-20));
    const RECT moved = ui::RectInParent(split.Hwnd());
    // 300 - 20 = 280. A start from the remembered 180 would give 160, and a remembered size would
    // undo the new height of 250.
    EXPECT_EQ(moved.left, 280);
    EXPECT_EQ(moved.bottom - moved.top, 250);
}

// ---- images ----

TEST(ImageTest, SkinPicturesLoadAndMissingOnesGiveNothing) {
    EXPECT_EQ(ResourceStream(4242, L"PNG"), nullptr);
    // A null stream from a missing resource can be passed straight on: the picture is simply not
    // usable, and Ok() tells so.
    IBmp none(ResourceStream(4242, L"PNG"));
    EXPECT_FALSE(none.Ok());

    IBmp splash(ResourceStream(223, L"PNG"));
    ASSERT_TRUE(splash.Ok());
    EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(splash.GetPixelFormat()));

    CImg splitter;
    ASSERT_TRUE(splitter.Load(ResourceStream(173, L"IMG")));
    EXPECT_EQ(splitter.Width(), 8);
    EXPECT_EQ(splitter.Height(), 48);
    EXPECT_TRUE(splitter.HasBlock());
    splitter.Destroy();
    EXPECT_TRUE(splitter.IsNull());
    EXPECT_FALSE(splitter.HasBlock());

    const char garbage[] = "not a picture";
    CImg broken;
    // Here the stream exists but holds no picture. Load() reports failure and leaves the object
    // empty.
    EXPECT_FALSE(broken.Load(MemoryStream(garbage, sizeof(garbage))));
    EXPECT_TRUE(broken.IsNull());
}

// The bytes of a 37 x 23 picture in the format of the GDI+ encoder of that MIME type.
std::string EncodedPicture(const wchar_t* mime) {
    // GDI+ must be running before the first of its objects is constructed, so this stays ahead of
    // the bitmap.
    ui::EnsureGdiplus();
    Gdiplus::Bitmap bitmap(37, 23, PixelFormat24bppRGB);
    UINT count = 0;
    UINT size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // The size is in bytes and exceeds count * sizeof(ImageCodecInfo), because the strings that
    // the entries point to follow them in the same buffer. The buffer must therefore live as long
    // as the entries are used.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    tomelo::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put());
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mime) == 0 &&
            bitmap.Save(stream.Get(), &codecs[i].Clsid, nullptr) == Gdiplus::Ok) {
            STATSTG stat{};
            stream->Stat(&stat, STATFLAG_NONAME);
            std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
            LARGE_INTEGER start{};
            // Saving leaves the stream's position at its end, so without going back to the start
            // the read would return nothing.
            stream->Seek(start, STREAM_SEEK_SET, nullptr);
            ULONG read = 0;
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
            return bytes;
        }
    }
    // No matching encoder, or a failed save, gives an empty string.
    return {};
}

TEST(ImageBoundsTest, DeclaredSizesOfEachFormatAndHeadersThatNameNone) {
    for (const wchar_t* mime : {L"image/png", L"image/jpeg", L"image/gif", L"image/bmp"}) {
        const std::string bytes = EncodedPicture(mime);
        ASSERT_FALSE(bytes.empty()) << "no encoder";
        ui::DeclaredPicture picture;
        ASSERT_TRUE(ui::ReadDeclaredPicture(bytes.data(), bytes.size(), picture));
        EXPECT_EQ(picture.width, 37u);
        EXPECT_EQ(picture.height, 23u);
        EXPECT_EQ(picture.pixels, 37u * 23u);
        // Cut anywhere before its size, a header names none (and nothing past the cut is read:
        // the copy is exactly as long as the cut).
        for (size_t cut = 0; cut < 24 && cut < bytes.size(); ++cut) {
            const std::vector<char> head(bytes.begin(), bytes.begin() + cut);
            ui::DeclaredPicture none;
            const bool read = ui::ReadDeclaredPicture(head.data(), head.size(), none);
            // The formats keep their size at different places. A GIF names it by byte 10, so
            // longer cuts may be read, but then the values must be right. A PNG needs all 24
            // bytes, so none of these cuts is enough for it.
            EXPECT_TRUE(!read || (none.width == 37 && none.height == 23)) << cut;
        }
    }
    ui::DeclaredPicture picture;
    const std::string tiff = EncodedPicture(L"image/tiff");
    EXPECT_FALSE(ui::ReadDeclaredPicture(tiff.data(), tiff.size(), picture)) << "not bounded";
    const char garbage[] = "not a picture at all";
    EXPECT_FALSE(ui::ReadDeclaredPicture(garbage, sizeof(garbage), picture));
    const std::string bomb = testsupport::BombPng(12000, 12000);
    ASSERT_TRUE(ui::ReadDeclaredPicture(bomb.data(), bomb.size(), picture));
    // 12000 * 12000. The size comes from the header alone, without decoding the picture.
    EXPECT_EQ(picture.pixels, 144000000u);
    EXPECT_FALSE(ui::PictureFits(bomb.data(), bomb.size()));
    const std::string atTheBound = testsupport::BombPng(4096, 4096);
    // 4096 * 4096 = 16777216 pixels are still accepted, so the bound itself is included.
    EXPECT_TRUE(ui::PictureFits(atTheBound.data(), atTheBound.size()));
}

TEST(ImageBoundsTest, ACoverOrAccountPictureBeyondTheBoundIsNotDecoded) {
    const std::string bomb = testsupport::BombPng(12000, 12000);
    const auto* bytes = reinterpret_cast<const uint8_t*>(bomb.data());
    CImg account;
    EXPECT_FALSE(account.Load(MemoryStream(bomb.data(), bomb.size())));
    EXPECT_TRUE(account.IsNull());
    EXPECT_EQ(CoverOfBytes(bytes, bomb.size()), nullptr);
    // Within the bound both are decoded, the cover reduced to its box.
    const std::string png = EncodedPicture(L"image/png");
    // The same object that refused the large picture loads a small one, so a refusal leaves it
    // usable.
    EXPECT_TRUE(account.Load(MemoryStream(png.data(), png.size())));
    EXPECT_EQ(account.Width(), 37);
    // Larger than the cover box but within the bound, so this one is decoded and then reduced. The
    // result must match the box in both directions.
    const std::string large = testsupport::BombPng(840, 1120);
    const auto cover = CoverOfBytes(reinterpret_cast<const uint8_t*>(large.data()), large.size());
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->GetWidth(), static_cast<UINT>(kCoverBoxWidth));
    EXPECT_EQ(cover->GetHeight(), static_cast<UINT>(kCoverBoxHeight));
}

}  // namespace
