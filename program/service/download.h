// Book downloads: one `bookdownload` exchange per run, appended to the partial file
// "<id>.~tomelo" and renamed to "<id>.tomelo" when complete; a later run resumes from the
// partial file's length. Pausing works through the book record's state, which the transfer
// reads at every progress report.
#pragma once

#include <cstdint>
#include <string>

#include "service/client.h"

class ShelfRecord;
class ShelfDocument;

// What the download shows; the main window implements it over its shelf view and download
// list. Every call comes from the download's worker thread.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    // Column 5 of the book's shelf view row: the UI text of a download state.
    virtual void ShowState(const ShelfRecord& record, int textNumber) = 0;
    // Download list columns: 3 total size, 5 speed, 6 remaining time (empty clears).
    virtual void ShowTotal(const ShelfRecord& record, const std::wstring& text) = 0;
    virtual void ShowSpeed(const ShelfRecord& record, const std::wstring& text) = 0;
    virtual void ShowRemaining(const ShelfRecord& record, const std::wstring& text) = 0;
    // The shelf view and the download list (progress bars), and the cover once read.
    virtual void Redraw(const ShelfRecord& record) = 0;
    // False when the book has no row in the shelf view any more (the finish step then stops).
    virtual bool HasShelfRow(const ShelfRecord&) { return true; }
};

struct DownloadPaths {
    std::wstring partial;  // "<user folder><id>.~tomelo"
    std::wstring book;     // "<user folder><id>.tomelo"
};
DownloadPaths PathsOfBook(const ServiceContext& context, int32_t bookId);

// The download toggle for a book (the worker of command 32902): a downloaded book stays; a
// downloading or not downloaded one is paused; a paused or failed one is downloaded on this
// thread and then finished (bookmarks and notes fetched, state 0, or state 4 without a book
// file). document may be null.
void ToggleDownload(const ServiceContext& context, ShelfRecord& record, ShelfDocument* document,
                    DownloadView& view);

// One download run of the toggle (state 1 on entry): the `bookdownload` exchange and the
// cover. The export's result: 0 when a result callback ran.
int32_t RunDownload(const ServiceContext& context, ShelfRecord& record, ShelfDocument* document,
                    DownloadView& view);
