/*
 * Gives the service tests their surroundings. The address of the running service is read once from
 * the fixture's state file, and a missing service becomes a problem text that the tests can
 * report. Each test bed builds an application with its own profile, a session, texts, a recorder
 * and a folder, then joins them in a context that points into the bed, so the context must not
 * outlive it. Messages shown through that context land in the recorder, which also supplies the
 * button presses.
 */
#include "service_support.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstdio>
#include <fstream>

#include "net/inet.h"
#include "service/account.h"
#include "service/library_memory.h"
#include "shell/text.h"
#include "support.h"

namespace testsupport {

namespace {

// A Unix path of the host as Wine shows it: drive Z: is the root.
std::wstring WindowsPathOf(const std::string& unixPath) {
    // For example, /tmp/run/service.env becomes Z:\tmp\run\service.env.
    std::wstring path = L"Z:" + Utf8ToWide(unixPath.c_str());
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

RunningService ReadService() {
    RunningService service;
    char state[1024] = {};
    if (::GetEnvironmentVariableA("TOMELO_SERVICE_STATE", state, sizeof(state)) == 0) {
        service.problem =
            "TOMELO_SERVICE_STATE is not set: run these tests through CTest, whose fixture "
            "program_service_start starts tomelo-service";
        return service;
    }
    const std::wstring file = WindowsPathOf(std::string(state) + "/service.env");
    const std::string text = ReadBytes(file);
    size_t at = 0;
    // A last line without a line break ends at the text's end, and the step past it then stops the
    // loop. Lines with other keys are skipped.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind("url=", 0) == 0) service.url = line.substr(4);
        if (line.rfind("book1=", 0) == 0) service.book1File = WindowsPathOf(line.substr(6));
        at = end + 1;
    }
    // A missing file, an empty one and one without an address line are meant to end here alike.
    if (service.url.empty()) {
        service.problem = "no running tomelo-service: the fixture wrote no address to " +
                          std::string(state) + "/service.env";
    }
    return service;
}

// The program installs its allocator before any library call.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallLibraryAllocator(); }
};
// GoogleTest takes ownership of the environment, so it must not be deleted. The variable exists to
// make the registration run during static initialisation, before the tests start.
const auto* const g_libraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

const RunningService& Service() {
    // The file is read at the first call and the result is kept for the whole process.
    static const RunningService service = ReadService();
    return service;
}

int RecordingMessages::ShowServiceMessage(const ServiceMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    shown.push_back(message);
    if (answers.empty()) {
        return 1;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// Takes no lock, so call it after the workers that show messages have ended.
std::vector<std::wstring> RecordingMessages::Texts() const {
    std::vector<std::wstring> texts;
    for (const ServiceMessage& message : shown) texts.push_back(message.text);
    return texts;
}

ServiceTestBed::ServiceTestBed(const std::string& baseAddress) {
    static int counter = 0;
    app_ = std::make_unique<tomelo::App>();
    // Process id and counter keep profiles apart between processes and between beds of one
    // process. The name also goes into the folder and the registry key removed at the end.
    app_->SetProgramName(L"service_tests_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                         std::to_wstring(++counter));
    app_->SetRegistryKey(L"TomeloTest");
    session_ = std::make_unique<AccountSession>(*app_);
    texts_.LoadPack(ExecutableFolder() + L"lang\\English.xml");

    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    programFolder_ = std::wstring(base) + L"tomelo-service-test-" + app_->ProgramName() + L"\\";
    ::CreateDirectoryW(programFolder_.c_str(), nullptr);

    context_.baseAddress = baseAddress;
    context_.programFolder = programFolder_;
    context_.session = session_.get();
    context_.texts = &texts_;
    context_.messages = &messages_;
    context_.device = CurrentDeviceIdentity();
    // A device id of this run, so that runs and tests do not share machine slots.
    char id[32];
    // With counter 3, process id 0x1234 and a tick count ending in 0x5678 the id is
    // 0A-03-12-34-56-78.
    std::snprintf(id, sizeof(id), "0A-%02X-%02X-%02X-%02X-%02X", counter & 0xff,
                  static_cast<unsigned>(::GetCurrentProcessId() >> 8) & 0xff,
                  static_cast<unsigned>(::GetCurrentProcessId()) & 0xff,
                  static_cast<unsigned>(::GetTickCount() >> 8) & 0xff,
                  static_cast<unsigned>(::GetTickCount()) & 0xff);
    context_.device.deviceid = id;
}

ServiceTestBed::~ServiceTestBed() {
    // The section goes first, because RegDeleteKeyW does not delete a key that still has subkeys.
    app_->WriteProfileString(AccountSession::kSection, nullptr, nullptr);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\TomeloTest\\" + app_->ProgramName()).c_str());
    RemoveTree(programFolder_);
}

std::wstring ServiceTestBed::Profile(const wchar_t* entry) const {
    // The default tells an absent entry from an empty one.
    return app_->GetProfileString(AccountSession::kSection, entry, L"<none>");
}

bool CreateAccount(const std::string& baseAddress, const std::string& name,
                   const std::string& displayUtf8, const std::string& password) {
    std::string display;
    // Every byte is percent-encoded, so A becomes %41. The unsigned type keeps UTF-8 bytes above
    // 0x7F at two digits. Name and password go in as they are and must hold characters that need
    // no encoding in a form.
    for (unsigned char c : displayUtf8) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%%%02X", c);
        display += hex;
    }
    const std::string form = "name=" + name + "&display=" + display + "&password=" + password;
    INet net;
    std::wstring head;
    std::wstring body;
    const std::string url = baseAddress + "/user/userregister.html";
    net.Request(true, url.c_str(), form.c_str(), head, nullptr, nullptr, 100000, body, nullptr);
    return HttpStatus(head) == 200;
}

std::string UniqueName(const char* stem) {
    // The counter separates names within a process; process id and ticks separate runs.
    static int counter = 0;
    return std::string(stem) + std::to_string(::GetCurrentProcessId()) + "x" +
           std::to_string(::GetTickCount() % 100000) + "x" + std::to_string(++counter);
}

void SignInDemo(ServiceTestBed& bed) {
    // The device id goes with the sign-in request, so it is set first.
    bed.Context().device.deviceid = "0A-DE-40-00-00-01";
    // A failed assertion leaves this function but not the calling test, and the messages then stay
    // recorded.
    ASSERT_EQ(SignIn(bed.Context(), L"demo", L"demo1234").result, SignInResult::SignedIn);
    bed.Messages().shown.clear();
}

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

// GDI+ objects must be gone before the shutdown, so declare the session ahead of them.
GdiplusSession::~GdiplusSession() {
    Gdiplus::GdiplusShutdown(token_);
}

}  // namespace testsupport
