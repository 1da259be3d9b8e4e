#include "update/upt_dlg.h"

#include <mutex>
#include <set>
#include <utility>

#include "base/handles.h"
#include "base/ui_thread.h"
#include "ids.h"
#include "net/http_head.h"
#include "net/inet.h"
#include "service/messages.h"
#include "service/session.h"
#include "shell/helpers.h"
#include "shell/text.h"
#include "ui/msgbox.h"
#include "ui/toolkit.h"
#include "update/package_signature.h"
#include "update/update_progress.h"
#include "update/update_reply.h"
#include "update/update_statement.h"
#include "update/updater_launch.h"

namespace {

constexpr int32_t kReceiveSize = 51200;
// Bound of the check reply held in memory (the statement has its own).
constexpr int32_t kMaxReplyBytes = 64 * 1024;
// The progress range until the package size is known.
constexpr int kInitialRange = 100000;

// A small body held as text; refuses anything but a 200 reply and bodies over the limit.
class TextSink : public BodySink {
public:
    explicit TextSink(int32_t limit) : limit_(limit) {}
    bool Begin(int httpStatus, int32_t announced) override {
        status_ = httpStatus;
        announced_ = announced;
        // A negative announced length passes this test, but Complete refuses the body afterwards.
        return httpStatus == 200 && announced <= limit_;
    }
    bool Write(const uint8_t* bytes, int32_t count) override {
        text_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        return true;
    }
    // The whole body of a 200 reply arrived.
    bool Complete() const {
        // Comparing with the announced length catches a transfer that was cut short; an announced
        // length of 0 with no bytes counts as complete.
        return status_ == 200 && announced_ >= 0 && text_.size() == static_cast<size_t>(announced_);
    }
    const std::string& Text() const { return text_; }

private:
    int32_t limit_;
    int status_ = 0;
    int32_t announced_ = -1;
    std::string text_;
};

// The package streamed into its file in the update folder. Nothing is created unless the reply
// is a 200: the folder and the file are made when the body begins.
class PackageSink : public BodySink {
public:
    // The name is kept by reference, so the caller's string must outlive the sink.
    PackageSink(std::wstring folder, const std::wstring& name)
        : folder_(std::move(folder)), name_(name) {}
    ~PackageSink() override { Close(); }
    bool Begin(int httpStatus, int32_t announced) override {
        status_ = httpStatus;
        announced_ = announced;
        if (httpStatus != 200) {
            return false;
        }
        CreateFolderPath(folder_);
        path_ = folder_ + name_;
        // An older file of the same name is emptied, and the share mode of 0 keeps the file from
        // being opened elsewhere until Close.
        file_.Reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        created_ = file_.Valid();
        return created_;
    }
    bool Write(const uint8_t* bytes, int32_t count) override {
        DWORD written = 0;
        if (!::WriteFile(file_.Get(), bytes, static_cast<DWORD>(count), &written, nullptr) ||
            written != static_cast<DWORD>(count)) {
            writeFailed_ = true;
            return false;
        }
        stored_ += count;
        return true;
    }
    void Close() { file_.Reset(); }
    // Removes what was stored (a failed, cut or refused package).
    void Discard() {
        // The file was opened without delete sharing, so the handle has to be closed before the
        // file can be removed.
        Close();
        // Guards a file of the same name that this sink did not create, and makes a second call
        // harmless.
        if (created_) {
            ::DeleteFileW(path_.c_str());
            created_ = false;
        }
    }
    bool Complete() const {
        // All four conditions count: a full disk shows as a failed write, a dropped connection as
        // fewer stored bytes than announced.
        return status_ == 200 && created_ && !writeFailed_ && stored_ == announced_;
    }
    int Status() const { return status_; }
    bool Created() const { return created_; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring folder_;
    const std::wstring& name_;  // read when the body begins: the head may rename the package
    std::wstring path_;
    tomelo::FileHandle file_;
    int status_ = 0;
    int32_t announced_ = -1;
    int32_t stored_ = 0;
    bool created_ = false;
    bool writeFailed_ = false;
};

// A GET of a small body; false unless the whole body of a 200 reply arrived.
bool FetchText(const std::string& url, int32_t limit, const tomelo::StopToken& stop,
               std::string& text) {
    TextSink sink(limit);
    INet net;
    net.SetBodySink(&sink);
    net.SetStopToken(stop);
    std::wstring head;
    std::wstring body;
    net.Request(false, url.c_str(), nullptr, head, nullptr, nullptr, kReceiveSize, body, nullptr);
    // The result of the request is judged by what reached the sink; on failure the caller's text
    // is left as it was.
    if (!sink.Complete()) {
        return false;
    }
    text = sink.Text();
    return true;
}

// The package addresses refused in this run (any dialog of the process): such an offer is not
// made again until the program starts anew.
class RefusedOffers {
public:
    static bool Contains(const std::string& address) {
        std::lock_guard<std::mutex> guard(Lock());
        return Addresses().count(address) != 0;
    }
    static void Add(const std::string& address) {
        std::lock_guard<std::mutex> guard(Lock());
        Addresses().insert(address);
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::set<std::string>& Addresses() {
        static std::set<std::string> addresses;
        return addresses;
    }
};

}  // namespace

// One package download in progress on the worker.
struct CUptDlg::Download {
    CUptDlg* dialog = nullptr;
    tomelo::StopToken stop;
    std::wstring packageName;
    // Set by the first data, so the switch from the endless bar to a measured one happens once per
    // download.
    bool barShown = false;
};

CUptDlg::CUptDlg(ServiceContext service, std::wstring keyPath)
    : CxWaitDlg(ids::res::UpdateTemplate),
      service_(std::move(service)),
      keyPath_(std::move(keyPath)) {}

CUptDlg::~CUptDlg() {
    // The worker watches its stop token in every exchange and hand-off.
    worker_.StopAndWait();
}

bool CUptDlg::Create(HWND mainWindow) {
    mainWindow_ = mainWindow;
    // The check runs at once; the dialog's window is made once there is an offer to show (most
    // starts find none and never need it).
    return worker_.Start([this](const tomelo::StopToken& stop) { return RunUpdate(stop); });
}

bool CUptDlg::EnsureWindow() {
    return Hwnd() != nullptr || CreateModeless(mainWindow_);
}

bool CUptDlg::OnInitDialog() {
    // Until the package size is known the endless bar runs.
    SetIndeterminate(true);
    CxWaitDlg::OnInitDialog();
    const std::wstring title = Text(TextId::UpdateCaption);
    ::SetWindowTextW(Hwnd(), title.c_str());
    CaptionLabel().SetBackground(palette::kCaptionBand);
    CaptionLabel().SetText(title);
    const SIZE client = ui::ClientSize(Hwnd());
    Layout(client.cx, client.cy);
    Bar().SetRange(0, kInitialRange);
    Bar().SetPos(0);
    // The labels change their text while the dialog shows: each paints its whole box.
    Label().SetBackground(palette::kDialogBody);
    Label().SetText(Text(TextId::CheckingForUpdates));
    const HFONT font = reinterpret_cast<HFONT>(Send(WM_GETFONT));
    if (fileLabel_.CreateLabel(Hwnd(), L"", 20, 27, 260, 16)) {
        fileLabel_.Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        fileLabel_.SetTextColour(palette::kWhite);
        fileLabel_.SetBackground(palette::kDialogBody);
    }
    return true;
}

LRESULT CUptDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            // Closing and the Cancel button both end in the same question, and the message is not
            // passed on, so the base class does not act on it before the user has answered.
            AskCancel();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == kCancelId && HIWORD(wparam) == BN_CLICKED) {
                AskCancel();
                return 0;
            }
            break;
        default:
            break;
    }
    return CxWaitDlg::HandleMessage(message, wparam, lparam);
}

