// ShelfRecord: the local record of one book of the online shelf, and the list of them in the
// order of the shelf reply. Workers read and replace records while the window thread draws:
// the download fields are atomic, the texts, cover and mark lists are replaced under the
// record's lock and handed out as copies or shared snapshots, and the list hands out shared
// records that stay valid after a refill.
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

    // Download fields.
    int32_t DownloadState() const { return downloadState_.load(); }
    void SetDownloadState(int32_t state) { downloadState_.store(state); }
    int32_t TotalBytes() const { return totalBytes_.load(); }
    void SetTotalBytes(int32_t bytes) { totalBytes_.store(bytes); }
    int32_t ReceivedBytes() const { return receivedBytes_.load(); }
    void SetReceivedBytes(int32_t bytes) { receivedBytes_.store(bytes); }
    uint32_t LastProgressTime() const { return lastProgressTime_.load(); }
    void SetLastProgressTime(uint32_t ticks) { lastProgressTime_.store(ticks); }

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
    const int32_t pages_;
    const int32_t bookId_;
    const uint8_t kind_;
    std::atomic<int32_t> downloadState_{kNotDownloaded};
    std::atomic<int32_t> totalBytes_{-1};
    std::atomic<int32_t> receivedBytes_{0};
    std::atomic<uint32_t> lastProgressTime_{0};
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

class ShelfRecordList {
public:
    // Releases every record, then makes one per entry of the shelf reply in entry order (texts
    // converted from UTF-8). A null list leaves the list empty.
    void Fill(const ShelfList* list);
    void Fill(std::vector<ShelfRecordPtr> records);
    void Clear();

    // The first record with the book id, or null.
    ShelfRecordPtr Find(int32_t bookId) const;
    // The records in order, for visiting every book.
    std::vector<ShelfRecordPtr> Records() const;
    size_t Size() const;

private:
    mutable tomelo::CriticalSection lock_;
    std::vector<ShelfRecordPtr> records_;
};
