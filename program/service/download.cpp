#include "service/download.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <memory>

#include "net/inet.h"
#include "service/library_memory.h"
#include "service/marks.h"
#include "service/streams.h"
#include "shell/helpers.h"
#include "shell/shelf_record.h"
#include "store/shelf_document.h"
#include "tomelodll.h"

namespace {

struct DownloadExchange {
    const ServiceContext* context = nullptr;
    ShelfRecord* record = nullptr;
    ShelfDocument* document = nullptr;
    DownloadView* view = nullptr;
    DownloadPaths paths;
};

thread_local DownloadExchange* current = nullptr;

void StoreState(DownloadExchange& exchange, int32_t state) {
    exchange.record->SetDownloadState(state);
    if (exchange.document != nullptr) {
        exchange.document->SetDownloadEntry(exchange.record->BookId(), nullptr, &state, nullptr);
    }
}

int32_t DownloadProgress(const void*, int32_t done, int32_t total, int32_t piece, void* userData) {
    auto& exchange = *static_cast<DownloadExchange*>(userData);
    ShelfRecord& record = *exchange.record;
    DownloadView& view = *exchange.view;
    const DWORD tick = ::GetTickCount();
    const DWORD interval = tick - record.LastProgressTime();
    record.SetLastProgressTime(tick);

    if (record.TotalBytes() == -1) {
        // First report of this download: what the partial file held counts as received.
        const int32_t held = static_cast<int32_t>(FileLength(exchange.paths.partial));
        record.SetReceivedBytes(held);
        record.SetTotalBytes(held + total - 3);
        view.ShowTotal(record, FormatByteSize(static_cast<uint64_t>(held + total - 3)));
    }
    if (done == total) {
        record.SetDownloadState(kDownloaded);
        view.ShowRemaining(record, L"");
    } else if (interval != 0 && piece != 0) {
        const uint64_t speed = static_cast<uint64_t>(piece) * 1000 / interval;
        view.ShowSpeed(
            record, FormatByteSize(speed, {L"B/s", L"KB/s", L"MB/s", L"GB/s", L"TB/s"}));
        const int64_t remaining = static_cast<int64_t>(total - done) / piece * interval;
        view.ShowRemaining(record, FormatDuration(static_cast<int32_t>(
                                       remaining > INT32_MAX ? INT32_MAX : remaining)));
    }
    switch (record.DownloadState()) {
        case kDownloaded:
            record.SetReceivedBytes(record.TotalBytes());
            view.Redraw(record);
            return 1;
        case kDownloading:
            record.SetReceivedBytes(record.ReceivedBytes() + piece);
            view.Redraw(record);
            return 1;
        case kPaused:
            view.Redraw(record);
            return 0;
        default:
            return 0;
    }
}

int32_t DownloadTransport(const char* query, int32_t, StreamSource* reply) {
    DownloadExchange& exchange = *current;
    const ServiceContext& context = *exchange.context;
    ShelfRecord& record = *exchange.record;
    if (QueryValue(query, "location").find("2d") != std::string::npos) {
        return -1;  // a resume point that does not fit: nothing to ask for
    }
    BodyBuffer body;
    int status = 0;
    const int32_t received = PostQuery(context, "/client/book", query, 51200, &body, nullptr,
                                       &status, DownloadProgress, &exchange);
    if (received == 0 || status != 200) {
        StoreState(exchange, kFailed);
        exchange.view->ShowState(record, 225);
        exchange.view->Redraw(record);
        context.Tell(MessageOwner::MainWindow, context.Text(53) + record.Title() + context.Text(54),
                     kIconWarning, kBeepInformation);
        return -1;
    }
    const int code = ReplyStatus(body.data(), static_cast<size_t>(received));
    reply->status = code;
    if (received <= 3) {
        context.Tell(MessageOwner::MainWindow, context.Text(227), kIconWarning, kBeepError);
        return -1;
    }
    const uint8_t* bytes = body.data() + 3;
    const size_t length = static_cast<size_t>(received - 3);
    if (code != 305) {
        // Not book data: the partial file stays as it is, the library reports the code.
        OpenMemoryStream(bytes, length, code, *reply);
        return 0;
    }
    if (!AppendFileBytes(exchange.paths.partial, bytes, length)) {
        StoreState(exchange, kFailed);
        exchange.view->ShowState(record, 225);
        exchange.view->Redraw(record);
        context.Tell(MessageOwner::MainWindow, context.Text(53) + record.Title() + context.Text(54),
                     kIconWarning, kBeepInformation);
        return -1;
    }
    if (received != body.length()) {
        return -1;  // stopped or cut short: the next run resumes from the partial file
    }
    if (!::MoveFileExW(exchange.paths.partial.c_str(), exchange.paths.book.c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(exchange.paths.partial.c_str());
    }
    if (!OpenFileStream(exchange.paths.book, *reply)) {
        return -1;
    }
    reply->status = code;
    return 0;
}

std::shared_ptr<Gdiplus::Bitmap> PictureOfBytes(const uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) {
        return nullptr;
    }
    IStream* stream = ::SHCreateMemStream(bytes, static_cast<UINT>(length));
    if (stream == nullptr) {
        return nullptr;
    }
    std::shared_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream));
    stream->Release();
    if (picture && picture->GetLastStatus() != Gdiplus::Ok) {
        picture.reset();
    }
    return picture;
}

