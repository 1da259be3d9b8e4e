/*
 * Drives the shelf list and its records through a server-style reply, a refill and concurrent use.
 * Fill turns a ShelfList into records in reply order, Find returns the first record of an id, and
 * Records supplies the view to walk. Callers keep a ShelfRecordPtr across refills: the old record
 * keeps its own title, while its download values are shared with the record that replaces it.
 * Three workers write and refill while the test's own thread reads, which checks that a reader
 * meets only complete values.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/thread.h"
#include "shell/shelf_record.h"
#include "tomelodll.h"

namespace {

// The entry stores the title pointer, so the text must outlive it; the string literals passed here
// do. Pages follow from the id, so id 7 gives 7 % 500 = 7 pages. The null category stands for a
// field the reply left out and must read back as an empty string.
ShelfEntry Entry(uint32_t id, uint8_t kind, const char* title) {
    ShelfEntry entry{};
    entry.bookid = id;
    entry.pages = static_cast<uint16_t>(id % 500);
    entry.kind = kind;
    entry.title = const_cast<char*>(title);
    entry.author = const_cast<char*>("\xE9\xB2\x81\xE8\xBF\x85");  // 鲁迅
    entry.category = nullptr;
    return entry;
}

}  // namespace

TEST(ShelfRecordListTest, FillsInReplyOrderAndFindsTheFirstOfAnId) {
    // Both entries with id 7 stay in the list, and their kinds 1 and 4 show which one Find picked.
    ShelfEntry entries[] = {Entry(7, 1, "\xE5\x91\x90\xE5\x96\x8A"),  // 呐喊
                            Entry(9, 2, "Second"), Entry(7, 4, "Duplicate")};
    ShelfList list{0, 3, entries};
    ShelfRecordList records;
    records.Fill(&list);
    ASSERT_EQ(records.Size(), 3u);

    const ShelfRecordPtr first = records.Find(7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Title(), L"呐喊");
    EXPECT_EQ(first->Author(), L"鲁迅");
    EXPECT_EQ(first->Category(), L"");
    EXPECT_EQ(first->Kind(), 1);
    EXPECT_EQ(first->Pages(), 7);
    // A total of -1 means the size is not known yet, which keeps it apart from a real size of 0.
    EXPECT_EQ(first->TotalBytes(), -1);
    EXPECT_EQ(first->ReceivedBytes(), 0);
    EXPECT_EQ(first->LastProgressTime(), 0u);
    EXPECT_TRUE(first->Bookmarks()->empty());

    std::vector<int32_t> order;
    for (const auto& record : records.Records()) {
        order.push_back(record->BookId());
    }
    EXPECT_EQ(order, (std::vector<int32_t>{7, 9, 7}));
    EXPECT_FALSE(records.Find(8));

    // An empty reply leaves nothing; a record still held stays usable.
    ShelfList empty{0, 0, nullptr};
    records.Fill(&empty);
    EXPECT_EQ(records.Size(), 0u);
    EXPECT_FALSE(records.Find(7));
    EXPECT_EQ(first->Title(), L"呐喊");
    records.Fill(static_cast<const ShelfList*>(nullptr));
    // A null list clears the records just as an empty reply does.
    EXPECT_EQ(records.Size(), 0u);
}

TEST(ShelfRecordTest, WorkersReplaceFieldsWhileTheWindowThreadReads) {
    ShelfEntry entries[] = {Entry(1, 1, "A"), Entry(2, 1, "B")};
    ShelfList list{0, 2, entries};
    ShelfRecordList records;
    records.Fill(&list);

    std::atomic<bool> stop{false};
    std::vector<tomelo::WorkerThread> workers(3);
    // A download reporting progress, a bookmark fetch replacing lists, a shelf refill.
    workers[0].Start([&] {
        for (int i = 0; !stop; ++i) {
            if (auto record = records.Find(1)) {
                record->SetReceivedBytes(i);
                // The state runs through 0 to 4, the same range the reading loop asserts.
                record->SetDownloadState(i % 5);
                // The prefix has 9 characters and i % 9 + 1 adds one digit from 1 to 9, so a whole
                // value has 10 characters. Any other non-empty length would be a torn read.
                record->SetLastRead(L"2024-01-0" + std::to_wstring(i % 9 + 1));
            }
        }
        return 0u;
    });
    workers[1].Start([&] {
        for (int i = 0; !stop; ++i) {
            if (auto record = records.Find(2)) {
                // The list length changes between 0 and 6, so a reader that shared a list being
                // replaced would soon walk past its end.
                record->SetBookmarks(MarkItems(static_cast<size_t>(i % 7), MarkItem{L"第一章", i}));
                record->SetNotes(MarkItems(1, MarkItem{L"note", i}));
            }
        }
        return 0u;
    });
    workers[2].Start([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            records.Fill(&list);
            ::Sleep(0);
        }
        return 0u;
    });

    // The window thread draws: every snapshot is whole.
    const DWORD start = ::GetTickCount();
    size_t checks = 0;
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to 0 during
    // the half second.
    while (::GetTickCount() - start < 500) {
        for (const auto& record : records.Records()) {
            // The snapshot is held in a local for the whole loop, so a replacement by the worker
            // does not affect the list being walked.
            const auto marks = record->Bookmarks();
            for (const MarkItem& mark : *marks) {
                ASSERT_EQ(mark.text, L"第一章");
            }
            const std::wstring lastRead = record->LastRead();
            ASSERT_TRUE(lastRead.empty() || lastRead.size() == 10) << lastRead.size();
            ASSERT_GE(record->DownloadState(), 0);
            ASSERT_LE(record->DownloadState(), 4);
            ++checks;
        }
    }
    // The first two workers loop until this flag is set, so it has to come before the waits.
    stop = true;
    for (auto& worker : workers) {
        ASSERT_TRUE(worker.Wait(10000));
    }
    // Guards against a pass in which the loop never reached a record.
    EXPECT_GT(checks, 0u);
}

TEST(ShelfRecordListTest, ARefillKeepsTheDownloadOfABookThatStays) {
    ShelfEntry first[] = {Entry(7, 1, "Seven"), Entry(9, 1, "Nine")};
    ShelfList firstList{0, 2, first};
    ShelfRecordList records;
    records.Fill(&firstList);
    const uint64_t generation = records.Generation();
    const ShelfRecordPtr running = records.Find(7);
    running->SetDownloadState(1);
    running->SetTotalBytes(5000);
    running->SetReceivedBytes(1200);
    running->SetLastProgressTime(77);

    ShelfEntry second[] = {Entry(3, 1, "Three"), Entry(7, 1, "Seven again"), Entry(7, 2, "Dup")};
    ShelfList secondList{0, 3, second};
    records.Fill(&secondList);
    EXPECT_GT(records.Generation(), generation);
    const ShelfRecordPtr now = records.Find(7);
    ASSERT_TRUE(now);
    // The refill builds a new record object, so the equal download values below come from carried
    // state and not from the same pointer.
    ASSERT_NE(now, running);
    EXPECT_EQ(now->Title(), L"Seven again");
    EXPECT_EQ(now->DownloadState(), 1);
    EXPECT_EQ(now->TotalBytes(), 5000);
    EXPECT_EQ(now->ReceivedBytes(), 1200);
    EXPECT_EQ(now->LastProgressTime(), 77u);
    // One download, seen through either record: the user's pause on the new record reaches the
    // worker holding the old one, and the worker's progress reaches the view of the new one.
    now->SetDownloadState(2);
    EXPECT_EQ(running->DownloadState(), 2);
    running->SetReceivedBytes(2400);
    EXPECT_EQ(now->ReceivedBytes(), 2400);
    // Books new to the shelf start afresh.
    EXPECT_EQ(records.Find(3)->DownloadState(), 4);
    EXPECT_EQ(records.Find(3)->TotalBytes(), -1);
    // A book that left the shelf and comes back later starts afresh as well.
    records.Find(3)->SetTotalBytes(10);
    // The first list has no book 3, so this refill drops its download state. The second brings the
    // id back with a total of -1 instead of 10.
    records.Fill(&firstList);
    records.Fill(&secondList);
    EXPECT_EQ(records.Find(3)->TotalBytes(), -1);
}
