#include "shelf/shelf_model.h"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/handles.h"
#include "base/thread.h"
#include "service/client.h"
#include "service/download.h"
#include "service/library_memory.h"
#include "service/streams.h"
#include "service/user_files.h"
#include "shell/text.h"
#include "tomelodll.h"

namespace shelf {

namespace {

// A category name folded for comparisons that ignore letter case.
std::wstring FoldedName(const std::wstring& name) {
    // The copy is lowered in place, so the caller's spelling stays as it was for display.
    std::wstring folded = name;
    if (!folded.empty()) {
        ::CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    }
    return folded;
}

}  // namespace

int FilterRowOfKind(uint8_t kind) {
    // Starts at 1, so kind 0 gives -1 and not row 0. Kind 4, for example, gives row 3.
    for (int row = 1; row < kFixedFilterRows; ++row) {
        if (kKindOfFilterRow[row] == kind) {
            return row;
        }
    }
    return -1;
}

FilterCounts CountFilterRows(const std::vector<ShelfRecordPtr>& records) {
    FilterCounts counts;
    std::unordered_map<std::wstring, size_t> rowOfName;
    for (const ShelfRecordPtr& record : records) {
        const std::wstring& category = record->Category();
        if (!category.empty()) {
            // The size is the index a new category would get. For a name already known, emplace
            // leaves the stored index alone, so "Art", "art", "Law" end as Art with 2 and Law with
            // 1.
            auto [found, added] = rowOfName.emplace(FoldedName(category), counts.categories.size());
            if (added) {
                counts.categories.push_back(CategoryRow{category, 0});
            }
            ++counts.categories[found->second].count;
        }
        // Kinds are compared whole, not bit by bit: a book of kind 3 counts in row 0 and in no
        // kind row.
        const int row = FilterRowOfKind(record->Kind());
        if (row > 0) {
            ++counts.rows[row];
        }
    }
    // Taken from the list, not summed from the kind rows, which would miss books of a kind without
    // a row.
    counts.rows[0] = static_cast<int>(records.size());
    return counts;
}

std::vector<ShelfRecordPtr> RecordsOfShelf(const ShelfList& list) {
    std::vector<ShelfRecordPtr> records;
    if (list.entries == nullptr) {
        return records;
    }
    records.reserve(list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
        const ShelfEntry& entry = list.entries[i];
        if (!IsServiceBookId(entry.bookid)) {
            continue;
        }
        records.push_back(std::make_shared<ShelfRecord>(
            static_cast<int32_t>(entry.bookid), entry.kind, entry.pages, Utf8ToWide(entry.title),
            Utf8ToWide(entry.author), Utf8ToWide(entry.category)));
    }
    return records;
}

std::shared_ptr<Gdiplus::Bitmap> ReadBookCover(const ServiceContext& context,
                                               const std::wstring& bookPath) {
    StreamSource stream{};
    if (!OpenFileStream(bookPath, stream)) {
        return nullptr;
    }
    // Declared once the stream is open, so that the early return below is covered too.
    StreamCloser closer(stream);
    // Kept in a named string because fields holds a pointer into it until read_cover has returned.
    const std::string userid = context.UserIdText();
    const BookFields fields{context.device.deviceid.c_str(), userid.c_str(),
                            context.device.version.c_str(), "", "0"};
    BookDecoders decoders{};
    bookdownloadstruct(&stream, &fields, &decoders);
    if (decoders.read_cover == nullptr) {
        return nullptr;
    }
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    decoders.read_cover(&stream, &fields, &bytes, &length);
    // A negative length counts as 0 bytes.
    std::shared_ptr<Gdiplus::Bitmap> cover =
        CoverOfBytes(bytes, length > 0 ? static_cast<size_t>(length) : 0);
    // The buffer goes back through LibraryRelease whether or not a cover came out of it.
    if (bytes != nullptr) {
        LibraryRelease(bytes);
    }
    return cover;
}

namespace {

// The covers of the books with a file, read and decoded by a few threads at once (decoding the
// pictures is most of the pass), in the shelf's order; the pass takes each as it is ready.
class CoverPrefetch {
public:
    CoverPrefetch(const ServiceContext& context, const std::wstring& folder,
                  std::vector<int32_t> ids, const tomelo::StopToken& stop)
        : context_(context),
          folder_(folder),
          ids_(std::move(ids)),
          stop_(stop),
          covers_(ids_.size()),
          ready_(ids_.size(), false) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const size_t threads = std::min<size_t>({kMaxThreads, cores, ids_.size()});
        for (size_t t = 0; t < threads; ++t) {
            auto worker = std::make_unique<tomelo::WorkerThread>();
            if (worker->Start([this](const tomelo::StopToken& own) { return Run(own); })) {
                workers_.push_back(std::move(worker));
            }
        }
    }
    // Stops the threads at their next cover and waits for them.
    ~CoverPrefetch() {
        for (auto& worker : workers_) {
            worker->RequestStop();
        }
        for (auto& worker : workers_) {
            worker->Wait();
        }
    }
    CoverPrefetch(const CoverPrefetch&) = delete;
    CoverPrefetch& operator=(const CoverPrefetch&) = delete;

