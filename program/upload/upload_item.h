// The upload queue's data: one document with its book details and transfer state (UploadItem),
// the states, the process-wide run flag that start and stop set, and the document types the
// queue takes.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/handles.h"

enum class UploadState : int32_t {
    Done = 0,
    Uploading = 1,
    Waiting = 2,
    Failed = 3,
};

// The state icon of a queue row: its cell in the list strip (bitmap 168).
int UploadStateIcon(UploadState state);

// One document of the upload queue: the record a queue row carries (the queue owns it and frees
// it with its row). Window thread only; the worker reads a copy of the details.
struct UploadItem {
    UploadState state = UploadState::Waiting;
    int32_t total = 100;         // bytes of the current transfer as the transport reports them
    uint32_t startTime = 0;      // tick when the worker began this item
    uint32_t lastReport = 0;     // tick of the previous progress report
    int32_t done = 0;            // bytes passed so far, never above total
    tomelo::UniqueIcon icon;     // the file's small shell icon
    std::wstring path;           // the local file
    std::wstring name;           // book name, also the row's label
    std::wstring categoryQuery;  // "bookCategoryId=12&level1category=34"
    std::wstring categoryText;   // "Fiction-Novel"
    std::wstring tags;
    std::wstring introduction;
    std::wstring author;
    std::wstring authorIntroduction;
    std::wstring publisher;
    std::wstring time;   // when the details were confirmed: the key of a finished entry
    int32_t shared = 0;  // 1 when the share box was ticked
    // The name under which the service keeps the file once it took it (its reply to the first
    // step); empty before. While it is set, a try sends only the publication with this name:
    // the service answers a name it already published as published, and publishes nothing.
    std::wstring tempName;

    // Copies the book details and the path (not the transfer state or the icon).
    void CopyDetailsFrom(const UploadItem& other);
};

// The run flag: non-zero lets the worker and a running transfer go on. 1 at first and after a
// start, 0 after a stop. Written on the window thread, read by the worker and its transfer.
int UploadRunFlag();
void SetUploadRunFlag(int value);

// The 18 extensions a dropped file may have (compared lower-cased), and whether a path has one.
extern const std::array<const wchar_t*, 22> kUploadExtensions;
bool IsAcceptedUploadFile(const std::wstring& path);

// The file chooser's filter in the "description|patterns|…" form, with UI texts 223 and 224 from
// the text lookup: every accepted type but ".etc".
std::wstring UploadFileFilter(const std::function<std::wstring(int)>& text);
// Asks for one existing file with the filter; empty when the user cancelled.
std::wstring ChooseUploadFile(HWND owner, const std::wstring& filter);

// Trims white space at both ends.
std::wstring TrimmedText(const std::wstring& text);
