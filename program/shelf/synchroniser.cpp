#include "shelf/synchroniser.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/ui_thread.h"
#include "ids.h"
#include "service/client.h"
#include "service/marks.h"
#include "service/view_handoff.h"
#include "shelf/shelf_model.h"
#include "shelf/shelf_views.h"
#include "shell/helpers.h"
#include "store/shelf_document.h"
#include "ui/toolkit.h"
#include "ui/wait_dlg.h"

namespace shelf {

namespace {

// The wait dialog shows a book's title and the bar's step at most this often while a pass runs
// over thousands of books (the last book is always shown).
constexpr DWORD kStepInterval = 40;
// The longest the window's end waits for its synchronisation workers to stop.
constexpr DWORD kStopWait = 5000;

}  // namespace

// The wait dialog of a run: tells the run its window before the worker is let go.
class ShelfSynchroniser::RunDialog : public CxWaitDlg {
public:
    RunDialog(std::shared_ptr<Run> run, HWND* shown) : run_(std::move(run)), shown_(shown) {}

protected:
    bool OnInitDialog() override;

private:
    std::shared_ptr<Run> run_;
    HWND* shown_;
};

// One run of a worker under its wait dialog, shared by the window thread and the worker.
struct ShelfSynchroniser::Run {
    explicit Run(ShelfViews& views) : views(&views) {}

    ShelfViews* views;
    HWND anchor = nullptr;              // the filter list: view steps run on its thread
    std::atomic<HWND> dialog{nullptr};  // the wait dialog once it is ready
    tomelo::KernelHandle over{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> cancelled{false};  // the user closed the dialog before the worker did
    tomelo::StopToken stop;
    ServiceContext context;  // the views' context with the worker's messages
    std::unique_ptr<MessagesOnWindow> messages;
    DWORD lastStep = 0;
    // A deferred dialog (set before the worker starts): the worker runs at once and its dialog
    // steps wait in pending until the dialog opens.
    bool deferred = false;
    std::mutex pendingLock;
    bool dialogOpened = false;
    bool dialogOver = false;
    std::vector<std::function<void(CxWaitDlg&)>> pending;

    std::wstring Text(TextId id) const { return context.Text(id); }

    // A step on the wait dialog: queued for the window thread, dropped once the dialog is gone.
    // While a deferred dialog has not opened yet the steps wait here; it replays them as it
    // opens (and they are dropped when it never opens).
    void Dialog(std::function<void(CxWaitDlg&)> step) {
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            if (deferred && !dialogOpened) {
                if (!dialogOver) {
                    pending.push_back(std::move(step));
                }
                return;
            }
        }
        ui::UiLink<CxWaitDlg>(dialog.load()).Post(std::move(step));
    }
    // Window thread, as the dialog opens: the steps that came before it, in their order.
    void ReplayPending(CxWaitDlg& opened) {
        std::vector<std::function<void(CxWaitDlg&)>> steps;
        {
            std::lock_guard<std::mutex> guard(pendingLock);
            dialogOpened = true;
            steps.swap(pending);
        }
        for (auto& step : steps) {
            step(opened);
        }
    }
    // Window thread, once the dialog is over or will never open: later steps are dropped.
    void EndPending() {
        std::lock_guard<std::mutex> guard(pendingLock);
        dialogOver = true;
        pending.clear();
    }
    // A step on the views, queued.
    void Views(std::function<void(ShelfViews&)> step) const {
        ShelfViews* target = views;
        tomelo::PostToUi(anchor, [target, step = std::move(step)] { step(*target); });
    }
    // A step on the views whose end the worker waits for; false when it did not run.
    bool ViewsNow(const std::function<void(ShelfViews&)>& step) const {
        ShelfViews* target = views;
        return tomelo::SendToUi(
            anchor, [target, &step] { step(*target); }, stop);
    }
    // The book's title on the determinate bar and the bar at position; throttled unless last.
    void Step(const std::wstring& title, int position, bool last) {
        const DWORD now = ::GetTickCount();
        if (!last && now - lastStep < kStepInterval) {
            return;
        }
        lastStep = now;
        Dialog([title, position](CxWaitDlg& dialog) {
            ::SetWindowTextW(dialog.Bar().Hwnd(), title.c_str());
            dialog.Bar().SetPos(position);
        });
    }
    void ShowDeterminateBar() {
        Dialog([](CxWaitDlg& dialog) {
            ::SetWindowTextW(dialog.EndlessBar().Hwnd(), L"");
            ::ShowWindow(dialog.EndlessBar().Hwnd(), SW_HIDE);
            ::ShowWindow(dialog.Bar().Hwnd(), SW_SHOW);
        });
    }

