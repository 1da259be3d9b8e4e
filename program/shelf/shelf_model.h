// The shelf's model as the filter list keeps it: records made from a decoded shelf reply, the
// filter rows with their counts, and the covers read from the book files.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/thread.h"
#include "service/user_files.h"
#include "shell/shelf_record.h"

struct ShelfList;
struct ServiceContext;

namespace shelf {

// The fixed rows of the filter list: all books, then the kinds 1, 2, 4 and 8, then the books
// added from this computer (kLocalBookKind).
constexpr int kFixedFilterRows = 6;
constexpr uint8_t kKindOfFilterRow[kFixedFilterRows] = {0, 1, 2, 4, 8, kLocalBookKind};
constexpr int kLocalFilterRow = 5;
// The filter row that counts a kind; -1 for a kind no row counts (row 0 counts every book).
int FilterRowOfKind(uint8_t kind);

struct CategoryRow {
    std::wstring name;  // as the first book of the category spells it
    int count = 0;
};

// Counts of the filter rows.
struct FilterCounts {
    int rows[kFixedFilterRows] = {};      // row 0 all books, rows 1-5 by kind
    std::vector<CategoryRow> categories;  // in the order of their first book
};

// One row per category (the first spelling, letter case ignored), counted, and the fixed rows'
// counts.
FilterCounts CountFilterRows(const std::vector<ShelfRecordPtr>& records);

// One record per entry of the reply, in entry order, texts converted from UTF-8.
std::vector<ShelfRecordPtr> RecordsOfShelf(const ShelfList& list);

// The cover of a book file as the record keeps it (CoverOfBytes, service/download.h); null when
// the file is missing, has no cover or it does not decode.
std::shared_ptr<Gdiplus::Bitmap> ReadBookCover(const ServiceContext& context,
                                               const std::wstring& bookPath);

// What the cover pass shows while it runs; every member may be empty. Called on the thread
// that runs the pass.
struct CoverPassSteps {
    // Before the first book: the wait dialog's bar gets the range 0 to books, position 0.
    std::function<void(size_t books)> begin;
    // A book's cover was replaced: its item is repainted.
    std::function<void(int32_t bookId)> coverLoaded;
    // A book with a partial file offered to the download list's resume check (only when the
    // download list was empty when the pass began).
    std::function<void(int32_t bookId)> offerResume;
    // A book whose file is there, with no partial file beside it, that its record does not show
    // downloaded (a run that ended hard between the rename and its finish): it is downloaded.
    std::function<void(int32_t bookId)> bookDownloaded;
    // After every book: its title in the wait dialog, the bar one step on.
    std::function<void(const ShelfRecord& record)> bookDone;
};

// Load covers: for every record in order, the cover of its book file (when the file exists)
// replaces the record's cover. offerResume: the download list had no row at the start; only books
// with a partial file are offered. A whole book file not shown downloaded goes to bookDownloaded. A
// stop request ends the pass before the next book. The user folder is listed once: under Wine a
// look-up of a missing file scans its whole folder, so a look-up per book would grow with books
// times files. The covers are read and decoded ahead by up to four threads of the pass's own
// (decoding is most of its time); the records take them and the steps run on the calling thread,
// book after book in the shelf's order.

void LoadCovers(const ServiceContext& context, const ShelfRecordList& records, bool offerResume,
                const CoverPassSteps& steps, const tomelo::StopToken& stop = tomelo::StopToken());

// The ids of the files "<id><extension>" in a folder (service/user_files.h).
using ::BookIdsWithFile;

// "<user folder><id>.tomelo" and "<user folder><id>.~tomelo".
std::wstring BookFilePath(const ServiceContext& context, int32_t bookId);
std::wstring PartialFilePath(const ServiceContext& context, int32_t bookId);

}  // namespace shelf
