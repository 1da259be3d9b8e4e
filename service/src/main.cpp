// tomelo-service: the self-hostable book service for the Tomelo reader.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "admin.h"
#include "book_file.h"
#include "catalogue.h"
#include "converter.h"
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
    "                 [--connections-per-address N]\n"
    "                 [--password-iterations N] [--upload-lifetime SECONDS]\n"
    "                 [--converters N] [--convert-seconds S] [--convert-pages N]\n"
    "                 [--convert-bytes BYTES] [--convert-memory MB] [--soffice PATH|none]\n"
    "      serve the data folder DIR (port 0 picks a free port)\n"
    "  tomelo-service --init DIR [--categories tomelo.xml] [--no-demo]\n"
    "      create a data folder (with the demo account and books unless --no-demo)\n"
    "  tomelo-service --data DIR --add-book FILE... [--title T] [--author A]\n"
    "                 [--category NAME|ID] [--kind 1|2|4|8] [--shelf ACCOUNT]... [--private]\n"
    "      add EPUB, Markdown, text or book (.tomelo) files to the library\n"
    "  tomelo-service --data DIR --list-books\n"
    "  tomelo-service --data DIR --remove-book ID\n"
    "  tomelo-service --data DIR --add-account NAME [--display-name TEXT]\n"
    "      (password on standard input)\n"
    "  tomelo-service --data DIR --set-password NAME   (new password on standard input)\n"
    "  tomelo-service --data DIR --add-package VERSION FILE\n"
    "      offer an update package (a RAR archive) with the publisher's signed statement\n"
    "      FILE.statement beside it (release/release writes both)\n"
    "  tomelo-service --data DIR --check-package-version VERSION\n"
    "      whether VERSION would be taken after every registered package\n";

// Returns 1 so that main can end with "return Fail(...)". Mistakes in the command line itself end
// with 2 instead.
int Fail(const std::string& message) {
    std::fprintf(stderr, "tomelo-service: %s\n", message.c_str());
    return 1;
}