    // The cover pass after the records were refilled: the bar over every book, each cover
    // repainted, the resume check of books with a partial file when the download list was empty.
    void LoadCoversOfShelf() {
        bool downloadsEmpty = false;
        ViewsNow([&downloadsEmpty](ShelfViews& views) {
            downloadsEmpty = views.Downloads().RowCount() == 0;
        });
        CoverPassSteps steps;
        size_t count = 0;
        size_t done = 0;
        steps.begin = [this, &count](size_t books) {
            count = books;
            Dialog([books](CxWaitDlg& dialog) { dialog.SetProgress(0, static_cast<int>(books)); });
        };
        steps.coverLoaded = [this](int32_t bookId) {
            Views([bookId](ShelfViews& views) { views.View().RedrawBook(bookId); });
        };
        steps.offerResume = [this](int32_t bookId) {
            Views([bookId](ShelfViews& views) { views.Downloads().RestorePartial(bookId); });
        };
        steps.bookDownloaded = [this](int32_t bookId) {
            // The record and the entry now (the views are refilled from the entries afterwards),
            // the shelf view's row when its turn comes.
            if (const ShelfRecordPtr record = views->Records().Find(bookId)) {
                record->SetDownloadState(kDownloaded);
            }
            if (ShelfDocument* document = views->Services().document) {
                const int state = kDownloaded;
                document->SetDownloadEntry(bookId, nullptr, &state, nullptr);
            }
            Views([bookId](ShelfViews& views) {
                views.View().ShowStateText(bookId, Number(TextId::StateDownloaded));
            });
        };
        steps.bookDone = [this, &count, &done](const ShelfRecord& record) {
            ++done;
            Step(record.Title(), static_cast<int>(done), done == count);
        };
        LoadCovers(context, views->Records(), downloadsEmpty, steps, stop);
    }
};

bool ShelfSynchroniser::RunDialog::OnInitDialog() {
    // Before the base sets the ready event that lets the worker go.
    run_->dialog = Hwnd();
    *shown_ = Hwnd();
    const bool result = CxWaitDlg::OnInitDialog();
    if (run_->deferred) {
        run_->ReplayPending(*this);
    }
    return result;
}

ShelfSynchroniser::ShelfSynchroniser(ShelfViews& views) : views_(views) {}

ShelfSynchroniser::~ShelfSynchroniser() {
    // Every worker is asked at once; each ends at its next step or as its exchange ends on the
    // stop. One that has not ended by the deadline is ended: the views it works on go now.
    std::vector<tomelo::WorkerThread*> workers;
    for (auto& worker : retired_) {
        workers.push_back(worker.get());
    }
    if (worker_) {
        workers.push_back(worker_.get());
    }
    for (tomelo::WorkerThread* worker : workers) {
        worker->RequestStop();
    }
    const DWORD start = ::GetTickCount();
    for (tomelo::WorkerThread* worker : workers) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (!worker->Wait(elapsed < kStopWait ? kStopWait - elapsed : 0) && worker->Running()) {
            worker->Terminate(0);
            worker->Wait(kStopWait);
        }
    }
}

