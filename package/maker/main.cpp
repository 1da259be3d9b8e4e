// tomelo-package: makes an update package, a RAR archive of an installation folder's files with
// their folder structure, written by the service's own RAR writer (stored entries), so that no
// outside archiver is needed. The service signs and offers it with --add-package.
//
//   tomelo-package FOLDER OUTPUT.rar [--leave-out NAME]...
//
// NAME is a path relative to FOLDER ("tomelo.xml", "lang/old.xml") that stays out of the package.
// Exit status 0 on success, 1 on a failure (with a message), 2 on a usage error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "rar_writer.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
    std::fprintf(stderr, "usage: tomelo-package FOLDER OUTPUT.rar [--leave-out NAME]...\n");
    return 2;
}

bool ReadFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const fs::path folder = argv[1];
    const fs::path output = argv[2];
    std::set<std::string> leaveOut;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) != "--leave-out" || i + 1 >= argc) {
            return Usage();
        }
        leaveOut.insert(argv[++i]);
    }
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "tomelo-package: %s is not a folder\n", folder.c_str());
        return 1;
    }

    // Folders first, then files, each in name order, so that the archive does not depend on
    // the order the file system lists them in.
    std::vector<tomelo::service::RarEntry> entries;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (leaveOut.count(name) != 0) {
            if (it->is_directory()) {
                it.disable_recursion_pending();
            }
            continue;
        }
        tomelo::service::RarEntry entry;
        entry.name = name;
        if (it->is_directory()) {
            entry.folder = true;
        } else if (it->is_regular_file()) {
            if (!ReadFile(it->path(), entry.data)) {
                std::fprintf(stderr, "tomelo-package: cannot read %s\n", it->path().c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "tomelo-package: %s is neither a file nor a folder\n",
                         it->path().c_str());
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    if (error) {
        std::fprintf(stderr, "tomelo-package: cannot list %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });
    if (std::none_of(entries.begin(), entries.end(), [](const auto& e) { return !e.folder; })) {
        std::fprintf(stderr, "tomelo-package: %s holds no file to package\n", folder.c_str());
        return 1;
    }

    std::string archive;
    std::string message;
    if (!tomelo::service::WriteStoredRar(entries, &archive, &message)) {
        std::fprintf(stderr, "tomelo-package: %s\n", message.c_str());
        return 1;
    }
    // Written beside the target first, so that a failure leaves no half package.
    const fs::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
        if (!out.flush()) {
            fs::remove(partial, error);
            std::fprintf(stderr, "tomelo-package: cannot write %s\n", output.c_str());
            return 1;
        }
    }
    fs::rename(partial, output, error);
    if (error) {
        fs::remove(partial, error);
        std::fprintf(stderr, "tomelo-package: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %zu entries, %zu bytes\n", output.c_str(), entries.size(), archive.size());
    return 0;
}
