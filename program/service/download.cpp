#include "service/download.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <memory>

#include "base/handles.h"
#include "service/library_memory.h"
#include "service/marks.h"
#include "service/streams.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "store/shelf_document.h"
#include "tomelodll.h"
#include "ui/images.h"

namespace {

constexpr int32_t kReceiveSize = 51200;
constexpr int32_t kResumePastTheEnd = 207;  // the reply code for a location at or past the end

// The run in progress on this thread: the transport and the result callbacks of the library
// take no context argument of their own.
struct DownloadExchange {
    const ServiceContext* context = nullptr;
    const ShelfRecordList* records = nullptr;
    int32_t bookId = 0;
    ShelfDocument* document = nullptr;
    DownloadView* view = nullptr;
    tomelo::StopToken stop;
    DownloadPaths paths;
    int64_t heldAtStart = 0;  // the partial file's length when the run began (its location)
    bool pastTheEnd = false;  // the service refused that location as at or past the book's end
    BookReplySink* sink = nullptr;  // the partial file taken for the run, and the reply

    // The book's current record (null when the book has left the shelf), looked up again only
    // after the list was refilled.
    ShelfRecordPtr Record() {
        const uint64_t generation = records->Generation();
        if (!looked_ || generation != generation_) {
            generation_ = generation;
            record_ = records->Find(bookId);
            looked_ = true;
        }
        return record_;
    }

private:
    bool looked_ = false;
    uint64_t generation_ = 0;
    ShelfRecordPtr record_;
};

thread_local DownloadExchange* current = nullptr;

// The partial file (its data flushed) becomes the book file, the rename itself written through
// to the disk before it counts as done.
bool RenameToBook(const DownloadPaths& paths) {
    return ::MoveFileExW(paths.partial.c_str(), paths.book.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// A file, not a folder, at the path.
bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void StoreState(DownloadExchange& exchange, ShelfRecord& record, int32_t state) {
    record.SetDownloadState(state);
    if (exchange.document != nullptr) {
        exchange.document->SetDownloadEntry(exchange.bookId, nullptr, &state, nullptr);
    }
}

// The message of a download that failed, naming the book.
void TellFailure(const ServiceContext& context, const std::wstring& title) {
    context.Tell(MessageOwner::MainWindow,
                 context.Text(TextId::DownloadFailedPrefix) + title +
                     context.Text(TextId::DownloadFailedSuffix),
                 kIconWarning, kBeepInformation);
}

// No usable reply, or the book data could not be kept: state failed and the message naming the
// book.
void ReportFailure(DownloadExchange& exchange) {
    const ServiceContext& context = *exchange.context;
    ShelfRecordPtr record = exchange.Record();
    if (!record) {
        return;  // the book left the shelf meanwhile: nothing shows it any more
    }
    StoreState(exchange, *record, kFailed);
    exchange.view->ShowState(exchange.bookId, TextId::StateFailed);
    exchange.view->Redraw(exchange.bookId);
    TellFailure(context, record->Title());
}

// The book data is all that counts as the book's progress: not the status digits, and nothing
// of a reply that is not book data (a refusal's text is no part of the book).
int32_t DownloadProgress(const void*, int32_t done, int32_t total, int32_t piece, void* userData) {
    auto& exchange = *static_cast<DownloadExchange*>(userData);
    const ShelfRecordPtr record = exchange.Record();
    if (!record || exchange.stop.StopRequested()) {
        return 0;  // left the shelf, or the worker is asked to end: keep what arrived
    }
    const int32_t digitsInPiece = std::clamp(3 - (done - piece), 0, piece);
    const int32_t bookBytes = piece - digitsInPiece;
    if (exchange.sink == nullptr || exchange.sink->Status() != 305 || bookBytes == 0) {
        return record->DownloadState() == kPaused ? 0 : 1;
    }
    const bool first = record->TotalBytes() == -1;
    const int32_t result = ReportDownloadProgress(*record, *exchange.view, exchange.heldAtStart,
                                                  done, total, bookBytes);
    if (first && exchange.document != nullptr) {
        // Kept with the entry: after a restart the partial download shows its share of the book.
        exchange.document->SetDownloadTotal(exchange.bookId, record->TotalBytes());
    }
    return result;
}

// The run is over without the book (a refusal, no book data, a cut): the record and the views say
// so at once, not only after the message about it has been read.
void EndWithoutBook(DownloadExchange& exchange) {
    if (ShelfRecordPtr record = exchange.Record()) {
        StoreState(exchange, *record, kNotDownloaded);
        exchange.view->ShowState(exchange.bookId, TextId::StateNotDownloaded);
        exchange.view->Redraw(exchange.bookId);
    }
}

// Another download (another copy of the program) has the book's partial file: this one pauses,
// leaving the file to it, and says so.
void TellHeldElsewhere(DownloadExchange& exchange) {
    const ServiceContext& context = *exchange.context;
    ShelfRecordPtr record = exchange.Record();
    if (!record) {
        return;
    }
    StoreState(exchange, *record, kPaused);
    exchange.view->ShowState(exchange.bookId, TextId::StatePaused);
    exchange.view->Redraw(exchange.bookId);
    context.Tell(MessageOwner::MainWindow,
                 context.Text(TextId::DownloadHeldElsewherePrefix) + record->Title() +
                     context.Text(TextId::DownloadHeldElsewhereSuffix),
                 kIconWarning, kBeepInformation);
}

int32_t DownloadTransport(const char* query, int32_t, StreamSource* reply) {
    DownloadExchange& exchange = *current;
    const ServiceContext& context = *exchange.context;
    if (QueryValue(query, "location").find("2d") != std::string::npos) {
        return -1;  // a resume point that does not fit: nothing to ask for
    }
    BookReplySink& sink = *exchange.sink;
    INet net;
    net.SetBodySink(&sink);
    net.SetStopToken(exchange.stop);
    std::wstring head;
    std::wstring text;
    const std::string url = context.Endpoint("/client/book");
    const int32_t received = net.Request(true, url.c_str(), query, head, &exchange,
                                         DownloadProgress, kReceiveSize, text, nullptr);
    // The bytes that arrived are on the disk before anything names them a book.
    const bool kept = sink.Close();
    const int status = HttpStatus(head);
    const bool whole = received > 0 && received == sink.Announced();

    if (sink.HeldElsewhere()) {
        TellHeldElsewhere(exchange);
        return -1;
    }
    if (!whole && exchange.stop.StopRequested()) {
        // Ended from outside: as a pause, the partial file keeps what arrived.
        if (ShelfRecordPtr record = exchange.Record()) {
            StoreState(exchange, *record, kPaused);
        }
        return -1;
    }
    if (received == 0 || status != 200) {
        ReportFailure(exchange);
        return -1;
    }
    const int code = sink.Status();
    reply->status = code;
    if (code == kResumePastTheEnd && exchange.heldAtStart > 0) {
        // The partial file holds as much as the book or more (a whole book whose rename failed
        // before a restart, or a book the service has since replaced): the run starts again
        // from the beginning instead of saying so.
        exchange.pastTheEnd = true;
        return -1;
    }
    if (sink.WriteFailed() || !kept) {
        ReportFailure(exchange);
        return -1;
    }
    if (!whole) {
        // Paused, or cut short (the connection ended, or the service went silent for the
        // receive limit): the partial file keeps what arrived and the next run resumes from it.
        const ShelfRecordPtr record = exchange.Record();
        if (record && record->DownloadState() != kPaused) {
            EndWithoutBook(exchange);
            context.Tell(MessageOwner::MainWindow,
                         context.Text(net.BodyTimedOut() ? TextId::DownloadStalledPrefix
                                                         : TextId::DownloadCutPrefix) +
                             record->Title() + context.Text(TextId::DownloadInterruptedSuffix),
                         kIconWarning, kBeepInformation);
        }
        return -1;
    }
    if (received <= 3) {
        EndWithoutBook(exchange);
        context.Tell(MessageOwner::MainWindow, context.Text(TextId::NoBookData), kIconWarning,
                     kBeepError);
        return -1;
    }
    if (code != 305) {
        // Not book data: the partial file stays as it is, the library reports the code.
        const std::string& body = sink.KeptBody();
        OpenMemoryStream(reinterpret_cast<const uint8_t*>(body.data()), body.size(), code, *reply);
        return 0;
    }
    if (!RenameToBook(exchange.paths)) {
        // The whole book stays in the partial file; the next toggle renames it.
        ReportFailure(exchange);
        return -1;
    }
    // A whole book is downloaded, whatever came meanwhile: a pause that landed on the last
    // receive has nothing left to pause.
    if (ShelfRecordPtr record = exchange.Record()) {
        record->SetDownloadState(kDownloaded);
    }
    if (!OpenFileStream(exchange.paths.book, *reply)) {
        return -1;
    }
    reply->status = code;
    return 0;
}

void DownloadSucceeded(void* result) {
    const auto* book = static_cast<const BookResult*>(result);
    DownloadExchange& exchange = *current;
    const ShelfRecordPtr record = exchange.Record();
    if (!record || record->DownloadState() != kDownloaded || book->decoders == nullptr) {
        return;
    }
    uint8_t* cover = nullptr;
    int32_t length = 0;
    book->decoders->read_cover(book->stream, book->fields, &cover, &length);
    std::shared_ptr<Gdiplus::Bitmap> picture =
        CoverOfBytes(cover, length > 0 ? static_cast<size_t>(length) : 0);
    if (cover != nullptr) {
        LibraryRelease(cover);
    }
    if (picture) {
        record->SetCover(std::move(picture));
    }
    exchange.view->Redraw(exchange.bookId);
}

void DownloadRefused(void* result) {
    const auto* book = static_cast<const BookResult*>(result);
    const ServiceContext& context = *current->context;
    EndWithoutBook(*current);
    context.Tell(MessageOwner::MainWindow, context.Status(book->status), kIconWarning, kBeepError);
}

}  // namespace

// ---- Covers ----------------------------------------------------------------------------------

std::shared_ptr<Gdiplus::Bitmap> CoverOfBytes(const uint8_t* bytes, size_t length) {
    // What a cover may cost is bounded before it is decoded.
    if (bytes == nullptr || length == 0 || length > UINT_MAX || !ui::PictureFits(bytes, length)) {
        return nullptr;
    }
    // The stream holds its own copy; the bitmap may keep the stream for as long as it lives.
    IStream* stream = ::SHCreateMemStream(bytes, static_cast<UINT>(length));
    if (stream == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream));
    stream->Release();
    if (!picture || picture->GetLastStatus() != Gdiplus::Ok) {
        return nullptr;
    }
    const int width = static_cast<int>(picture->GetWidth());
    const int height = static_cast<int>(picture->GetHeight());
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    if (width <= kCoverBoxWidth && height <= kCoverBoxHeight) {
        return picture;
    }
    // Reduced once here by averaging: drawing it smaller with interpolation, or even reading it
    // converted to another pixel format, costs about as much again as decoding it.
    const double scale = std::min(static_cast<double>(kCoverBoxWidth) / width,
                                  static_cast<double>(kCoverBoxHeight) / height);
    const int reducedWidth = std::max(1, static_cast<int>(width * scale + 0.5));
    const int reducedHeight = std::max(1, static_cast<int>(height * scale + 0.5));
    return ui::ReducedCopy(*picture, reducedWidth, reducedHeight);
}

// ---- Progress --------------------------------------------------------------------------------

int32_t ReportDownloadProgress(ShelfRecord& record, DownloadView& view, int64_t held, int32_t done,
                               int32_t total, int32_t piece) {
    const int32_t bookId = record.BookId();
    const DWORD tick = ::GetTickCount();
    const DWORD interval = tick - record.LastProgressTime();
    record.SetLastProgressTime(tick);

    if (record.TotalBytes() == -1) {
        // First report of this run: what the partial file held counts as received.
        record.SetReceivedBytes(static_cast<int32_t>(held));
        record.SetTotalBytes(static_cast<int32_t>(held + total - 3));
        view.ShowTotal(bookId, FormatByteSize(static_cast<uint64_t>(held + total - 3)));
    }
    if (done == total) {
        record.SetDownloadState(kDownloaded);
        view.ShowRemaining(bookId, L"");
    } else if (interval != 0 && piece != 0) {
        const uint64_t speed = static_cast<uint64_t>(piece) * 1000 / interval;
        view.ShowSpeed(bookId, FormatByteSize(speed, {L"B/s", L"KB/s", L"MB/s", L"GB/s", L"TB/s"}));
        const int64_t remaining = static_cast<int64_t>(total - done) / piece * interval;
        view.ShowRemaining(
            bookId,
            FormatDuration(static_cast<int32_t>(remaining > INT32_MAX ? INT32_MAX : remaining)));
    }
    switch (record.DownloadState()) {
        case kDownloaded:
            record.SetReceivedBytes(record.TotalBytes());
            view.Redraw(bookId);
            return 1;
        case kDownloading:
            record.SetReceivedBytes(record.ReceivedBytes() + piece);
            view.Redraw(bookId);
            return 1;
        case kPaused:
            view.Redraw(bookId);
            return 0;
        default:
            return 0;
    }
}

// ---- BookReplySink ---------------------------------------------------------------------------

bool BookReplySink::Begin(int httpStatus, int32_t announced) {
    announced_ = announced;
    return httpStatus == 200;
}

bool BookReplySink::Write(const uint8_t* bytes, int32_t count) {
    size_t left = count > 0 ? static_cast<size_t>(count) : 0;
    while (digits_ < 3 && left > 0) {
        const int digit = *bytes - '0';
        status_ = status_ * 10 + digit;
        ++digits_;
        ++bytes;
        --left;
    }
    if (left == 0) {
        return true;
    }
    if (status_ != 305) {
        if (kept_.size() + left > kKeptLimit) {
            return false;  // no refusal text is that long
        }
        kept_.append(reinterpret_cast<const char*>(bytes), left);
        return true;
    }
    return Append(bytes, left);
}

namespace {

bool HeldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

BookReplySink::Take BookReplySink::TakePartial() {
    Close();
    file_ = ::CreateFileW(partialPath_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    takenLength_ = 0;
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return Take::Missing;
        }
        if (HeldByAnother(error)) {
            heldElsewhere_ = true;
            return Take::HeldElsewhere;
        }
        return Take::Failed;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) {
        Close();
        return Take::Failed;
    }
    takenLength_ = size.QuadPart;
    return Take::Taken;
}

bool BookReplySink::Append(const uint8_t* bytes, size_t count) {
    if (writeFailed_) {
        return false;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        // There was no partial file when the download began: this one is new, or it is another
        // download's.
        file_ = ::CreateFileW(partialPath_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            heldElsewhere_ = error == ERROR_FILE_EXISTS || HeldByAnother(error);
            writeFailed_ = true;
            return false;
        }
    }
    while (count > 0) {
        DWORD written = 0;
        if (!::WriteFile(file_, bytes, static_cast<DWORD>(count), &written, nullptr) ||
            written == 0) {
            writeFailed_ = true;
            return false;
        }
        bytes += written;
        count -= written;
        wrote_ = true;
    }
    return true;
}

bool BookReplySink::Close() {
    if (file_ == INVALID_HANDLE_VALUE) {
        return !writeFailed_;
    }
    // What this exchange appended goes to the disk before the file is renamed or resumed from:
    // a power cut must not leave a book (or a resume point) longer than its data.
    if (wrote_ && !::FlushFileBuffers(file_)) {
        writeFailed_ = true;
    }
    if (!::CloseHandle(file_)) {
        writeFailed_ = true;
    }
    file_ = INVALID_HANDLE_VALUE;
    return !writeFailed_;
}

// ---- Downloads -------------------------------------------------------------------------------

DownloadPaths PathsOfBook(const ServiceContext& context, int32_t bookId) {
    const std::wstring folder = context.UserFolder() + std::to_wstring(bookId);
    return DownloadPaths{folder + L".~tomelo", folder + L".tomelo"};
}

int32_t RunDownload(const ServiceContext& context, const ShelfRecordList& records, int32_t bookId,
                    ShelfDocument* document, DownloadView& view, const tomelo::StopToken& stop) {
    DownloadExchange exchange;
    exchange.context = &context;
    exchange.records = &records;
    exchange.bookId = bookId;
    exchange.document = document;
    exchange.view = &view;
    exchange.stop = stop;
    exchange.paths = PathsOfBook(context, bookId);
    const ShelfRecordPtr record = exchange.Record();
    if (!record) {
        return -1;
    }
    CreateFolderPath(context.UserFolder());
    // The partial file is this run's before its length is the resume point.
    BookReplySink sink(exchange.paths.partial);
    switch (sink.TakePartial()) {
        case BookReplySink::Take::HeldElsewhere:
            TellHeldElsewhere(exchange);
            return -1;
        case BookReplySink::Take::Failed:
            ReportFailure(exchange);
            return -1;
        default:
            break;
    }
    exchange.sink = &sink;
    exchange.heldAtStart = sink.TakenLength();

    // A run of its own: the first report measures the total again and the speed from now.
    record->SetTotalBytes(-1);
    record->SetLastProgressTime(::GetTickCount());

    const std::string userid = context.UserIdText();
    const std::string bookid = std::to_string(bookId);
    const std::string location = std::to_string(exchange.heldAtStart);
    const BookFields fields{context.device.deviceid.c_str(), userid.c_str(),
                            context.device.version.c_str(), bookid.c_str(), location.c_str()};
    static const ServiceTransport transport{nullptr,           nullptr, nullptr,
                                            DownloadTransport, nullptr, nullptr};
    static const ServiceResults results{DownloadSucceeded, DownloadRefused, DownloadRefused};
    const ServiceRequest request{&transport, &results, &fields};
    DownloadExchange* previous = current;
    current = &exchange;
    const int32_t handled = bookdownload(&request);
    current = previous;
    sink.Close();  // (already, when the exchange took place)
    if (exchange.pastTheEnd) {
        const ShelfRecordPtr now = exchange.Record();
        if (!now || now->DownloadState() == kPaused) {
            return -1;  // paused meanwhile: the next run asks again
        }
        if (::DeleteFileW(exchange.paths.partial.c_str()) || !FileExists(exchange.paths.partial)) {
            // A download from the first byte, as any other: downloading, its pause taken.
            StoreState(exchange, *now, kDownloading);
            view.ShowState(bookId, TextId::StateDownloading);
            return RunDownload(context, records, bookId, document, view, stop);
        }
        ReportFailure(exchange);
        return -1;
    }
    return handled;
}

void ToggleDownload(const ServiceContext& context, const ShelfRecordList& records, int32_t bookId,
                    ShelfDocument* document, DownloadView& view, const tomelo::StopToken& stop) {
    auto store = [&](ShelfRecord& record, int32_t state, TextId text) {
        record.SetDownloadState(state);
        if (document != nullptr) {
            document->SetDownloadEntry(bookId, nullptr, &state, nullptr);
        }
        view.ShowState(bookId, text);
    };
    ShelfRecordPtr record = records.Find(bookId);
    if (!record) {
        return;
    }
    switch (record->DownloadState()) {
        case kDownloaded:
            return;
        case kDownloading:
            // A running download sees the pause at its next progress report.
            store(*record, kPaused, TextId::StatePaused);
            view.Redraw(bookId);
            return;
        default:
            break;
    }
    const bool failedBefore = record->DownloadState() == kFailed;
    const DownloadPaths paths = PathsOfBook(context, bookId);
    const int64_t held = FileLength(paths.partial);
    if (IsFile(paths.book) && !FileExists(paths.partial)) {
        // The book file is there and nothing more is on its way: the book is downloaded (its
        // finish did not get to say so), not fetched again over its file.
        record->SetDownloadState(kDownloaded);
    } else {
        store(*record, kDownloading, TextId::StateDownloading);
        view.Redraw(bookId);
        if (failedBefore && held > 0 && record->TotalBytes() == held &&
            record->ReceivedBytes() == held) {
            // The last run received the whole book but could not rename it: there is nothing
            // left to ask for (the service would refuse the resume point), only the rename.
            if (RenameToBook(paths)) {
                record->SetDownloadState(kDownloaded);
            } else {
                store(*record, kFailed, TextId::StateFailed);
                TellFailure(context, record->Title());
            }
        } else {
            RunDownload(context, records, bookId, document, view, stop);
        }
    }

    // Finish, on the book's record as it is now.
    record = records.Find(bookId);
    if (!record || !view.HasShelfRow(bookId)) {
        return;
    }
    switch (record->DownloadState()) {
        case kFailed:
            if (!FileExists(paths.partial)) {
                AppendFileBytes(paths.partial, nullptr, 0);
            }
            break;
        case kPaused:
            break;
        default:
            if (FileExists(paths.book)) {
                FetchBookmarks(context, *record);
                if (bookId != 0) {
                    FetchNotes(context, *record, MessageOwner::MainWindow);
                }
                store(*record, kDownloaded, TextId::StateDownloaded);
            } else if (record->DownloadState() != kNotDownloaded) {
                // (A run that told why it ended without the book has said so already.)
                store(*record, kNotDownloaded, TextId::StateNotDownloaded);
            }
            break;
    }
    view.ShowSpeed(bookId, L"");
    view.Redraw(bookId);
}
