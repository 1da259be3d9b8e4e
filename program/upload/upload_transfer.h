// The two requests of an upload and what they show: the file sent to "/swfupload.do" as one
// multipart request, the book published with a form to "/savebook.do", the form's text, and the
// figures of a progress report. No window is touched here: the queue's worker calls these on
// its thread and hands the results to the window thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/thread.h"
#include "net/inet.h"
#include "upload/upload_item.h"

// The service paths and the fixed wire values of the two requests.
constexpr const char* kUploadFilePath = "/swfupload.do";
constexpr const char* kPublishPath = "/savebook.do";
constexpr const char* kUploadBoundary = "-----------------------8c64f47716481f0";
constexpr int32_t kUploadChunk = 100000;
// The status that tells a publication succeeded (the service redirects to the account page).
constexpr int kPublishedStatus = 302;
// The status of a publication the service refused for its form or its unknown temporary name:
// nothing was published under that name.
constexpr int kPublicationRefused = 400;
// The largest reply body either request takes (the service answers a file name or a short
// text): a reply that announces more is not read, and the step fails.
constexpr int32_t kMaxUploadReply = 64 * 1024;

// A value of a form: its UTF-8 bytes percent-encoded, every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") written as "%XX".
std::string PercentEncode(const std::wstring& value);

// The publication form of a document whose file the service keeps as tempName:
// bookName, shareStatus (0 when shared, 1 when not), the category fields, tags, introduction,
// author, authorintroduction, publishId=-1, publisher and tempFile, each value percent-encoded.
// Of the category query only the category fields pass ("bookCategoryId" and "levelNcategory",
// in their order, each value encoded): a stored query cannot add fields of other names.
std::string PublicationForm(const UploadItem& item, const std::wstring& tempName);

// One progress report of a transfer: what the queue row shows after it.
struct UploadProgress {
    int32_t total = 0;
    int32_t done = 0;
    bool hasSpeed = false;   // false when no time has passed since the last report
    std::wstring speed;      // "12.0KB/s"
    std::wstring elapsed;    // since the item began
    std::wstring remaining;  // estimated, never below 0
};
// The report for passed of total bytes with a piece of the given size arriving now, the item
// having begun at start and last reported at lastReport (ticks in milliseconds).
UploadProgress ComputeProgress(int32_t passed, int32_t total, int32_t piece, uint32_t now,
                               uint32_t start, uint32_t lastReport);

// Step 1: sends the file under the part name "file" and the file name "a" + the extension of
// the file's own name (nothing of the local path). Returns the HTTP status (0 when no reply
// could be read, also after a stop and for a reply beyond kMaxUploadReply) and sets tempName
// to the reply body without surrounding white space. progress is called after every piece of
// the request and of the reply, as INet does; a 0 from it abandons the transfer.
int SendUploadFile(const std::string& baseAddress, const std::wstring& path,
                   INet::ProgressCallback progress, void* userData, const tomelo::StopToken& stop,
                   std::wstring& tempName);

// Step 2: posts the form with the account's cookie. Returns the HTTP status (0 without a reply,
// or for one beyond kMaxUploadReply).
// A cookie holding control characters is not sent (they would end the header line).
int SendPublication(const std::string& baseAddress, const std::string& cookie,
                    const std::string& form, const tomelo::StopToken& stop);
