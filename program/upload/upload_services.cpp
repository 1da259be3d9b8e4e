/*
 * Looks up interface texts in the language packs and shows messages for the upload windows. Tell
 * and Confirm build a message with its buttons and pass it to Show, which uses the supplied
 * receiver or, when that is null, a temporary box. Without language packs, texts and button labels
 * are empty.
 */
#include "upload/upload_services.h"

#include "ids.h"
#include "store/language.h"
#include "ui/msgbox.h"

int UploadMessageBox::Show(HWND parent, const ServiceMessage& message) {
    return ShowMessage(parent, message.text, L"", message.icon, message.beep, message.buttons);
}

std::wstring UploadServices::Text(int number) const {
    return texts != nullptr ? texts->LangText(number) : std::wstring();
}

std::wstring UploadServices::MenuText(int menu, int item) const {
    return texts != nullptr ? texts->MenuText(menu, item) : std::wstring();
}

int UploadServices::Show(HWND parent, const ServiceMessage& message) const {
    if (messages != nullptr) {
        return messages->Show(parent, message);
    }
    UploadMessageBox box;
    return box.Show(parent, message);
}

int UploadServices::Tell(HWND parent, const std::wstring& text, UINT icon, UINT beep) const {
    ServiceMessage message;
    message.text = text;
    message.icon = icon;
    message.beep = beep;
    message.buttons = {Text(Number(TextId::OK))};
    return Show(parent, message);
}

bool UploadServices::Confirm(HWND parent, const std::wstring& text, UINT icon) const {
    ServiceMessage message;
    message.text = text;
    message.icon = icon;
    message.beep = kBeepInformation;
    message.buttons = {Text(Number(TextId::OK)), Text(Number(TextId::Cancel))};
    const int pressed = Show(parent, message);
    // Buttons count from 1 in the order listed, so OK gives 1; swapping the labels would invert
    // the answer.
    return pressed != 2 && pressed != 0;
}
