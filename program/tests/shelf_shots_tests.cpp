// Pictures of the shelf views with the demo shelf, for looking at them: written to the folder
// named by TOMELO_SHOT_DIR (the test is skipped without it).
#include <gtest/gtest.h>

#include "shelf_support.h"
#include "ui/toolkit.h"

namespace {

std::wstring ShotFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_SHOT_DIR", folder, MAX_PATH) == 0) return {};
    std::wstring path = folder;
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path;
}

}  // namespace

TEST(ShelfShots, GridAndTable) {
    const std::wstring folder = ShotFolder();
    if (folder.empty()) GTEST_SKIP() << "TOMELO_SHOT_DIR is not set";
    for (const wchar_t* pack : {L"English", L"Chinese"}) {
        shelftest::ShelfBed bed;
        LanguagePacks texts;
        texts.LoadPack(testsupport::ExecutableFolder() + L"lang\\" + pack + L".xml");
        bed.Context().texts = &texts;
        bed.services.texts = &texts;
        ui::SetToolkitTextSource([&texts](int n) { return texts.LangText(n); });
        const int downloaded = 0;
        const int paused = 2;
        bed.document.SetDownloadEntry(1, nullptr, &downloaded, nullptr);
        bed.document.SetDownloadEntry(2, nullptr, &downloaded, nullptr);
        bed.document.SetDownloadEntry(6, nullptr, &paused, nullptr);
        shelftest::ShelfTestWindow window(bed.services, 1000, 640);
        window.views.FillFromShelf(shelftest::DemoShelf());
        window.views.View().SelectRow(window.views.View().RowOfBook(2));
        testsupport::PumpMessages(200);
        ::RedrawWindow(window.Hwnd(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const std::wstring suffix = std::wstring(pack) == L"Chinese" ? L"-zh" : L"";
        EXPECT_TRUE(
            shelftest::SaveWindowShot(window.Hwnd(), folder + L"shelf-grid" + suffix + L".png"));
        window.views.SetTableMode();
        ::RedrawWindow(window.Hwnd(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(
            shelftest::SaveWindowShot(window.Hwnd(), folder + L"shelf-table" + suffix + L".png"));
    }
}