// Accepts a decimal number only when it fills the whole text and lies in low..high: "80x" stops at
// the "x" and is refused, and so is an empty text. A number too long for long long comes back from
// strtoll as the largest or smallest value, which lies outside the limits used in this file. On
// failure *out keeps its old value.
bool ParseInt(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    InstallLibraryAllocator();
    // A conversion started by the service for one published document.
    if (argc >= 2 && std::strcmp(argv[1], "--convert-document") == 0)
        return ConvertDocumentMain(std::vector<std::string>(argv + 2, argv + argc));
    Settings settings;
    std::string init_dir, categories, package_version, package_file, password_account;
    std::string check_version;
    std::string new_account, display_name;
    bool with_demo = true, add_books = false, list_books = false;
    long long remove_book = -1;
    AddBookOptions book_options;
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
        if (arg == "--data")
            settings.data_dir = value("--data");
        else if (arg == "--init")
            init_dir = value("--init");
        else if (arg == "--categories")
            categories = value("--categories");
        else if (arg == "--address")
            settings.address = value("--address");
        else if (arg == "--public-url")
            settings.public_url = value("--public-url");
        else if (arg == "--home-marker")
            settings.home_marker = value("--home-marker");
        else if (arg == "--port" && ParseInt(value("--port"), 0, 65535, &n))
            settings.port = int(n);
        else if (arg == "--slots" && ParseInt(value("--slots"), 1, 100, &n))
            settings.machine_slots = int(n);
        else if (arg == "--password-iterations" &&
                 ParseInt(value("--password-iterations"), 1000, 10000000, &n))
            settings.password_iterations = int(n);
        else if (arg == "--threads" && ParseInt(value("--threads"), 1, 256, &n))
            settings.threads = int(n);
        else if (arg == "--connections-per-address" &&
                 ParseInt(value("--connections-per-address"), 1, 100000, &n))
            settings.connections_per_address = int(n);
        else if (arg == "--max-body" && ParseInt(value("--max-body"), 4096, 1LL << 34, &n))
            settings.max_body = size_t(n);
        else if (arg == "--add-package") {
            package_version = value("--add-package");
            package_file = value("--add-package");
        } else if (arg == "--check-package-version")
            check_version = value("--check-package-version");
        else if (arg == "--set-password")
            password_account = value("--set-password");
        else if (arg == "--upload-lifetime" &&
                 ParseInt(value("--upload-lifetime"), 1, 365LL * 86400, &n))
            settings.upload_lifetime = int(n);
        else if (arg == "--no-demo")
            with_demo = false;
        else if (arg == "--converters" && ParseInt(value("--converters"), 0, 4, &n))
            settings.converters = int(n);
        else if (arg == "--convert-seconds" && ParseInt(value("--convert-seconds"), 1, 86400, &n))
            settings.convert_seconds = int(n);
        else if (arg == "--convert-pages" && ParseInt(value("--convert-pages"), 1, 65535, &n))
            settings.convert_pages = int(n);
        else if (arg == "--convert-bytes" &&
                 ParseInt(value("--convert-bytes"), 65536, 2LL << 30, &n))
            settings.convert_bytes = uint64_t(n);
        else if (arg == "--convert-memory" && ParseInt(value("--convert-memory"), 256, 65536, &n))
            settings.convert_memory = uint64_t(n) << 20;
        else if (arg == "--soffice")
            settings.soffice = value("--soffice");
        else if (arg == "--add-book") {
            add_books = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') book_options.files.push_back(argv[++i]);
        } else if (arg == "--title")
            book_options.title = value("--title");
        else if (arg == "--author")
            book_options.author = value("--author");
        else if (arg == "--category")
            book_options.category = value("--category");
        else if (arg == "--kind" && ParseInt(value("--kind"), 1, 8, &n) &&
                 (n == 1 || n == 2 || n == 4 || n == 8))
            book_options.kind = int(n);
        else if (arg == "--shelf")
            book_options.shelves.push_back(value("--shelf"));
        else if (arg == "--private")
            book_options.is_public = false;
        else if (arg == "--list-books")
            list_books = true;
        else if (arg == "--remove-book" && ParseInt(value("--remove-book"), 1, 1LL << 62, &n))
            remove_book = n;
        else if (arg == "--add-account")
            new_account = value("--add-account");
        else if (arg == "--display-name")
            display_name = value("--display-name");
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
        if (!InitDemo(init_dir, categories, settings.password_iterations, with_demo, &error))
            return Fail(error);
        if (with_demo)
            std::printf("demo data folder created in %s (account %s, password %s)\n",
                        init_dir.c_str(), kDemoAccount, kDemoPassword);
        else
            std::printf("data folder created in %s\n", init_dir.c_str());
        return 0;
    }
    if (settings.data_dir.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto store = Store::Open(settings.data_dir, &error);
    if (!store) return Fail(error);
    store->set_password_iterations(settings.password_iterations);

    if (!check_version.empty()) {
        if (!CheckPackageVersion(*store, check_version, &error)) return Fail(error);
        std::printf("version %s may be registered\n", check_version.c_str());
        return 0;
    }
    if (!package_version.empty()) {
        if (!AddUpdatePackage(*store, package_version, package_file, &error)) return Fail(error);
        std::printf("package %s offered as version %s\n", package_file.c_str(),
                    package_version.c_str());
        return 0;
    }
    if (add_books) {
        if (book_options.files.empty()) return Fail("--add-book needs at least one file");
        if (book_options.files.size() > 1 && !book_options.title.empty())
            return Fail("--title names one book: give one file with it");
        return AddBooks(*store, book_options, stdout);
    }
    if (list_books) return ListBooks(*store, stdout);
    if (remove_book > 0) return RemoveBook(*store, remove_book, stdout);
    if (!new_account.empty())
        return AddAccount(*store, new_account, display_name, std::cin, stdout);
    if (!password_account.empty()) {
        auto account = store->FindAccountByName(password_account);
        if (!account) return Fail("no account " + password_account);
        std::string password;
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
        if (!IsValidPassword(password))
            return Fail("a password has 6 to 64 printable ASCII characters");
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
