// ShelfRecord: the local record of one book of the online shelf, and the list of them in the
// order of the shelf reply. Workers read and replace records while the window thread draws:
// the download fields are atomic, the texts, cover and mark lists are replaced under the
// record's lock and handed out as copies or shared snapshots, and the list hands out shared
// records that stay valid after a refill. A refill keeps a running download: the new record of a
// book shares the download fields of the book's old record, so a pause made on either is seen
// through both.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"

struct ShelfList;

// A bookmark (its name) or a note (its text) with its page.
struct MarkItem {
    std::wstring text;
    int32_t page = 0;
};
using MarkItems = std::vector<MarkItem>;

// Download states, as stored in the shelf document.
enum DownloadState : int32_t {
    kDownloaded = 0,
    kDownloading = 1,
    kPaused = 2,
    kFailed = 3,
    kNotDownloaded = 4,
};

class ShelfRecord {
public:
    ShelfRecord(int32_t bookId, uint8_t kind, int32_t pages, std::wstring title,
                std::wstring author, std::wstring category);
    ShelfRecord(const ShelfRecord&) = delete;
    ShelfRecord& operator=(const ShelfRecord&) = delete;

    // Fixed for the record's life.
    int32_t Pages() const { return pages_; }
    int32_t BookId() const { return bookId_; }
    uint8_t Kind() const { return kind_; }
    const std::wstring& Title() const { return title_; }
    const std::wstring& Author() const { return author_; }
    const std::wstring& Category() const { return category_; }

    // Download fields (shared with the book's records of earlier fills that it continues).
    int32_t DownloadState() const { return download_->state.load(); }
    void SetDownloadState(int32_t state) { download_->state.store(state); }
    int32_t TotalBytes() const { return download_->totalBytes.load(); }
    void SetTotalBytes(int32_t bytes) { download_->totalBytes.store(bytes); }
    int32_t ReceivedBytes() const { return download_->receivedBytes.load(); }
    void SetReceivedBytes(int32_t bytes) { download_->receivedBytes.store(bytes); }
    uint32_t LastProgressTime() const { return download_->lastProgressTime.load(); }
    void SetLastProgressTime(uint32_t ticks) { download_->lastProgressTime.store(ticks); }

    // Texts from the shelf document.
    std::wstring Created() const;
    void SetCreated(std::wstring text);
    std::wstring LastRead() const;
    void SetLastRead(std::wstring text);

    // The cover; a holder keeps the picture alive while it draws, even when it is replaced.
    std::shared_ptr<Gdiplus::Bitmap> Cover() const;
    void SetCover(std::shared_ptr<Gdiplus::Bitmap> cover);

    // Bookmarks and notes, replaced as a whole.
    std::shared_ptr<const MarkItems> Bookmarks() const;
    void SetBookmarks(MarkItems items);
    std::shared_ptr<const MarkItems> Notes() const;
    void SetNotes(MarkItems items);

private:
    friend class ShelfRecordList;

    struct DownloadFields {
        std::atomic<int32_t> state{kNotDownloaded};
        std::atomic<int32_t> totalBytes{-1};
        std::atomic<int32_t> receivedBytes{0};
        std::atomic<uint32_t> lastProgressTime{0};
    };

    const int32_t pages_;
    const int32_t bookId_;
    const uint8_t kind_;
    // Set before the record is published and not changed afterwards.
    std::shared_ptr<DownloadFields> download_;
    const std::wstring title_;
    const std::wstring author_;
    const std::wstring category_;

    mutable tomelo::CriticalSection lock_;
    std::wstring created_;
    std::wstring lastRead_;
    std::shared_ptr<Gdiplus::Bitmap> cover_;
    std::shared_ptr<const MarkItems> bookmarks_;
    std::shared_ptr<const MarkItems> notes_;
};

using ShelfRecordPtr = std::shared_ptr<ShelfRecord>;

// The books the user added from this computer (the local shelf) have negative ids, the
// service's books positive ones: a shelf entry whose id does not fit a positive int32_t is not
// taken, so a service book can never have the id of a local one. 0 is no book.
constexpr bool IsLocalBookId(int32_t bookId) { return bookId < 0; }
// The kind of a local book's record (the service's kinds are 1, 2, 4 and 8).
constexpr uint8_t kLocalBookKind = 16;
// Whether a shelf entry's id can be the id of a service book's record.
constexpr bool IsServiceBookId(uint32_t bookId) { return bookId <= 0x7FFFFFFFu; }

class ShelfRecordList {
public:
    // Releases every record, then makes one per entry of the shelf reply in entry order (texts
    // converted from UTF-8). A null list leaves the list empty. A new record whose book id had a
    // record before shares that record's download fields (the first of the id).
    void Fill(const ShelfList* list);
    // The same with records made by the caller, which must not have been in a list yet.
    void Fill(std::vector<ShelfRecordPtr> records);
    void Clear();

    // The records of the local shelf (local ids), which no Fill or Clear replaces: a
    // synchronisation refills the service's books and leaves these as they are.
    void SetKept(std::vector<ShelfRecordPtr> records);
    std::vector<ShelfRecordPtr> Kept() const;

    // The first record with the book id, or null.
    ShelfRecordPtr Find(int32_t bookId) const;
    // The records in order (the filled ones, then the kept ones), for visiting every book.
    std::vector<ShelfRecordPtr> Records() const;
    size_t Size() const;
    // Grows by one with every fill: a holder of a record looks it up again when this changed.
    uint64_t Generation() const { return generation_.load(); }

private:
    mutable tomelo::CriticalSection lock_;
    std::vector<ShelfRecordPtr> records_;
    std::vector<ShelfRecordPtr> kept_;
    std::atomic<uint64_t> generation_{0};
};