bool ShelfSynchroniser::WorkerRunning() const {
    if (worker_ && worker_->Running()) {
        return true;
    }
    for (const auto& worker : retired_) {
        if (worker->Running()) {
            return true;
        }
    }
    return false;
}

void ShelfSynchroniser::TerminateWorker() {
    if (worker_ && worker_->Running()) {
        worker_->Terminate(0);
    }
    for (auto& worker : retired_) {
        if (worker->Running()) {
            worker->Terminate(0);
        }
    }
}

void ShelfSynchroniser::RetireFinished() {
    std::erase_if(retired_, [](const auto& worker) { return !worker->Running(); });
    if (worker_ && !worker_->Running()) {
        worker_.reset();
    }
}

INT_PTR ShelfSynchroniser::RunUnderDialog(bool cancellable, const std::function<void(Run&)>& body,
                                          DWORD showAfter) {
    RetireFinished();
    if (worker_) {
        retired_.push_back(std::move(worker_));
    }
    auto run = std::make_shared<Run>(views_);
    run->anchor = views_.Filters().Hwnd();
    run->context = *views_.Services().context;
    const HWND main = views_.Owner().MainWindow();
    ServiceMessages* messages = run->context.messages;
    // Synchronisations one at a time: one whose dialog was cancelled goes first.
    std::vector<HANDLE> previous;
    for (const auto& worker : retired_) {
        previous.push_back(worker->Handle());
    }

    run->deferred = showAfter > 0;
    RunDialog dialog(run, &dialog_);
    dialog.SetIndeterminate(!cancellable);
    worker_ = std::make_unique<tomelo::WorkerThread>();
    // A deferred run does not wait for its dialog.
    const HANDLE ready = run->deferred ? nullptr : dialog.ReadyEvent();
    const bool started = worker_->Start(
        [run, body, previous, ready, main, messages](const tomelo::StopToken& stop) -> unsigned {
            run->stop = stop;
            // Its exchanges end on the stop too: a closing window does not wait for a service
            // that went silent.
            run->context.stop = stop;
            if (messages != nullptr) {
                run->messages = std::make_unique<MessagesOnWindow>(main, *messages, stop);
                run->context.messages = run->messages.get();
            }
            for (HANDLE handle : previous) {
                const HANDLE waits[2] = {handle, stop.Event()};
                ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            }
            if (ready != nullptr) {
                // The dialog's controls exist (or the dialog is already over).
                const HANDLE waits[3] = {ready, run->over.Get(), stop.Event()};
                ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
            }
            if (stop.StopRequested()) {
                return 0;
            }
            body(*run);
            // Whatever the body did, the dialog ends; a cancelled run shows its result in the
            // views.
            run->Dialog([](CxWaitDlg& dialog) { dialog.PostFinish(IDOK); });
            if (run->cancelled.load()) {
                run->Views([](ShelfViews& views) { views.ShowAllBooks(); });
            }
            return 0;
        });
    if (!started) {
        worker_.reset();
        return -1;
    }
    INT_PTR result = 0;
    bool showDialog = true;
    // While a deferred run waits for its dialog the window takes no input, as under the dialog.
    bool disabled = false;
    if (run->deferred && main != nullptr && ::IsWindowEnabled(main)) {
        ::EnableWindow(main, FALSE);
        disabled = true;
    }
    if (run->deferred) {
        // The work runs at once; the window goes on dispatching (the worker's steps on the views
        // run meanwhile) and the dialog shows only when the work outlasts the delay.
        switch (tomelo::WaitDispatching(worker_->Handle(), showAfter)) {
            case tomelo::DispatchWait::Signalled:
                showDialog = false;
                result = IDOK;
                break;
            case tomelo::DispatchWait::Quit:
                showDialog = false;  // the program ends: as if the dialog had been closed
                result = IDCANCEL;
                break;
            case tomelo::DispatchWait::TimedOut:
                break;
        }
    }
    if (disabled) {
        // Before the dialog, which disables its owner itself and activates it again at its end.
        ::EnableWindow(main, TRUE);
    }
    if (showDialog) {
        result = dialog.DoModal(main);
    }
    run->EndPending();
    dialog_ = nullptr;
    run->dialog = nullptr;
    ::SetEvent(run->over.Get());
    if (worker_->Running() && !worker_->Wait(200)) {
        // The user closed the dialog before the work was done: the worker goes on with the
        // views (never the dialog) and the next synchronisation waits for it.
        run->cancelled = true;
        retired_.push_back(std::move(worker_));
    } else {
        worker_.reset();
    }
    return result;
}

