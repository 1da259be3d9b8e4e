// The two upload lists in a window of their own: drops on the queue, the rows a confirmed
// document makes, the delete and clear guards, the row menus, both lists written to the shelf
// document and read back, finished rows deleted with their entries, and how the queue draws.
#include <gtest/gtest.h>

#include <string>

#include "ids.h"
#include "shell/helpers.h"
#include "ui_support.h"
#include "upload_support.h"

namespace {

using testsupport::TempFolder;
using uploadtest::Details;
using uploadtest::UploadBed;
using uploadtest::UploadTestWindow;

// The details dialog stand-in: confirms every file with a name of its own, and records the paths.
struct ConfirmingEditor {
    std::vector<std::wstring> paths;
    bool confirm = true;
    // The returned function captures this object by address, so the editor must outlive its last
    // use by the queue. Each path is recorded even when confirm is false, and the number in the
    // name is the count after the push: the first file becomes "Book 1".
    CUplList::DetailsEditor Editor() {
        return [this](HWND, const std::wstring& path, UploadItem& item) {
            paths.push_back(path);
            item = Details(path, L"Book " + std::to_wstring(paths.size()));
            return confirm;
        };
    }
};

// SendMessageW returns only after the queue has handled the drop, so a test can check rows and
// messages on its next line. The handle from MakeDrop is not freed here: by the WM_DROPFILES
// convention the receiving window releases it with DragFinish.
void Drop(CUplList& queue, const std::vector<std::wstring>& paths) {
    ::SendMessageW(queue.Hwnd(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(uploadtest::MakeDrop(paths)), 0);
}

int Count(const std::vector<UINT>& commands, UINT command) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

TEST(UploadLists, DropOnTheQueueTakesTheFirstFileOfAnAcceptedType) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    ConfirmingEditor editor;
    queue.SetDetailsEditor(editor.Editor());
    const std::wstring report = uploadtest::MakeFile(folder, L"Report.PDF", 10);
    const std::wstring notes = uploadtest::MakeFile(folder, L"notes.tomelo", 10);
    const std::wstring etc = uploadtest::MakeFile(folder, L"report.etc", 10);

    Drop(queue, {report, notes});  // the second file of a drop is left
    Drop(queue, {notes, report});  // the first decides: refused
    Drop(queue, {etc});
    EXPECT_EQ(editor.paths, (std::vector<std::wstring>{report, etc}));
    ASSERT_EQ(queue.RowCount(), 2);
    EXPECT_EQ(queue.Cell(0, CUplList::kName), L"Book 1");
    EXPECT_EQ(queue.Item(1)->path, etc);
    ASSERT_EQ(bed.messages.shown.size(), 1u);
    const ServiceMessage& refused = bed.messages.shown[0].message;
    EXPECT_EQ(refused.text, bed.Text(TextId::UploadTypeRefused));
    EXPECT_EQ(refused.icon, static_cast<UINT>(IDI_MSG_WARNING));
    EXPECT_EQ(refused.beep, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(refused.buttons, std::vector<std::wstring>{bed.Text(TextId::OK)});
    EXPECT_EQ(bed.messages.shown[0].parent, queue.Hwnd());

    // Cancel in the details dialog queues nothing.
    editor.confirm = false;
    Drop(queue, {report});
    EXPECT_EQ(queue.RowCount(), 2);
}

TEST(UploadLists, ConfirmedDocumentRowShowsSizeTimeAndIcon) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    // 2048 bytes divided by 1024 gives the "2.0KB" expected in the size column.
    UploadItem details = Details(uploadtest::MakeFile(folder, L"two.docx", 2048), L"Two");
    details.time = L"2024-05-06 07:08:09";
    const int row = queue.AddConfirmed(details);
    ASSERT_EQ(row, 0);
    EXPECT_EQ(queue.Cell(row, CUplList::kName), L"Two");
    EXPECT_EQ(queue.Cell(row, CUplList::kSize), L"2.0KB");
    EXPECT_EQ(queue.Cell(row, CUplList::kTime), L"2024-05-06 07:08:09");
    const UploadItem& item = *queue.Item(row);
    EXPECT_EQ(item.state, UploadState::Waiting);
    // A new row starts with a total of 100, which is not the file's 2048 bytes, and with nothing
    // done.
    EXPECT_EQ(item.total, 100);
    EXPECT_EQ(item.done, 0);
    EXPECT_TRUE(static_cast<bool>(item.icon));
    // The main window ends any frame drag the drop or the dialog left open.
    EXPECT_EQ(Count(window.commands, ids::cmd::UploadRowAdded), 1);
    // A file that cannot be read shows 0.0B.
    queue.AddConfirmed(Details(folder / L"missing.pdf", L"Missing"));
    EXPECT_EQ(queue.Cell(1, CUplList::kSize), L"0.0B");
}

TEST(UploadLists, DeleteAndClearLeaveAnUploadingRowAlone) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    UploadPane& pane = window.pane;
    CUplList& queue = pane.Queue();
    for (int i = 0; i < 3; ++i) {
        // None of these files is created; a row is added all the same.
        queue.AddConfirmed(Details(folder / (L"f" + std::to_wstring(i) + L".pdf"), L"R"));
    }
    // The state is set by hand. No upload runs, so the guards are tested on the state alone.
    queue.Item(1)->state = UploadState::Uploading;
    // Reads the recorder afresh on each call, so it stays right after the shown messages are
    // cleared.
    auto texts = [&] { return bed.messages.Texts(); };

