// Pictures of the shelf views with the demo shelf, for looking at them: written to the folder
// named by TOMELO_SHOT_DIR, or to shots\shelf beside the test program.
#include <gtest/gtest.h>

#include "shelf_support.h"
#include "shell/helpers.h"
#include "ui/toolkit.h"

namespace {

// The result ends with a separator in both cases, because the test appends bare file names to it.
std::wstring ShotFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"TOMELO_SHOT_DIR", folder, MAX_PATH) == 0) {
        const std::wstring shots = testsupport::ExecutableFolder() + L"shots\\";
        CreateFolderPath(shots + L"shelf\\");
        return shots + L"shelf\\";
    }
    std::wstring path = folder;
    // An empty value also makes the call above return 0, so it takes the default folder and never
    // reaches back().
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path;
}

}  // namespace

TEST(ShelfShots, GridAndTable) {
    const std::wstring folder = ShotFolder();
    for (const wchar_t* pack : {L"English", L"Chinese"}) {
        shelftest::ShelfBed bed;
        LanguagePacks texts;
        texts.LoadPack(testsupport::ExecutableFolder() + L"lang\\" + pack + L".xml");
        // Both the service context and the views' services hold a pointer to the texts, so both
        // must be switched to the pack of this pass.
        bed.Context().texts = &texts;
        bed.services.texts = &texts;
        ui::SetToolkitTextSource([&texts](int n) { return texts.LangText(n); });
        CreateFolderPath(bed.UserFolder());
        testsupport::WriteBytes(bed.UserFolder() + L"6.~tomelo", "x");
        testsupport::WriteBytes(bed.UserFolder() + L"4.~tomelo", "x");
        const int downloaded = 0;
        const int paused = 2;
        bed.document.SetDownloadEntry(1, nullptr, &downloaded, nullptr);
        bed.document.SetDownloadEntry(2, nullptr, &downloaded, nullptr);
        bed.document.SetDownloadEntry(6, nullptr, &paused, nullptr);
        shelftest::ShelfTestWindow window(bed.services, 1000, 640);
        window.views.FillFromShelf(shelftest::DemoShelf());
        // The row is looked up by book id, so the selection does not depend on the order in which
        // the view sorts its books.
        window.views.View().SelectRow(window.views.View().RowOfBook(2));
        testsupport::PumpMessages(200);
        ::RedrawWindow(window.Hwnd(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Without the suffix the Chinese pass would write over the English pictures.
        const std::wstring suffix = std::wstring(pack) == L"Chinese" ? L"-zh" : L"";
        EXPECT_TRUE(
            shelftest::SaveWindowShot(window.Hwnd(), folder + L"shelf-grid" + suffix + L".png"));
        // The title tip over the book whose title is cut.
        shelf::CeView& view = window.views.View();
        const RECT icon = view.IconRect(view.RowOfBook(9));
        // The point is the middle of the icon's width, 8 pixels above its lower edge: an icon from
        // 100 to 220 gives x = 160.
        view.ShowTitleTipAt(POINT{(icon.left + icon.right) / 2, icon.bottom - 8});
        testsupport::PumpMessages(100);
        EXPECT_TRUE(
            shelftest::SaveWindowShot(window.Hwnd(), folder + L"shelf-tip" + suffix + L".png"));
        // The tip has to go before the table is shown, or it could appear in that picture too.
        view.HideTitleTip();
        // The download list with the book on its way and a finished one.
        window.views.Downloads().RestorePartial(6);
        window.views.Downloads().RestorePartial(4);
        // No transfer runs here; the state and numbers are set by hand. They agree with each
        // other: 1536 KB of 3072 KB is half, and the other 1536 KB at 512 KB/s take the 3 seconds
        // shown.
        window.views.Records().Find(6)->SetDownloadState(kDownloading);
        window.views.Records().Find(6)->SetTotalBytes(3 * 1024 * 1024);
        window.views.Records().Find(6)->SetReceivedBytes(1536 * 1024);
        window.views.Downloads().ShowTotal(6, L"3.0MB");
        window.views.Downloads().ShowSpeed(6, L"512.0KB/s");
        window.views.Downloads().ShowRemaining(6, L"3秒");
        window.views.SetTableMode();
        ::RedrawWindow(window.Hwnd(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(
            shelftest::SaveWindowShot(window.Hwnd(), folder + L"shelf-table" + suffix + L".png"));
    }
}