int CUptDlg::Show(HWND parent, const std::wstring& text, UINT icon, UINT beep,
                  const std::vector<std::wstring>& buttons) {
    // When set, this function replaces the message box and its return value is taken as the
    // answer.
    if (showMessage_) {
        return showMessage_(parent, text, icon, beep, buttons);
    }
    return ShowMessage(parent, text, L"", icon, beep, buttons);
}

void CUptDlg::AskCancel() {
    if (!::IsWindowVisible(Hwnd()) || cancelled_ || pending_) {
        return;  // nothing runs that could be cancelled
    }
    const int answer = Show(Hwnd(), Text(TextId::ConfirmCancelUpdate), kIconQuestion,
                            MB_ICONQUESTION, {Text(TextId::OK), Text(TextId::Cancel)});
    // The flags are tested again because work sent by the worker can run on this thread while the
    // question is open, and may have made the package pending by then.
    if (answer != 1 || cancelled_ || pending_) {
        return;  // the update goes on (or ended while the question was open)
    }
    // Set before the stop request, so that a hand-off already waiting for this thread finds the
    // cancel and does nothing.
    cancelled_ = true;
    worker_.RequestStop();
    ::PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
}

unsigned CUptDlg::RunUpdate(const tomelo::StopToken& stop) {
    std::string version;
    std::string address;
    if (!CheckForUpdate(stop, version, address)) {
        if (outcome_ == Outcome::Running) {
            outcome_ = Outcome::NoUpdate;
        }
        return 0;
    }
    GetLink().WaitReady(INFINITE, stop);
    std::wstring packageName;
    const Step step = DownloadAndVerify(stop, address, packageName, version);
    if (stop.StopRequested()) {
        outcome_ = Outcome::Cancelled;
        return 0;
    }
    switch (step) {
        case Step::Verified:
            break;
        case Step::DownloadFailed:
            FailOnWindowThread(stop, TextId::UpdateDownloadFailed, Outcome::Failed);
            return 0;
        case Step::NotVerified:
            RefusedOffers::Add(address);
            FailOnWindowThread(stop, TextId::UpdateNotVerified, Outcome::Refused);
            return 0;
        case Step::NotPrepared:
            FailOnWindowThread(stop, TextId::UpdateNotPrepared, Outcome::Failed);
            return 0;
    }
    // The package waits for the program's end: the main window closes (its closing save runs
    // first, then it starts the updater).
    tomelo::SendToUi(
        Hwnd(),
        [this, packageName, version]() {
            if (cancelled_) {
                return;
            }
            pending_ = true;
            pendingPackage_ = packageName;
            pendingVersion_ = version;
            outcome_ = Outcome::Ready;
            ::ShowWindow(Hwnd(), SW_HIDE);
            ::PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
        },
        stop);
    return 0;
}

