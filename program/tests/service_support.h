// Support of the service client's tests: the native tomelo-service that the CTest fixture
// started, a message recorder standing in for the message box, and a session in a registry
// profile of the test's own.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app.h"
#include "service/client.h"
#include "service/messages.h"
#include "service/session.h"
#include "store/language.h"

namespace testsupport {

// The running service: read from the file the fixture wrote (TOMELO_SERVICE_STATE); empty
// texts when there is none (the caller fails with Problem()).
struct RunningService {
    std::string url;         // "http://127.0.0.1:PORT"
    std::wstring book1File;  // the service's file of demo book 1, as a Windows path
    std::string problem;     // why there is no service
};
const RunningService& Service();

// Records what would be shown; safe to call from several download workers at once.
class RecordingMessages : public ServiceMessages {
public:
    int ShowServiceMessage(const ServiceMessage& message) override;
    std::mutex lock;
    std::vector<ServiceMessage> shown;
    std::deque<int> answers;  // buttons to press, in order; 1 when empty
    std::vector<std::wstring> Texts() const;
};

// An application object with a profile of its own (removed at the end), the English pack, a
// program folder in a temporary folder, and a context over all of them.
class ServiceTestBed {
public:
    explicit ServiceTestBed(const std::string& baseAddress);
    ~ServiceTestBed();
    ServiceTestBed(const ServiceTestBed&) = delete;
    ServiceTestBed& operator=(const ServiceTestBed&) = delete;

    tomelo::App& App() { return *app_; }
    AccountSession& Session() { return *session_; }
    ServiceContext& Context() { return context_; }
    RecordingMessages& Messages() { return messages_; }
    const LanguagePacks& Texts() const { return texts_; }
    std::wstring Text(int number) const { return texts_.LangText(number); }
    const std::wstring& ProgramFolder() const { return programFolder_; }
    std::wstring Profile(const wchar_t* entry) const;

private:
    std::unique_ptr<tomelo::App> app_;
    std::unique_ptr<AccountSession> session_;
    LanguagePacks texts_;
    RecordingMessages messages_;
    ServiceContext context_;
    std::wstring programFolder_;
};

// Makes an account through the service's registration page; false when it was refused.
bool CreateAccount(const std::string& baseAddress, const std::string& name,
                   const std::string& displayUtf8, const std::string& password);
// A name no other test of this run uses.
std::string UniqueName(const char* stem);

// Signs the demo account in, always from the same machine, so that the account's machine slots
// are not used up by the tests; clears the recorded messages.
void SignInDemo(ServiceTestBed& bed);
// A whole reply of the scripted peer with the body.
std::string Reply(const std::string& body);

// GDI+ for the tests that read covers.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

}  // namespace testsupport

// Fails the test when the CTest fixture started no tomelo-service.
#ifndef REQUIRE_SERVICE
#define REQUIRE_SERVICE() \
    ASSERT_TRUE(testsupport::Service().problem.empty()) << testsupport::Service().problem
#endif