void DownloadSucceeded(void* result) {
    const auto* book = static_cast<const BookResult*>(result);
    DownloadExchange& exchange = *current;
    if (exchange.record->DownloadState() != kDownloaded || book->decoders == nullptr) {
        return;
    }
    uint8_t* cover = nullptr;
    int32_t length = 0;
    book->decoders->read_cover(book->stream, book->fields, &cover, &length);
    std::shared_ptr<Gdiplus::Bitmap> picture = PictureOfBytes(cover, length);
    if (cover != nullptr) {
        LibraryRelease(cover);
    }
    if (picture) {
        exchange.record->SetCover(std::move(picture));
    }
    exchange.view->Redraw(*exchange.record);
}

void DownloadRefused(void* result) {
    const auto* book = static_cast<const BookResult*>(result);
    const ServiceContext& context = *current->context;
    context.Tell(MessageOwner::MainWindow, context.Status(book->status), kIconWarning, kBeepError);
}

}  // namespace

DownloadPaths PathsOfBook(const ServiceContext& context, int32_t bookId) {
    const std::wstring folder = context.UserFolder() + std::to_wstring(bookId);
    return DownloadPaths{folder + L".~tomelo", folder + L".tomelo"};
}

int32_t RunDownload(const ServiceContext& context, ShelfRecord& record, ShelfDocument* document,
                    DownloadView& view) {
    DownloadExchange exchange;
    exchange.context = &context;
    exchange.record = &record;
    exchange.document = document;
    exchange.view = &view;
    exchange.paths = PathsOfBook(context, record.BookId());
    CreateFolderPath(context.UserFolder());

    const std::string userid = context.UserIdText();
    const std::string bookid = std::to_string(record.BookId());
    const std::string location = std::to_string(FileLength(exchange.paths.partial));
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
    return handled;
}

void ToggleDownload(const ServiceContext& context, ShelfRecord& record, ShelfDocument* document,
                    DownloadView& view) {
    auto store = [&](int32_t state, int textNumber) {
        record.SetDownloadState(state);
        if (document != nullptr) {
            document->SetDownloadEntry(record.BookId(), nullptr, &state, nullptr);
        }
        view.ShowState(record, textNumber);
    };
    switch (record.DownloadState()) {
        case kDownloaded:
            return;
        case kDownloading:
        case kNotDownloaded:
            // A running download sees the pause at its next progress report.
            store(kPaused, 215);
            view.Redraw(record);
            return;
        default:
            break;
    }
    store(kDownloading, 216);
    view.Redraw(record);
    RunDownload(context, record, document, view);

    // Finish.
    if (!view.HasShelfRow(record)) {
        return;
    }
    const DownloadPaths paths = PathsOfBook(context, record.BookId());
    switch (record.DownloadState()) {
        case kFailed:
            if (!FileExists(paths.partial)) {
                AppendFileBytes(paths.partial, nullptr, 0);
            }
            break;
        case kPaused:
            break;
        default:
            if (FileExists(paths.book)) {
                FetchBookmarks(context, record);
                if (record.BookId() != 0) {
                    FetchNotes(context, record, MessageOwner::MainWindow);
                }
                store(kDownloaded, 217);
            } else {
                store(kNotDownloaded, 218);
            }
            break;
    }
    view.ShowSpeed(record, L"");
    view.Redraw(record);
}