    queue.SelectRow(1);
    pane.HandleCommand(upload_cmd::DeleteRow);
    // The question comes first and the refusal only after it is accepted. With no answers queued
    // the recorder returns 1, which counts as agreement here.
    EXPECT_EQ(texts(), (std::vector<std::wstring>{bed.Text(TextId::ConfirmDeleteUpload),
                                                  bed.Text(TextId::DeleteWhileUploading)}));
    EXPECT_EQ(bed.messages.shown[0].message.icon, static_cast<UINT>(IDI_MSG_QUESTION));
    EXPECT_EQ(bed.messages.shown[1].message.beep, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(bed.messages.shown[1].parent, window.Hwnd());
    EXPECT_EQ(queue.RowCount(), 3);

    bed.messages.shown.clear();
    pane.HandleCommand(ids::cmd::ClearUploadQueue);  // asks nothing
    pane.HandleCommand(upload_cmd::ClearAsked);
    // The direct clear adds only its refusal; the asked clear adds its question and then the same
    // refusal, which makes three messages from two commands.
    EXPECT_EQ(texts(), (std::vector<std::wstring>{bed.Text(TextId::ClearWhileUploading),
                                                  bed.Text(TextId::ConfirmClearQueue),
                                                  bed.Text(TextId::ClearWhileUploading)}));
    EXPECT_EQ(bed.messages.shown[0].message.icon, static_cast<UINT>(IDI_MSG_INFORMATION));
    EXPECT_EQ(queue.RowCount(), 3);

    // A waiting row goes unless the question is cancelled.
    bed.messages.shown.clear();
    queue.SelectRow(0);
    // The single answer 2 is used up by the first delete, which cancels it. The second delete
    // falls back to the default answer 1 and removes the row, which is still selected.
    bed.messages.answers = {2};
    pane.HandleCommand(upload_cmd::DeleteRow);
    EXPECT_EQ(queue.RowCount(), 3);
    pane.HandleCommand(upload_cmd::DeleteRow);
    EXPECT_EQ(queue.RowCount(), 2);
    // With the old row 0 gone, the uploading row has moved up from index 1 to 0.
    EXPECT_EQ(queue.Item(0)->state, UploadState::Uploading);

    // Without an uploading row the queue clears; an empty queue asks nothing.
    queue.Item(0)->state = UploadState::Failed;
    bed.messages.shown.clear();
    pane.HandleCommand(ids::cmd::ClearUploadQueue);
    EXPECT_EQ(queue.RowCount(), 0);
    pane.HandleCommand(upload_cmd::ClearAsked);
    // Covers both commands: the direct clear of two idle rows and the asked clear of the now empty
    // queue must each stay silent.
    EXPECT_TRUE(bed.messages.shown.empty());
}

TEST(UploadLists, QueueMenuOffersTheCommandsOfTheRowState) {
    using Items = std::vector<std::pair<int, UINT>>;
    // A finished row has no commands, so its list is empty.
    EXPECT_TRUE(CUplList::MenuItems(UploadState::Done).empty());
    EXPECT_EQ(CUplList::MenuItems(UploadState::Uploading),
              (Items{{1, 32939}, {2, 32940}, {3, 32941}}));
    // In each pair the command is 32938 plus the first number, so entry 3 is 32941. An idle row
    // lacks entry 2, and an uploading row lacks entries 0, 4 and 5. The commands are spelled as
    // numbers here, so renumbering one breaks this test.
    const Items waiting{{0, 32938}, {1, 32939}, {3, 32941}, {4, 32942}, {5, 32943}};
    EXPECT_EQ(CUplList::MenuItems(UploadState::Waiting), waiting);
    EXPECT_EQ(CUplList::MenuItems(UploadState::Failed), waiting);
}

TEST(UploadLists, BothListsComeBackFromTheShelfDocument) {
    UploadBed bed;
    TempFolder folder;
    const std::wstring longIntroduction(3000, L'x');
    {
        // This window lives only to the end of the block. The second window below starts with
        // empty lists, so whatever it shows must have come from the document.
        UploadTestWindow window(bed.services);
        CUplList& queue = window.pane.Queue();
        // The name mixes a non-Latin character with an ampersand, both of which must survive being
        // written and read. The size, 1536 / 1024, shows as 1.5KB.
        UploadItem first = Details(uploadtest::MakeFile(folder, L"a.pdf", 1536), L"甲 & A");
        first.tags = L"t1 t2";
        first.introduction = L"line\r\nline";
        first.author = L"Au";
        first.authorIntroduction = L"about";
        first.publisher = L"Press";
        first.time = L"2024-01-01 00:00:01";
        queue.AddConfirmed(first);
        UploadItem second = Details(folder / L"b.doc", L"B");
        second.shared = 0;
        second.time = L"2024-01-01 00:00:02";
        queue.AddConfirmed(second);
        queue.Item(1)->state = UploadState::Failed;

        UploadItem done = Details(folder / L"c.pdf", L"C");
        done.introduction = longIntroduction;
        done.time = L"2024-01-01 00:00:03";
        // The size text is passed in by the caller, so the file behind a finished row need not
        // exist.
        window.pane.Finished().AppendFinished(done, L"1.0MB");
        UploadItem privateDone = Details(folder / L"d.pdf", L"D");
        privateDone.shared = 0;
        privateDone.time = L"2024-01-01 00:00:04";
        window.pane.Finished().AppendFinished(privateDone, L"2.0KB");
        EXPECT_EQ(window.pane.Finished().Cell(0, CUpMsgList::kShared), bed.Text(TextId::Yes));
        EXPECT_EQ(window.pane.Finished().Cell(1, CUpMsgList::kShared), bed.Text(TextId::No));
        ASSERT_TRUE(SUCCEEDED(
            bed.document.SaveShelf(window.pane.QueueRecords(), window.pane.FinishedRecords())));
    }
    // The next start.
    bed.document.CloseShelf();
    // The folder and account id are the ones UploadBed opened the shelf with, so this finds the
    // document just saved.
    ASSERT_TRUE(bed.document.OpenShelf(bed.service.ProgramFolder(), L"1001"));
    UploadTestWindow window(bed.services);
    window.pane.LoadFrom(bed.document);
    CUplList& queue = window.pane.Queue();
    ASSERT_EQ(queue.RowCount(), 2);
    const UploadItem& a = *queue.Item(0);
    EXPECT_EQ(a.name, L"甲 & A");
    EXPECT_EQ(a.state, UploadState::Waiting);
    // Details was called without a query above, so this literal must match the default of its
    // third argument.
    EXPECT_EQ(a.categoryQuery, L"bookCategoryId=1&level1category=11");
    EXPECT_EQ(a.categoryText, L"Literature-Fiction");
    EXPECT_EQ(a.tags, L"t1 t2");
    // Only the start of the text is compared, so the test does not fix how the line break comes
    // back.
    EXPECT_EQ(a.introduction.find(L"line"), 0u);
    EXPECT_EQ(a.author, L"Au");
    EXPECT_EQ(a.authorIntroduction, L"about");
    EXPECT_EQ(a.publisher, L"Press");
    EXPECT_EQ(a.shared, 1);
    EXPECT_TRUE(static_cast<bool>(a.icon));
    EXPECT_EQ(queue.Cell(0, CUplList::kSize), L"1.5KB");
    EXPECT_EQ(queue.Cell(0, CUplList::kTime), L"2024-01-01 00:00:01");
    EXPECT_EQ(queue.Item(1)->state, UploadState::Waiting);  // a failed row comes back waiting
    EXPECT_EQ(queue.Item(1)->shared, 0);

    CUpMsgList& finished = window.pane.Finished();
    ASSERT_EQ(finished.RowCount(), 2);
    // Loaded rows show a different pair of texts from rows appended in the session, which used Yes
    // and No. Saving has to understand both pairs, which the second save below checks for the
    // shared row.
    EXPECT_EQ(finished.Cell(0, CUpMsgList::kShared), bed.Text(TextId::Yes2));
    EXPECT_EQ(finished.Cell(1, CUpMsgList::kShared), bed.Text(TextId::No2));
    EXPECT_EQ(finished.Cell(0, CUpMsgList::kSize), L"1.0MB");
    EXPECT_EQ(finished.Cell(0, CUpMsgList::kTime), L"2024-01-01 00:00:03");
    EXPECT_EQ(finished.Entry(0)->intro, longIntroduction);  // longer than a cell reads back
    // And once more through a save: shared stays shared.
    ASSERT_TRUE(SUCCEEDED(
        bed.document.SaveShelf(window.pane.QueueRecords(), window.pane.FinishedRecords())));
    UploadRecord stored;
    // Entries are looked up by their time, which is why each item above was given a time of its
    // own.
    ASSERT_TRUE(bed.document.FindUpload(L"2024-01-01 00:00:03", &stored));
    EXPECT_TRUE(stored.share);
    EXPECT_EQ(stored.intro, longIntroduction);
}

TEST(UploadLists, DeletingFinishedRowsRemovesTheirEntries) {
    UploadBed bed;
    // The times differ by a second so that each lookup by time names exactly one entry.
    const std::wstring times[] = {L"2024-02-01 10:00:00", L"2024-02-01 10:00:01",
                                  L"2024-02-01 10:00:02"};
    std::vector<UploadRecord> finished;
    for (const std::wstring& time : times) {
        UploadRecord record;
        record.name = L"N " + time;
        record.time = time;
        finished.push_back(std::move(record));
    }
    ASSERT_TRUE(SUCCEEDED(bed.document.SaveShelf({}, finished)));
    UploadTestWindow window(bed.services);
    window.pane.LoadFrom(bed.document);
    CUpMsgList& list = window.pane.Finished();
    ASSERT_EQ(list.RowCount(), 3);

    list.SelectRow(1);
    window.pane.HandleCommand(upload_cmd::DeleteFinished);
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_TRUE(bed.document.FindUpload(times[0]));
    // The test does not save after the command, so deleting the row must itself remove the entry
    // from the open document. The middle row is chosen so that an index off by one in either
    // direction would show.
    EXPECT_FALSE(bed.document.FindUpload(times[1]));
    EXPECT_TRUE(bed.document.FindUpload(times[2]));
    EXPECT_TRUE(bed.messages.shown.empty());  // no question

    window.pane.HandleCommand(upload_cmd::ClearFinished);
    EXPECT_EQ(list.RowCount(), 0);
    // Clearing removes the two remaining entries from the document as well, not just the rows.
    EXPECT_FALSE(bed.document.FindUpload(times[0]));
    EXPECT_FALSE(bed.document.FindUpload(times[2]));
}

// The main window's pane is made at the first visit of its tab or the first upload command:
// until then it has no windows, and what it gives the document's saves is what the document
// held, as the lists give it once they exist (the stored fields, in their order).
TEST(UploadLists, APreparedPaneKeepsTheEntriesUntilItsListsAreFirstNeeded) {
    UploadBed bed;
    TempFolder folder;
    std::vector<UploadRecord> queued(2);
    std::vector<UploadRecord> finished(1);
    const std::wstring times[] = {L"2024-03-01 10:00:00", L"2024-03-01 10:00:01",
                                  L"2024-03-01 10:00:02"};
    for (int i = 0; i < 2; ++i) {
        UploadRecord& r = queued[static_cast<size_t>(i)];
        r.name = L"Queued " + std::to_wstring(i);
        r.path = uploadtest::MakeFile(folder, r.name + L".pdf", 10);
        r.cate = L"bookCategoryId=1&level1category=11";
        r.category = L"Novels";
        r.share = i == 0;
        r.keyword = L"k";
        r.intro = L"intro";
        r.author = L"Au";
        r.authorIntro = L"about";
        r.press = L"Press";
        r.time = times[i];
        r.tempName = i == 0 ? L"kept-by-the-service.pdf" : L"";
    }
    finished[0].name = L"Sent";
    finished[0].size = L"2.0KB";
    finished[0].share = true;
    finished[0].time = times[2];
    ASSERT_TRUE(SUCCEEDED(bed.document.SaveShelf(queued, finished)));
    auto fields = [](const std::vector<UploadRecord>& records) {
        std::vector<std::wstring> all;
        for (const UploadRecord& r : records) {
            all.insert(all.end(),
                       {r.name, r.cate, r.category, r.share ? L"1" : L"0", r.keyword, r.intro,
                        r.author, r.authorIntro, r.press, r.time, r.path, r.tempName});
        }
        return all;
    };
    UploadTestWindow window(bed.services);

    // First needed by its showing: made there, filled, at the place it was given before.
    UploadPane shown;
    shown.Prepare(window.Hwnd(), bed.services, bed.document);
    EXPECT_FALSE(shown.Created());
    EXPECT_EQ(shown.Queue().Hwnd(), nullptr);
    const std::vector<std::wstring> before = fields(shown.QueueRecords());
    const std::vector<std::wstring> finishedBefore = fields(shown.FinishedRecords());
    EXPECT_EQ(before.size(), 24u);
    ASSERT_TRUE(SUCCEEDED(bed.document.SaveShelf(shown.QueueRecords(), shown.FinishedRecords())));
    shown.Show(false);
    EXPECT_FALSE(shown.Created()) << "hiding needs no lists";
    const RECT queuePlace{10, 12, 410, 212};
    shown.Place(queuePlace, RECT{10, 220, 410, 300});
    shown.Show(true);
    ASSERT_TRUE(shown.Created());
    EXPECT_EQ(shown.Queue().RowCount(), 2);
    EXPECT_EQ(shown.Finished().RowCount(), 1);
    RECT placed{};
    ::GetWindowRect(shown.Queue().Hwnd(), &placed);
    ::MapWindowPoints(nullptr, window.Hwnd(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_TRUE(::EqualRect(&placed, &queuePlace));
    EXPECT_EQ(fields(shown.QueueRecords()), before);
    EXPECT_EQ(fields(shown.FinishedRecords()), finishedBefore);

    // First needed by a command: made hidden, and the command runs on its lists.
    UploadPane commanded;
    commanded.Prepare(window.Hwnd(), bed.services, bed.document);
    EXPECT_TRUE(commanded.HandleCommand(ids::cmd::ClearUploadQueue));
    ASSERT_TRUE(commanded.Created());
    EXPECT_FALSE(::IsWindowVisible(commanded.Queue().Hwnd()));
    EXPECT_EQ(commanded.Queue().RowCount(), 0);
    EXPECT_EQ(commanded.Finished().RowCount(), 1);
}

TEST(UploadLists, QueueDrawsRowBandsAndProgressBars) {
    UploadBed bed;
    TempFolder folder;
    UploadTestWindow window(bed.services);
    CUplList& queue = window.pane.Queue();
    for (int i = 0; i < 3; ++i) {
        queue.AddConfirmed(Details(folder / (L"p" + std::to_wstring(i) + L".pdf"), L"P"));
    }
    // Row 0 half done of 40 MB (beyond 32-bit products), row 1 without a total, row 2 new.
    queue.Item(0)->total = 40'000'000;
    queue.Item(0)->done = 20'000'000;
    // With a total of zero a fraction of done over total cannot be computed, so the drawing has to
    // treat this row apart.
    queue.Item(1)->total = 0;
    queue.Item(1)->done = 5;
    // Rows of 19 pixels below the header, as the list draws them.
    RECT header{};
    ::GetWindowRect(reinterpret_cast<HWND>(queue.Send(LVM_GETHEADER)), &header);
    RECT rows[3];
    for (int i = 0; i < 3; ++i) {
        // The header rectangle is in screen coordinates, so only its height is used. Row i starts
        // at that height plus i times the row height, 19 pixels each.
        rows[i].top = header.bottom - header.top + i * queue.RowHeight();
    }
    // The bar column is the third, so its left edge is the sum of the first two widths. This holds
    // while the list is not scrolled sideways.
    const int barLeft =
        static_cast<int>(queue.Send(LVM_GETCOLUMNWIDTH, 0) + queue.Send(LVM_GETCOLUMNWIDTH, 1));
    // One capture taken after all states are set; every check below reads from it.
    const uitest::Capture pixels(queue.Hwnd());
    // Bands: even rows 0x131313, odd rows 0x181818 (in the speed column, empty).
    const int speedX = barLeft + 150;
    EXPECT_EQ(pixels.At(speedX, rows[0].top + 10), RGB(19, 19, 19));
    EXPECT_EQ(pixels.At(speedX, rows[1].top + 10), RGB(24, 24, 24));
    // The bar's outer frame and its inner black frame.
    EXPECT_EQ(pixels.At(barLeft + 2, rows[0].top + 8), RGB(121, 121, 121));
    EXPECT_EQ(pixels.At(barLeft + 3, rows[0].top + 8), RGB(0, 0, 0));
    // Half done: the left part is the bar image's first column, the right part its last.
    const int inner = 100 - 7;
    // Both colours are sampled near the ends of row 0's bar instead of being written as constants,
    // so the test does not depend on the exact colours of the bar image.
    const COLORREF doneColour = pixels.At(barLeft + 4 + 2, rows[0].top + 8);
    const COLORREF todoColour = pixels.At(barLeft + 4 + inner - 2, rows[0].top + 8);
    EXPECT_NE(doneColour, todoColour);
    // The inner width is 93 and 93 / 2 is 46, so these two samples, at 44 and 48 from the inner
    // left edge, lie on either side of the half-way point.
    EXPECT_EQ(pixels.At(barLeft + 4 + inner / 2 - 2, rows[0].top + 8), doneColour);
    EXPECT_EQ(pixels.At(barLeft + 4 + inner / 2 + 2, rows[0].top + 8), todoColour);
    // A new row's bar is all still to do; without a total nothing is drawn inside.
    EXPECT_EQ(pixels.At(barLeft + 4 + inner - 2, rows[2].top + 8), todoColour);
    EXPECT_NE(pixels.At(barLeft + 6, rows[2].top + 8), doneColour);
    // The odd row's band colour shows inside the frame, so no part of the bar image was painted
    // there.
    EXPECT_EQ(pixels.At(barLeft + 6, rows[1].top + 8), RGB(24, 24, 24));
}

}  // namespace
