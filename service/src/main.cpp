// tomelo-service: the self-hostable book service for the Tomelo reader.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "book_file.h"
#include "catalogue.h"
#include "crypto.h"
#include "demo.h"
#include "server.h"
#include "store.h"

using namespace tomelo::service;

namespace {

const char kUsage[] =
    "usage:\n"
    "  tomelo-service --data DIR [--address A] [--port P] [--public-url URL] [--slots N]\n"
    "                 [--max-body BYTES] [--home-marker TEXT] [--threads N]\n"
    "                 [--password-iterations N]\n"
    "      serve the data folder DIR (port 0 picks a free port)\n"
    "  tomelo-service --init DIR [--categories tomelo.xml]\n"
    "      create a demo data folder\n"
    "  tomelo-service --data DIR --add-package VERSION FILE\n"
    "      sign and offer an update package (a RAR archive)\n"
    "  tomelo-service --data DIR --set-password NAME   (new password on standard input)\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "tomelo-service: %s\n", message.c_str());
    return 1;
}

bool ParseInt(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string init_dir, categories, package_version, package_file, password_account;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                Fail(std::string(name) + " needs a value");
                std::exit(2);
            }
            return argv[++i];
        };
        long long n = 0;
        if (arg == "--data") settings.data_dir = value("--data");
        else if (arg == "--init") init_dir = value("--init");
        else if (arg == "--categories") categories = value("--categories");
        else if (arg == "--address") settings.address = value("--address");
        else if (arg == "--public-url") settings.public_url = value("--public-url");
        else if (arg == "--home-marker") settings.home_marker = value("--home-marker");
        else if (arg == "--port" && ParseInt(value("--port"), 0, 65535, &n)) settings.port = int(n);
        else if (arg == "--slots" && ParseInt(value("--slots"), 1, 100, &n)) settings.machine_slots = int(n);
        else if (arg == "--password-iterations" &&
                 ParseInt(value("--password-iterations"), 1000, 10000000, &n))
            settings.password_iterations = int(n);
        else if (arg == "--threads" && ParseInt(value("--threads"), 1, 256, &n)) settings.threads = int(n);
        else if (arg == "--max-body" && ParseInt(value("--max-body"), 4096, 1LL << 34, &n))
            settings.max_body = size_t(n);
        else if (arg == "--add-package") {
            package_version = value("--add-package");
            package_file = value("--add-package");
        } else if (arg == "--set-password") password_account = value("--set-password");
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    while (!settings.public_url.empty() && settings.public_url.back() == '/')
        settings.public_url.pop_back();
    std::string error;

    if (!init_dir.empty()) {
        if (!InitDemo(init_dir, categories, settings.password_iterations, &error)) return Fail(error);
        std::printf("demo data folder created in %s (account %s, password %s)\n",
                    init_dir.c_str(), kDemoAccount, kDemoPassword);
        return 0;
    }
    if (settings.data_dir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto store = Store::Open(settings.data_dir, &error);
    if (!store) return Fail(error);
    store->set_password_iterations(settings.password_iterations);

    if (!package_version.empty()) {
        if (!AddUpdatePackage(*store, package_version, package_file, &error)) return Fail(error);
        std::printf("package %s offered as version %s\n", package_file.c_str(),
                    package_version.c_str());
        return 0;
    }
    if (!password_account.empty()) {
        auto account = store->FindAccountByName(password_account);
        if (!account) return Fail("no account " + password_account);
        std::string password;
        std::getline(std::cin, password);
        if (password.size() < 6) return Fail("a password has at least six characters");
        if (!store->SetPassword(account->id, Md5Hex(password)))
            return Fail("cannot store the password");
        std::printf("password of %s changed\n", password_account.c_str());
        return 0;
    }

    // Signals are taken by one thread with sigwait, so the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    InstallLibraryAllocator();
    Server server(*store, settings);
    if (!server.Bind())
        return Fail("cannot listen on " + settings.address + ":" + std::to_string(settings.port));
    std::printf("listening on %s\n", server.settings().public_url.c_str());
    std::fflush(stdout);

    std::thread waiter([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "tomelo-service: signal %d, stopping\n", received);
        server.Stop();
    });
    bool served = server.Run();
    // Wake the signal thread when the server stopped on its own.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return served ? 0 : 1;
}