bool CUptDlg::CheckForUpdate(const tomelo::StopToken& stop, std::string& version,
                             std::string& address) {
    const update::PublisherKey key = update::LoadPublisherKey(keyPath_);
    if (!key) {
        return false;  // an installation without the publisher's key cannot take any package
    }
    const std::string running = ClientVersion();
    std::string reply;
    update::UpdateOffer offer;
    if (!FetchText(service_.Endpoint("/software/update?type=win32&version=") + running,
                   kMaxReplyBytes, stop, reply) ||
        !update::ParseUpdateReply(reply, offer)) {
        return false;
    }
    const std::wstring folder = update::UpdateFolderOf(service_.programFolder);
    const std::string handedOver = update::HandedOverVersion(folder);
    if (!handedOver.empty()) {
        // Either the update took (this program is that version or newer), or the same version
        // is offered again because it did not: then this start runs on and the next one tries.
        update::ForgetHandedOver(folder);
        if (handedOver == offer.version) {
            return false;
        }
    }
    if (!update::IsNewerVersion(offer.version, running) || RefusedOffers::Contains(offer.address)) {
        return false;
    }
    bool told = false;
    tomelo::SendToUi(
        mainWindow_,
        [this, &told]() {
            if (!EnsureWindow()) {
                return;
            }
            Show(mainWindow_, Text(TextId::UpdateAvailable), kIconDone, MB_ICONINFORMATION,
                 {Text(TextId::OK)});
            if (cancelled_) {
                return;
            }
            ::ShowWindow(mainWindow_, SW_HIDE);
            Label().SetText(Text(TextId::ConnectingUpdateServer));
            ::SetWindowPos(Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            ::SetForegroundWindow(Hwnd());
            told = true;
        },
        stop);
    if (!told) {
        return false;
    }
    version = offer.version;
    address = offer.address;
    return true;
}

CUptDlg::Step CUptDlg::DownloadAndVerify(const tomelo::StopToken& stop, const std::string& address,
                                         std::wstring& packageName, std::string& version) {
    const std::wstring folder = update::UpdateFolderOf(service_.programFolder);
    // First the publisher's signed statement: which version the package is, under which name,
    // with which digest. The offer's version is not signed, so it decides nothing: a package
    // that is not above this program's version is refused before it is fetched (an older one
    // handed out as new would install an old program).
    update::Statement statement;
    {
        std::string file;
        std::string signedText;
        std::string signature;
        const update::PublisherKey key = update::LoadPublisherKey(keyPath_);
        if (!FetchText(address + update::kStatementSuffix,
                       static_cast<int32_t>(update::kMaxStatementBytes), stop, file) ||
            !update::ParseStatement(file, statement, signedText, signature) ||
            !update::VerifySignedText(signedText, signature, key.Get()) ||
            !update::IsNewerVersion(statement.version, ClientVersion())) {
            return Step::NotVerified;
        }
    }

    Download download;
    download.dialog = this;
    download.stop = stop;
    download.packageName = update::PackageFileName(AnsiToWide(address.c_str()));

    PackageSink sink(folder, download.packageName);
    {
        INet net;
        net.SetBodySink(&sink);
        net.SetStopToken(stop);
        net.SetHeadCallback([](const char* head, void* user) {
            auto* run = static_cast<Download*>(user);
            run->dialog->HeaderProgress(*run, head);
        });
        std::wstring head;
        std::wstring body;
        net.Request(
            false, address.c_str(), nullptr, head, &download,
            [](const void*, int32_t done, int32_t total, int32_t, void* user) -> int32_t {
                auto* run = static_cast<Download*>(user);
                if (run->stop.StopRequested()) {
                    return 0;
                }
                run->dialog->DataProgress(*run, done, total);
                return 1;
            },
            kReceiveSize, body, nullptr);
    }
    sink.Close();
    if (stop.StopRequested() || !sink.Complete()) {
        // Another status than 200 (nothing was written then), a transfer cut short, or a
        // package that could not be stored whole.
        const bool notWritable = sink.Status() == 200 && !sink.Created();
        sink.Discard();
        return notWritable ? Step::NotPrepared : Step::DownloadFailed;
    }

    GetLink().SetIndeterminate(true);
    GetLink().SetText(Text(TextId::InstallingUpdate));
    // The package is the one the statement speaks of: its name and its bytes.
    const std::wstring signedName(statement.package.begin(), statement.package.end());
    if (download.packageName != signedName || update::FileSha256(sink.Path()) != statement.sha256 ||
        stop.StopRequested()) {
        sink.Discard();
        return Step::NotVerified;
    }
    if (!update::WriteUpdaterFiles(folder)) {
        sink.Discard();
        return Step::NotPrepared;
    }
    packageName = download.packageName;
    version = statement.version;
    return Step::Verified;
}

void CUptDlg::HeaderProgress(Download& download, const char* head) {
    // Heads with another status, such as an error page, must not rename the package or move the
    // bar.
    if (ParseHttpStatus(head) != 200) {
        return;
    }
    const std::wstring named = update::HeadPackageName(head);
    if (!named.empty()) {
        // This changes the very string the sink refers to, so it takes effect only before the body
        // begins. A head naming "..\x.rar" gives x.rar, and one naming Package.exe gives the
        // fallback, so the updater is not overwritten.
        download.packageName = update::PackageFileName(named);
    }
    const int32_t total = AnnouncedLength(head);
    GetLink().SetText(
        update::HeadStatusText(Text(TextId::UpdateDownloaded), static_cast<uint64_t>(total)));
    GetLink().SetProgress(0, total);
    const std::wstring fileText = Text(TextId::UpdateFile) + L" " + download.packageName;
    // Posted without waiting for it to run, so the text is captured by value; a reference would
    // dangle once this method returns.
    tomelo::PostToUi(Hwnd(), [this, fileText]() {
        fileLabel_.SetText(fileText);
        ::RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    });
}

void CUptDlg::DataProgress(Download& download, int32_t received, int32_t total) {
    if (!download.barShown) {
        download.barShown = true;
        GetLink().SetIndeterminate(false);
    }
    GetLink().SetProgress(received, total);
    GetLink().SetText(update::DataStatusText(Text(TextId::UpdateDownloaded),
                                             static_cast<uint64_t>(received),
                                             static_cast<uint64_t>(total)));
}

// Brings the main window back, which CheckForUpdate had hidden, and records the outcome only after
// the user has closed the message. A confirmed cancel skips all of it.
void CUptDlg::FailOnWindowThread(const tomelo::StopToken& stop, TextId text, Outcome outcome) {
    tomelo::SendToUi(
        Hwnd(),
        [this, text, outcome]() {
            if (cancelled_) {
                return;
            }
            Show(Hwnd(), Text(text), kIconWarning, MB_ICONERROR, {Text(TextId::OK)});
            ::ShowWindow(Hwnd(), SW_HIDE);
            ::ShowWindow(mainWindow_, SW_SHOW);
            ::SetForegroundWindow(mainWindow_);
            outcome_ = outcome;
        },
        stop);
}

bool CUptDlg::StartPendingUpdater() {
    if (!pending_) {
        return false;
    }
    // Cleared first, so a second call returns false and does not start the updater twice.
    pending_ = false;
    const std::wstring folder = update::UpdateFolderOf(service_.programFolder);
    // Noted before the start, so the note is already there when the program next runs, whether or
    // not the update took.
    update::NoteHandedOver(folder, pendingVersion_);
    if (update::StartUpdater(folder, pendingPackage_)) {
        return true;
    }
    // Nothing was handed over after all; a note left behind would make the next check turn down
    // this same version once.
    update::ForgetHandedOver(folder);
    Show(nullptr, Text(TextId::UpdateNotPrepared), kIconWarning, MB_ICONERROR, {Text(TextId::OK)});
    return false;
}
