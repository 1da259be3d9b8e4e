#include "shelf/shelf_model.h"

#include <shlwapi.h>

#include <climits>
#include <cwchar>
#include <unordered_map>

#include "base/handles.h"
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
    std::wstring folded = name;
    if (!folded.empty()) {
        ::CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    }
    return folded;
}

}  // namespace

int FilterRowOfKind(uint8_t kind) {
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
            auto [found, added] = rowOfName.emplace(FoldedName(category), counts.categories.size());
            if (added) {
                counts.categories.push_back(CategoryRow{category, 0});
            }
            ++counts.categories[found->second].count;
        }
        const int row = FilterRowOfKind(record->Kind());
        if (row > 0) {
            ++counts.rows[row];
        }
    }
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
    StreamCloser closer(stream);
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
    std::shared_ptr<Gdiplus::Bitmap> cover =
        CoverOfBytes(bytes, length > 0 ? static_cast<size_t>(length) : 0);
    if (bytes != nullptr) {
        LibraryRelease(bytes);
    }
    return cover;
}

void LoadCovers(const ServiceContext& context, const ShelfRecordList& records, bool offerResume,
                const CoverPassSteps& steps, const tomelo::StopToken& stop) {
    const std::vector<ShelfRecordPtr> all = records.Records();
    if (steps.begin) {
        steps.begin(all.size());
    }
    const std::wstring folder = context.UserFolder();
    const std::unordered_set<int32_t> books = BookIdsWithFile(folder, L".tomelo");
    const std::unordered_set<int32_t> partials = BookIdsWithFile(folder, L".~tomelo");
    for (const ShelfRecordPtr& record : all) {
        if (stop.StopRequested()) {
            return;
        }
        const int32_t id = record->BookId();
        if (books.count(id) != 0) {
            // Replaced, never merged: a book file without a readable cover leaves none.
            record->SetCover(ReadBookCover(context, folder + std::to_wstring(id) + L".tomelo"));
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
    return context.UserFolder() + std::to_wstring(bookId) + L".tomelo";
}

std::wstring PartialFilePath(const ServiceContext& context, int32_t bookId) {
    return context.UserFolder() + std::to_wstring(bookId) + L".~tomelo";
}

}  // namespace shelf
