/*
 * Connects the start-up to the modal splash and the sign-in wizard, and supplies one message text.
 */
#include "main/startup_hooks.h"

#include "ids.h"
#include "main/app.h"
#include "main/splash.h"
#include "main/wizard.h"

namespace startup {

void RunSplash(CvemoApp&) {
    ::RunSplash(nullptr);
}

bool RunSignIn(CvemoApp& app) {
    return RunSignInWizard(app.ProgramFolder(), app.Config(), app.Languages(), app.Session());
}

std::wstring ShelfFailedText() {
    wchar_t text[128] = {};
    const int length = ::LoadStringW(::GetModuleHandleW(nullptr), IDS_SHELF_LOAD_FAILED, text,
                                     static_cast<int>(std::size(text)));
    // LoadStringW returns 0 when the string is missing, which selects the built-in text.
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : L"加载信息文件失败";
}

}  // namespace startup