ShelfSyncOutcome ShelfSynchroniser::Synchronise(bool shelfOnly, bool exiting) {
    ShelfSyncOptions options;
    options.shelfOnly = shelfOnly;
    options.quiet = quiet_;
    options.exiting = exiting;
    auto outcome = std::make_shared<ShelfSyncOutcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    ShelfDocument* document = views_.Services().document;
    RunUnderDialog(true, [options, outcome, done, document](Run& run) {
        ShelfSyncSteps steps;
        steps.label = [&run](TextId text) {
            const std::wstring shown = run.Text(text);
            run.Dialog([shown](CxWaitDlg& dialog) { dialog.SetText(shown); });
        };
        steps.barRange = [&run](int range) {
            run.Dialog([range](CxWaitDlg& dialog) { dialog.SetProgress(0, range); });
        };
        size_t books = 0;
        size_t step = 0;
        steps.marks.passStarted = [&run, &books, &step](bool notes, size_t count) {
            run.ShowDeterminateBar();
            books = count;
            if (!notes) {
                step = 0;
                run.Dialog([count](CxWaitDlg& dialog) {
                    dialog.SetProgress(0, static_cast<int>(2 * count));
                });
            }
        };
        steps.marks.bookDone = [&run, &books, &step](const ShelfRecord& record, bool notes) {
            ++step;
            run.Step(record.Title(), static_cast<int>(step), notes && step == 2 * books);
        };
        steps.shelfFilled = [&run] {
            run.ViewsNow([](ShelfViews& views) {
                views.Filters().RebuildCategoryRows();
                views.Filters().Send(LB_SETCURSEL, 0);
            });
            run.LoadCoversOfShelf();
        };
        steps.repaintShelf = [&run] {
            run.Views([](ShelfViews& views) {
                ::InvalidateRect(views.Filters().Hwnd(), nullptr, FALSE);
            });
        };
        steps.refillOpenBook = [&run] {
            run.Views([](ShelfViews& views) { views.Owner().RefreshOpenBookMarks(); });
        };
        steps.openBookId = [&run] {
            int32_t open = 0;
            run.ViewsNow([&open](ShelfViews& views) { open = views.Owner().OpenBookId(); });
            return static_cast<int>(open);
        };
        steps.openBookLeft = [&run] {
            run.Views([](ShelfViews& views) { views.Owner().OpenBookLeftShelf(); });
        };
        steps.pictureFetched = [&run] {
            const std::wstring path = run.context.UserFolder() + L"face.user";
            run.Views([path](ShelfViews& views) { views.Owner().AccountPictureChanged(path); });
        };
        *outcome =
            RunShelfSync(run.context, run.views->Records(), document, options, steps, run.stop);
        done->store(true);
    });
    if (!exiting) {
        views_.ShowAllBooks();
        if (shelfOnly) {
            quiet_ = false;
        }
        views_.Owner().SynchronisationFinished(shelfOnly);
    }
    return done->load() ? *outcome : ShelfSyncOutcome{};
}

