// What the shelf views keep when things go wrong: a window that closes after its hanging
// synchronisation was cancelled, the synchronised marks through a refill, downloads resumed
// with one action from either view and what a kept partial download shows after a restart.
#include <gtest/gtest.h>

#include <memory>

#include "net/inet.h"
#include "net_support_server.h"
#include "service/download.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_views.h"
#include "shelf_support.h"
#include "shell/helpers.h"
#include "shell/text.h"

using shelftest::Book;
using shelftest::ShelfBed;
using shelftest::ShelfTestWindow;

namespace {

// The user closes the wait dialog as soon as it is up and the service has the connection.
void CancelOnceConnected(ShelfTestWindow& window, testsupport::ScriptedServer& server) {
    shelf::ShelfSynchroniser& sync = window.views.Synchroniser();
    const HWND host = window.Hwnd();
    auto close = std::make_shared<std::function<void()>>();
    *close = [&sync, &server, host, close] {
        if (sync.WaitDialog() != nullptr && server.Connected()) {
            ::PostMessageW(sync.WaitDialog(), WM_CLOSE, 0, 0);
        } else {
            ::Sleep(10);
            tomelo::PostToUi(host, *close);
        }
    };
    tomelo::PostToUi(host, *close);
}

}  // namespace

TEST(KeptShelfSync, TheWindowClosesSoonAfterACancelledSynchronisationThatHangs) {
    const INet::Timeouts saved = INet::DefaultTimeouts();
    INet::SetDefaultTimeouts(INet::Timeouts{10000, 60000});
    {
        ShelfBed bed;
        // The service takes the shelf request and never answers.
        testsupport::ScriptedServer silent("", testsupport::ScriptedServer::After::Hold);
        bed.Context().baseAddress = silent.Url("");
        auto window = std::make_unique<ShelfTestWindow>(bed.services);
        window->views.FillFromShelf({Book(1, L"One")});
        CancelOnceConnected(*window, silent);
        window->views.Synchroniser().Synchronise(true);
        ASSERT_TRUE(window->views.Synchroniser().WorkerRunning());

        // The window closes: its synchronisation stops instead of waiting for the service.
        const DWORD start = ::GetTickCount();
        window.reset();
        EXPECT_LT(::GetTickCount() - start, 6000u);
    }
    INet::SetDefaultTimeouts(saved);
}
