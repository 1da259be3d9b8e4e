/*
 * Takes waiting documents from the store and turns each into a book on its owner's shelf, or
 * records why that was not possible. Start clears what an earlier run left behind, queues its
 * documents again and only then launches the workers. A worker claims a document, has it converted
 * in a child process, checks and stores the result, and sleeps when nothing waits until Notify,
 * Stop or a timeout wakes it. The workers share the store, the settings and the tool paths found
 * at construction; the stop flag also reaches into a running conversion, which is what lets Stop
 * join them soon.
 */
#include "conversion_queue.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "admin.h"
#include "catalogue.h"
#include "log.h"
#include "sandbox.h"

namespace tomelo::service {
namespace {

namespace fs = std::filesystem;

void Log(const std::string& line) {
    LogLine(line);
}

}  // namespace

int64_t DocumentCategory(const std::string& category_query) {
    // "bookCategoryId=1&level1category=11&level2category=111": the last number.
    size_t equals = category_query.rfind('=');
    if (equals == std::string::npos) return 0;
    try {
        return std::stoll(category_query.substr(equals + 1));
    } catch (...) {
        // stoll throws for an empty or non-numeric value ("level2category=") and for a number
        // beyond its range; both give 0, like a query without an equals sign.
        return 0;
    }
}

ConversionQueue::ConversionQueue(Store& store, const Settings& settings)
    : store_(store), settings_(settings), tools_(FindConverterTools(settings.soffice)) {
    char path[4096];
    // readlink adds no terminating null, so the string is built from the returned length. The
    // fallback link works too: a forked child that executes it resolves it to the same executable.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    program_ = n > 0 ? std::string(path, size_t(n)) : std::string("/proc/self/exe");
}

void ConversionQueue::Start() {
    stopping_ = false;
    std::error_code ec;
    // Conversions of a service that was killed outright: their processes, then their folders.
    if (int ended = EndLeftoverConversions(store_.data_dir() / "jobs"))
        Log("conversion: ended " + std::to_string(ended) + " converter(s) left running");
    // Has to follow EndLeftoverConversions, which finds the old converters through the .group
    // files in this folder.
    fs::remove_all(store_.data_dir() / "jobs", ec);
    // Done before any worker runs; later it would also send back documents that the new workers
    // have just claimed.
    int requeued = store_.RequeueConvertingDocuments();
    if (requeued) Log("conversion: " + std::to_string(requeued) + " document(s) queued again");
    std::string missing;
    if (tools_.pdftotext.empty() || tools_.pdftoppm.empty() || tools_.pdfinfo.empty())
        missing += " poppler-utils (PDF)";
    if (tools_.pandoc.empty()) missing += " pandoc (DOCX, ODT, RTF)";
    if (tools_.soffice.empty()) missing += " LibreOffice (DOC, XLS, PPT and the rest)";
    if (!missing.empty()) Log("conversion: not installed:" + missing);
    if (SandboxAbi() < 1)
        Log("conversion: the kernel offers no Landlock; converters run without a file sandbox");
    for (int i = 0; i < settings_.converters; ++i)
        workers_.emplace_back(&ConversionQueue::Work, this);
}

void ConversionQueue::Notify() {
    std::lock_guard lock(mutex_);
    // The flag keeps a wake-up that arrives while no worker is waiting: the next one to reach the
    // wait sees it and goes straight back to the store.
    pending_ = true;
    wake_.notify_one();
}

void ConversionQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker between testing the condition and falling asleep
        // cannot miss the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
}

void ConversionQueue::Work() {
    while (!stopping_) {
        auto document = store_.ClaimWaitingDocument();
        if (document) {
            Convert(*document);
            continue;
        }
        std::unique_lock lock(mutex_);
        // The timeout makes an idle worker look at the table every 30 seconds even without a
        // Notify. pending_ is one flag and not a count, since a woken worker keeps claiming until
        // the store has nothing left.
        wake_.wait_for(lock, std::chrono::seconds(30), [this] { return pending_ || stopping_; });
        pending_ = false;
    }
}