bool ShelfSynchroniser::LoadAtStartup(DWORD showAfter) {
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    RunUnderDialog(
        false,
        [loaded](Run& run) {
            const std::wstring label = run.Text(TextId::LoadingShelf);
            run.Dialog([label](CxWaitDlg& dialog) {
                dialog.CancelButton().Enable(false);
                dialog.SetText(label);
            });
            std::vector<ShelfRecordPtr> records;
            const bool cached = LoadShelfCache(
                run.context, [&records](const ShelfList& list) { records = RecordsOfShelf(list); });
            // Without a cache the books added from this computer still want their covers.
            if (!cached && run.views->Records().Kept().empty()) {
                return;
            }
            // The cached bookmarks and notes are in the records before the views show them.
            LoadMarksFromCache(run.context, records);
            run.ViewsNow([&records](ShelfViews& views) {
                views.Filters().FillFromShelf(std::move(records));
            });
            run.ShowDeterminateBar();
            run.LoadCoversOfShelf();
            loaded->store(cached);
        },
        showAfter);
    views_.ShowAllBooks();
    return loaded->load();
}

AddedBooks ShelfSynchroniser::AddLocalBooks(const std::vector<std::wstring>& files,
                                            LocalShelfFile shelf,
                                            const LocalBookConverter& converter) {
    auto outcome = std::make_shared<AddedBooks>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    RunUnderDialog(true, [files, shelf, converter, outcome, done](Run& run) mutable {
        run.Dialog(
            [label = run.Text(TextId::LocalAdding), count = files.size()](CxWaitDlg& dialog) {
                dialog.SetText(label);
                dialog.SetProgress(0, static_cast<int>(count));
            });
        AddSteps steps;
        steps.fileStarted = [&run](size_t index, size_t count, const std::wstring& path) {
            const size_t slash = path.find_last_of(L"\\/");
            run.Step(slash == std::wstring::npos ? path : path.substr(slash + 1),
                     static_cast<int>(index), index + 1 == count);
        };
        // The run ends before the next file once the user closed the dialog.
        steps.cancelled = [&run] { return run.dialog.load() == nullptr; };
        const std::wstring folder = run.context.UserFolder();
        AddedBooks made = shelf::AddLocalBooks(folder, files, converter, shelf, steps, run.stop);
        std::vector<ShelfRecordPtr> records;
        for (const LocalBook& book : made.added) {
            ShelfRecordPtr record = RecordOfLocalBook(book);
            record->SetCover(ReadBookCover(run.context, BookFilePath(run.context, book.id)));
            records.push_back(std::move(record));
        }
        run.Step(L"", static_cast<int>(files.size()), true);
        const int32_t nextId = shelf.nextId;
        // Into the views on the window thread, also when the dialog was closed meanwhile.
        run.ViewsNow([&made, nextId, &records](ShelfViews& views) {
            views.TakeLocalBooks(made.added, nextId, records);
        });
        *outcome = std::move(made);
        done->store(true);
    });
    return done->load() ? *outcome : AddedBooks{};
}

void ShelfSynchroniser::SyncBookMarks(int32_t bookId) {
    const ShelfRecordPtr record = views_.Records().Find(bookId);
    if (!record) {
        return;
    }
    RunUnderDialog(true, [record](Run& run) {
        run.Dialog([label = run.Text(TextId::SyncingBookmarks)](CxWaitDlg& dialog) {
            dialog.SetText(label);
            dialog.SetProgress(0, 2);
        });
        FetchBookmarks(run.context, *record, MessageOwner::WaitDialog);
        run.Step(record->Title(), 1, true);
        if (record->BookId() != 0 && !run.stop.StopRequested()) {
            run.Dialog([label = run.Text(TextId::SyncingNotes)](CxWaitDlg& dialog) {
                dialog.SetText(label);
            });
            FetchNotes(run.context, *record, MessageOwner::WaitDialog);
        }
        run.Step(record->Title(), 2, true);
    });
    views_.Owner().RefreshOpenBookMarks();
}

}  // namespace shelf
