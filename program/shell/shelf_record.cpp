/*
 * Holds the shelf's books for workers and the window thread at once. A shelf reply becomes new
 * records, which take over the download fields of the records they replace and are then swapped in
 * under the list's lock. Getters give out copies or shared pointers, so callers work on them
 * without holding a lock.
 */
#include "shell/shelf_record.h"

#include <mutex>
#include <unordered_map>

#include "shell/text.h"
#include "tomelodll.h"

using Lock = std::lock_guard<tomelo::CriticalSection>;

// Both mark lists start empty rather than null, so a reader can use them before the first set; the
// cover stays null until SetCover.
ShelfRecord::ShelfRecord(int32_t bookId, uint8_t kind, int32_t pages, std::wstring title,
                         std::wstring author, std::wstring category)
    : pages_(pages),
      bookId_(bookId),
      kind_(kind),
      download_(std::make_shared<DownloadFields>()),
      title_(std::move(title)),
      author_(std::move(author)),
      category_(std::move(category)),
      bookmarks_(std::make_shared<const MarkItems>()),
      notes_(std::make_shared<const MarkItems>()) {}

std::wstring ShelfRecord::Created() const {
    Lock lock(lock_);
    return created_;
}

void ShelfRecord::SetCreated(std::wstring text) {
    Lock lock(lock_);
    created_ = std::move(text);
}

std::wstring ShelfRecord::LastRead() const {
    Lock lock(lock_);
    return lastRead_;
}

void ShelfRecord::SetLastRead(std::wstring text) {
    Lock lock(lock_);
    lastRead_ = std::move(text);
}

std::shared_ptr<Gdiplus::Bitmap> ShelfRecord::Cover() const {
    Lock lock(lock_);
    return cover_;
}

void ShelfRecord::SetCover(std::shared_ptr<Gdiplus::Bitmap> cover) {
    std::shared_ptr<Gdiplus::Bitmap> old;
    {
        Lock lock(lock_);
        old = std::exchange(cover_, std::move(cover));
    }
    // The old picture goes when its last holder lets go, outside the lock.
}

std::shared_ptr<const MarkItems> ShelfRecord::Bookmarks() const {
    Lock lock(lock_);
    return bookmarks_;
}

void ShelfRecord::SetBookmarks(MarkItems items) {
    // Built before locking, so readers do not wait for the allocation; one that already holds the
    // earlier list keeps it unchanged.
    auto replacement = std::make_shared<const MarkItems>(std::move(items));
    Lock lock(lock_);
    bookmarks_ = std::move(replacement);
}

std::shared_ptr<const MarkItems> ShelfRecord::Notes() const {
    Lock lock(lock_);
    return notes_;
}

void ShelfRecord::SetNotes(MarkItems items) {
    auto replacement = std::make_shared<const MarkItems>(std::move(items));
    Lock lock(lock_);
    notes_ = std::move(replacement);
}

void ShelfRecordList::Fill(const ShelfList* list) {
    std::vector<ShelfRecordPtr> records;
    if (list != nullptr && list->entries != nullptr) {
        records.reserve(list->count);
        for (uint32_t i = 0; i < list->count; ++i) {
            const ShelfEntry& entry = list->entries[i];
            // The cast below would turn 0x80000000 into a negative number, which is the range of
            // local books.
            if (!IsServiceBookId(entry.bookid)) {
                continue;
            }
            records.push_back(std::make_shared<ShelfRecord>(
                static_cast<int32_t>(entry.bookid), entry.kind, entry.pages,
                Utf8ToWide(entry.title), Utf8ToWide(entry.author), Utf8ToWide(entry.category)));
        }
    }
    Fill(std::move(records));
}

void ShelfRecordList::Fill(std::vector<ShelfRecordPtr> records) {
    // Declared outside the locked block so that the replaced records, and covers held only by
    // them, are destroyed after the lock is released.
    std::vector<ShelfRecordPtr> old;
    {
        Lock lock(lock_);
        // Under the lock nobody can reach the old records through the list between the sharing
        // and the swap, and the new ones are not published yet.
        if (!records_.empty()) {
            std::unordered_map<int32_t, std::shared_ptr<ShelfRecord::DownloadFields>> previous;
            previous.reserve(records_.size());
            for (const ShelfRecordPtr& record : records_) {
                // emplace ignores a repeated id, which matches Find returning the first record.
                previous.emplace(record->BookId(), record->download_);  // the first of an id
            }
            for (const ShelfRecordPtr& record : records) {
                const auto found = previous.find(record->BookId());
                if (found != previous.end()) {
                    // A worker still holding the old record writes its progress into the same
                    // fields. Only the list being replaced is consulted, so a Clear between two
                    // fills loses this link.
                    record->download_ = found->second;
                }
            }
        }
        old = std::exchange(records_, std::move(records));
        // Raised after the swap and under the lock, so a holder that sees the new number and calls
        // Find searches the new records.
        generation_.fetch_add(1);
    }
}

void ShelfRecordList::Clear() {
    Fill(std::vector<ShelfRecordPtr>());
}

// Unlike Fill, this carries no download fields over from the replaced records.
void ShelfRecordList::SetKept(std::vector<ShelfRecordPtr> records) {
    std::vector<ShelfRecordPtr> old;
    {
        Lock lock(lock_);
        old = std::exchange(kept_, std::move(records));
        generation_.fetch_add(1);
    }
}

std::vector<ShelfRecordPtr> ShelfRecordList::Kept() const {
    Lock lock(lock_);
    return kept_;
}

ShelfRecordPtr ShelfRecordList::Find(int32_t bookId) const {
    Lock lock(lock_);
    for (const auto* list : {&records_, &kept_}) {
        for (const ShelfRecordPtr& record : *list) {
            if (record->BookId() == bookId) {
                return record;
            }
        }
    }
    return nullptr;
}

// The result is a snapshot: a later fill changes neither its order nor its length, and its records
// stay alive while the caller holds it.
std::vector<ShelfRecordPtr> ShelfRecordList::Records() const {
    Lock lock(lock_);
    std::vector<ShelfRecordPtr> all;
    all.reserve(records_.size() + kept_.size());
    all.insert(all.end(), records_.begin(), records_.end());
    all.insert(all.end(), kept_.begin(), kept_.end());
    return all;
}

size_t ShelfRecordList::Size() const {
    Lock lock(lock_);
    return records_.size() + kept_.size();
}