    // The cover of the index-th id once it is read (null without a readable one); null at once
    // when the pass is stopped or no thread could start.
    std::shared_ptr<Gdiplus::Bitmap> Take(size_t index) {
        std::unique_lock<std::mutex> lock(lock_);
        if (workers_.empty()) {
            lock.unlock();
            return ReadBookCover(context_, folder_ + std::to_wstring(ids_[index]) + L".tomelo");
        }
        readyChanged_.wait(lock, [&] { return ready_[index] || stopped_; });
        return std::move(covers_[index]);
    }

private:
    static constexpr size_t kMaxThreads = 4;

    unsigned Run(const tomelo::StopToken& own) {
        for (;;) {
            const size_t index = next_.fetch_add(1);
            if (index >= ids_.size()) {
                return 0;
            }
            if (stop_.StopRequested() || own.StopRequested()) {
                std::lock_guard<std::mutex> guard(lock_);
                stopped_ = true;
                readyChanged_.notify_all();
                return 0;
            }
            std::shared_ptr<Gdiplus::Bitmap> cover =
                ReadBookCover(context_, folder_ + std::to_wstring(ids_[index]) + L".tomelo");
            std::lock_guard<std::mutex> guard(lock_);
            covers_[index] = std::move(cover);
            ready_[index] = true;
            readyChanged_.notify_all();
        }
    }

    const ServiceContext& context_;
    const std::wstring folder_;
    const std::vector<int32_t> ids_;
    const tomelo::StopToken& stop_;
    std::atomic<size_t> next_{0};
    std::mutex lock_;
    std::condition_variable readyChanged_;
    std::vector<std::shared_ptr<Gdiplus::Bitmap>> covers_;
    std::vector<bool> ready_;
    bool stopped_ = false;
    std::vector<std::unique_ptr<tomelo::WorkerThread>> workers_;
};

}  // namespace

void LoadCovers(const ServiceContext& context, const ShelfRecordList& records, bool offerResume,
                const CoverPassSteps& steps, const tomelo::StopToken& stop) {
    const std::vector<ShelfRecordPtr> all = records.Records();
    if (steps.begin) {
        steps.begin(all.size());
    }
    const std::wstring folder = context.UserFolder();
    const std::unordered_set<int32_t> books = BookIdsWithFile(folder, L".tomelo");
    const std::unordered_set<int32_t> partials = BookIdsWithFile(folder, L".~tomelo");
    std::vector<int32_t> withFile;
    for (const ShelfRecordPtr& record : all) {
        if (books.count(record->BookId()) != 0) {
            withFile.push_back(record->BookId());
        }
    }
    CoverPrefetch covers(context, folder, std::move(withFile), stop);
    size_t taken = 0;
    for (const ShelfRecordPtr& record : all) {
        if (stop.StopRequested()) {
            return;
        }
        const int32_t id = record->BookId();
        if (books.count(id) != 0) {
            // Replaced, never merged: a book file without a readable cover leaves none.
            std::shared_ptr<Gdiplus::Bitmap> cover = covers.Take(taken++);
            if (stop.StopRequested()) {
                return;  // the cover may not have been read
            }
            record->SetCover(std::move(cover));
            if (steps.coverLoaded) {
                steps.coverLoaded(id);
            }
            if (partials.count(id) == 0 && record->DownloadState() != kDownloaded &&
                steps.bookDownloaded) {
                steps.bookDownloaded(id);
            }
        }
        if (offerResume && partials.count(id) != 0 && steps.offerResume) {
            steps.offerResume(id);
        }
        if (steps.bookDone) {
            steps.bookDone(*record);
        }
    }
}

std::wstring BookFilePath(const ServiceContext& context, int32_t bookId) {
    // Joined without a separator, so the user folder's text has to end with one.
    return context.UserFolder() + std::to_wstring(bookId) + L".tomelo";
}

std::wstring PartialFilePath(const ServiceContext& context, int32_t bookId) {
    return context.UserFolder() + std::to_wstring(bookId) + L".~tomelo";
}

}  // namespace shelf