void ConversionQueue::Convert(const Document& document) {
    const std::string label = "conversion: document " + std::to_string(document.id);
    auto fail = [&](DocumentState state, const std::string& reason) {
        store_.SetDocumentState(document.id, state, reason);
        Log(label +
            (state == DocumentState::Failed ? ": could not be converted: " : ": not converted: ") +
            reason);
    };
    fs::path upload = store_.uploads_dir() / document.temp_file;
    std::error_code ec;
    if (!fs::is_regular_file(upload, ec))
        return fail(DocumentState::Failed, "the uploaded file is missing on the service");
    DocumentFormat format = FormatOf(upload);
    if (format == DocumentFormat::Unknown)
        return fail(DocumentState::NotConverted, "no converter for this kind of document");
    if (format == DocumentFormat::Office && tools_.soffice.empty())
        return fail(DocumentState::NotConverted,
                    "LibreOffice is not installed on this service, which it needs for " +
                        upload.extension().string() + " documents");

    // Document 42 works in jobs/42, and its process group is noted beside it in jobs/42.group. A
    // folder left under that name is emptied first, so that no old output is taken for the new
    // book.
    fs::path job = store_.data_dir() / "jobs" / std::to_string(document.id);
    fs::remove_all(job, ec);
    fs::create_directories(job, ec);
    // The extension is kept because the child picks pandoc's input format by it; the rest of the
    // uploaded name is dropped.
    fs::path input = job / ("input" + upload.extension().string());
    if (ec || !fs::copy_file(upload, input, ec)) {
        fs::remove_all(job, ec);
        return fail(DocumentState::Failed, "the service could not prepare the conversion");
    }

    ConversionLimits limits{settings_.convert_seconds, settings_.convert_pages,
                            settings_.convert_bytes, settings_.convert_memory};
    // Blocks this worker until the child ends, runs out of time or is killed because stopping_
    // became true.
    ConversionResult result =
        ConvertInChild(program_, job, input, format, document.name, tools_, limits, stopping_);
    std::string bytes;
    // The book is read into memory here because the job folder is deleted before the bytes are
    // checked.
    if (result.outcome == ConversionOutcome::Converted) {
        std::ifstream in(job / "book.tomelo", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        bytes = content.str();
    }
    // The job folder goes before the outcome is recorded: a finished document leaves nothing.
    fs::remove_all(job, ec);
    if (result.outcome == ConversionOutcome::Cancelled) {
        // Cancelled only means that the service is stopping, so the document goes back in the
        // queue without a reason or a failure.
        store_.SetDocumentState(document.id, DocumentState::Waiting);
    } else if (result.outcome != ConversionOutcome::Converted) {
        fail(DocumentState::Failed, result.reason);
    } else {
        std::string error;
        // The child has handled a foreign document, so its output is checked again here before it
        // enters the library; the page count stored with the book comes from this check.
        auto pages = CheckBookBytes(bytes, &error);
        auto file = pages ? WriteLibraryFile(store_, bytes, &error) : std::nullopt;
        if (!file) {
            fail(DocumentState::Failed, "the converted book is not usable: " + error);
        } else {
            Book book;
            book.kind = 4;  // the account's own uploads
            book.pages = *pages;
            book.title = document.name;
            book.author = document.author;
            book.category_id = DocumentCategory(document.category_query);
            book.file = *file;
            book.is_public = document.shared;
            // The library file is written first, so a stored book does not name a file that is
            // still to come.
            auto id = store_.AddDocumentBook(document.id, document.account_id, book);
            if (id) {
                Log(label + ": on the shelf as book " + std::to_string(*id) + " (" +
                    std::to_string(*pages) + " pages)");
            } else {
                // Without a book record nothing would refer to the file any more.
                fs::remove(store_.library_dir() / *file, ec);
                fail(DocumentState::Failed, "the book could not be stored");
            }
        }
    }
}

}  // namespace tomelo::service
