// Book downloads: one `bookdownload` exchange per run, streamed into the partial file
// "<id>.~tomelo" as it arrives and renamed to "<id>.tomelo" when complete; a later run resumes
// from the partial file's length. A download names its book by id and looks the book's record up
// again at every progress report and at its finish, so that a synchronisation that refills the
// records meanwhile neither loses a pause nor gets the finish written to a dropped record.
// Pausing works through the record's state, which the transfer reads at every report.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/thread.h"
#include "ids.h"
#include "net/inet.h"
#include "service/client.h"

class ShelfRecord;
class ShelfRecordList;
class ShelfDocument;
namespace Gdiplus {
class Bitmap;
}

// The largest size the shelf draws a cover at (its grid's cover box).
constexpr int kCoverBoxWidth = 84;
constexpr int kCoverBoxHeight = 112;

// A book's cover as its record keeps it: decoded from the cover bytes through a memory stream
// and, when larger than the cover box, reduced to fit it keeping its proportions (a full-size
// cover decoded for each of a thousand downloaded books would hold hundreds of megabytes for
// pictures drawn at 84 x 112). Null when the bytes are no picture or one whose declared size is
// beyond the picture bounds (ui::PictureFits: not decoded at all). Any thread (GDI+ started).
std::shared_ptr<Gdiplus::Bitmap> CoverOfBytes(const uint8_t* bytes, size_t length);

// What a download shows, by book id; the main window implements it over its shelf view and
// download list. Every call comes from the download's worker thread: a window's implementation
// is handed to the window thread through DownloadViewOnWindow (service/view_handoff.h).
class DownloadView {
public:
    virtual ~DownloadView() = default;
    // Column 5 of the book's shelf view row: the text of a download state.
    virtual void ShowState(int32_t bookId, TextId state) = 0;
    // Download list columns: 3 total size, 5 speed, 6 remaining time (empty clears).
    virtual void ShowTotal(int32_t bookId, const std::wstring& text) = 0;
    virtual void ShowSpeed(int32_t bookId, const std::wstring& text) = 0;
    virtual void ShowRemaining(int32_t bookId, const std::wstring& text) = 0;
    // The book's rows in the shelf view and the download list (progress bars, state icon, the
    // cover once read); they read the progress from the book's record.
    virtual void Redraw(int32_t bookId) = 0;
    // False when the book has no row in the shelf view any more (the finish step then stops).
    virtual bool HasShelfRow(int32_t) { return true; }
};

struct DownloadPaths {
    std::wstring partial;  // "<user folder><id>.~tomelo"
    std::wstring book;     // "<user folder><id>.tomelo"
};
DownloadPaths PathsOfBook(const ServiceContext& context, int32_t bookId);

// The download toggle for a book (the worker of command 32902, handed the book's id): a
// downloaded book stays; a downloading one is paused; a paused, failed or not downloaded one (a
// download that was cut resumes with one toggle) is downloaded on this thread and then finished
// (bookmarks and notes fetched, state 0, or state 4 without a book file). A book file without a
// partial file is a downloaded book: it is finished without an exchange. A transfer cut short or
// stalled for the receive limit ends not downloaded, with a message; its partial file keeps what
// arrived. Nothing happens when the book has no record. document may be null. A stop request ends
// a running transfer as a pause does: state paused, the partial file keeping what arrived.
void ToggleDownload(const ServiceContext& context, const ShelfRecordList& records, int32_t bookId,
                    ShelfDocument* document, DownloadView& view,
                    const tomelo::StopToken& stop = tomelo::StopToken());

// One download run of the toggle (state 1 on entry): the `bookdownload` exchange and the cover.
// The export's result: 0 when a result callback ran; -1 also when the book has no record.
int32_t RunDownload(const ServiceContext& context, const ShelfRecordList& records, int32_t bookId,
                    ShelfDocument* document, DownloadView& view,
                    const tomelo::StopToken& stop = tomelo::StopToken());

// One progress report of a download run (after a receive that brought book data): the record's
// total (at the first report of the run, with held, the partial file's length when the run
// began), received bytes and state, the view's size, speed and remaining time, and the redraw.
// done and total count the reply body (status digits included), piece only the book bytes of the
// receive. 0 stops the transfer: the user paused it (or the state is neither downloading nor
// downloaded).
int32_t ReportDownloadProgress(ShelfRecord& record, DownloadView& view, int64_t held, int32_t done,
                               int32_t total, int32_t piece);

// The body of a book reply on its way to the partial file (only a reply of HTTP status 200 is
// taken): the three status digits first; after a 305 every further byte is appended to the partial
// file as it arrives; the body of any other code is not book data and is kept in memory (at most
// kKeptLimit bytes; a longer one stops the transfer) for the library to see.
//
// One download at a time appends to a partial file: the download takes the file (TakePartial)
// before its length becomes the resume point and holds it, writable by nobody else, until Close.
// Without a partial file to take, the first book byte makes a new one; a file that appeared
// meanwhile belongs to another download (another copy of the program on the account) and is left
// alone.
class BookReplySink : public BodySink {
public:
    static constexpr size_t kKeptLimit = 1 << 20;

    enum class Take {
        Taken,          // held; TakenLength is its length
        Missing,        // there is none yet
        HeldElsewhere,  // another download holds it
        Failed,         // it cannot be opened for writing
    };

    explicit BookReplySink(std::wstring partialPath) : partialPath_(std::move(partialPath)) {}
    BookReplySink(const BookReplySink&) = delete;
    BookReplySink& operator=(const BookReplySink&) = delete;
    ~BookReplySink() override { Close(); }

    // Opens the partial file for appending, for this download alone (others may read it).
    Take TakePartial();
    int64_t TakenLength() const { return takenLength_; }

    bool Begin(int httpStatus, int32_t announced) override;
    bool Write(const uint8_t* bytes, int32_t count) override;

    int32_t Announced() const { return announced_; }
    // The status digits as a number; -1 until three bytes arrived.
    int Status() const { return digits_ == 3 ? status_ : -1; }
    // The partial file could not be opened or written (the transfer was stopped then).
    bool WriteFailed() const { return writeFailed_; }
    // Another download had the partial file (the transfer was stopped then, nothing written).
    bool HeldElsewhere() const { return heldElsewhere_; }
    // A non-305 body after its digits.
    const std::string& KeptBody() const { return kept_; }
    // Flushes what this exchange appended and closes the partial file; the exchange's bytes are
    // all in it, on the disk, afterwards. False when a write, the flush or the close failed.
    bool Close();

private:
    bool Append(const uint8_t* bytes, size_t count);

    std::wstring partialPath_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    int32_t announced_ = 0;
    int digits_ = 0;
    int status_ = 0;
    bool writeFailed_ = false;
    bool wrote_ = false;  // bytes were appended since the file was opened
    bool heldElsewhere_ = false;
    int64_t takenLength_ = 0;
    std::string kept_;
};
