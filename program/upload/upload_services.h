// What the upload lists and dialogs need from the program, and where their messages go.
#pragma once

#include <windows.h>

#include <string>

#include "ids.h"
#include "service/messages.h"

// The commands of the lists' menus (menu 9 of the queue, menu 10 of the finished list).
namespace upload_cmd {
constexpr UINT StartSelected = ids::cmd::UploadFirst;       // 32938 "start upload"
constexpr UINT StartAll = ids::cmd::UploadFirst + 1;        // 32939 "start all"
constexpr UINT Pause = ids::cmd::UploadFirst + 2;           // 32940 "pause upload"
constexpr UINT StopAll = ids::cmd::UploadFirst + 3;         // 32941 "stop all"
constexpr UINT DeleteRow = ids::cmd::UploadFirst + 4;       // 32942 the selected queue row
constexpr UINT ClearAsked = ids::cmd::UploadFirst + 5;      // 32943 the queue, after asking
constexpr UINT DeleteFinished = ids::cmd::UploadFirst + 6;  // 32944 the selected finished row
constexpr UINT ClearFinished = ids::cmd::UploadFirst + 7;   // 32945 the finished list
static_assert(ClearFinished == ids::cmd::UploadLast);
}  // namespace upload_cmd

class LanguagePacks;
class ProgramConfig;
class ShelfDocument;
struct ServiceContext;

// Shows the upload's messages: the program's message box, or a test's recorder. Called on the
// window thread; the number of the button pressed, from 1 (0 when nothing could be shown).
class UploadMessages {
public:
    virtual ~UploadMessages() = default;
    virtual int Show(HWND parent, const ServiceMessage& message) = 0;
};

// The program's message box (ShowMessage with an empty caption).
class UploadMessageBox : public UploadMessages {
public:
    int Show(HWND parent, const ServiceMessage& message) override;
};

// The program's services; every pointer outlives the lists and dialogs that hold it.
struct UploadServices {
    const ServiceContext* context = nullptr;  // service address and session cookie
    ShelfDocument* document = nullptr;        // the upload entries of finished rows
    const LanguagePacks* texts = nullptr;
    const ProgramConfig* config = nullptr;  // the category catalogue
    UploadMessages* messages = nullptr;     // null: the program's message box

    // UI text number n of the active pack (empty without one).
    std::wstring Text(int number) const;
    std::wstring MenuText(int menu, int item) const;
    // Shows a message with one button, UI text 34.
    int Tell(HWND parent, const std::wstring& text, UINT icon, UINT beep) const;
    // Asks with the buttons UI texts 34 and 39; true unless the second was pressed (or the
    // question could not be shown).
    bool Confirm(HWND parent, const std::wstring& text, UINT icon) const;
    int Show(HWND parent, const ServiceMessage& message) const;
};
