// tomelo-package: the publisher's side of an update. Makes an update package, a RAR archive of an
// installation folder's files with their folder structure, written by the service's own RAR
// writer (stored entries), so that no outside archiver is needed; makes the publisher's key; and
// signs a package with it. The service then offers the package with --add-package; it never
// holds the key.
//
//   tomelo-package FOLDER OUTPUT.rar [--leave-out NAME]...
//   tomelo-package --new-key KEY_FOLDER
//   tomelo-package --sign KEY_FOLDER --version V PACKAGE.rar
//
// NAME is a path relative to FOLDER ("tomelo.xml", "lang/old.xml") that stays out of the package.
// --new-key makes KEY_FOLDER/publisher-key.pem (the private key, mode 0600) and
// publisher-key.der (the public key the program installs); it never replaces a key. --sign
// writes PACKAGE.rar.statement (the signed statement: version V, the package's name and its
// SHA-256) and PACKAGE.rar.sig (the package's detached signature, for programs from before the
// statements). Exit status 0 on success, 1 on a failure (with a message), 2 on a usage error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto.h"
#include "rar_writer.h"
#include "update/update_statement.h"

namespace {

namespace fs = std::filesystem;

bool ReadFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tomelo-package FOLDER OUTPUT.rar [--leave-out NAME]...\n"
                 "       tomelo-package --new-key KEY_FOLDER\n"
                 "       tomelo-package --sign KEY_FOLDER --version V PACKAGE.rar\n");
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "tomelo-package: %s\n", message.c_str());
    return 1;
}

// Writes the bytes beside the target first, so that a failure leaves no half file.
bool WriteWhole(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            fs::remove(partial, error);
            return false;
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        return false;
    }
    return true;
}

int NewKey(const fs::path& folder) {
    std::string error;
    if (!tomelo::service::CreatePublisherKey(folder, &error)) {
        return Fail(error);
    }
    const auto files = tomelo::service::PublisherKeyPaths(folder);
    std::printf("publisher key: %s (keep it secret and backed up), public key: %s\n",
                files.private_pem.c_str(), files.public_der.c_str());
    return 0;
}

int Sign(const fs::path& keyFolder, const std::string& version, const fs::path& package) {
    update::Statement statement;
    statement.version = version;
    statement.package = package.filename().string();
    std::string bytes;
    if (!ReadFile(package, bytes)) {
        return Fail("cannot read " + package.string());
    }
    statement.sha256 = update::HexOf(tomelo::service::Sha256(bytes));
    if (!update::IsValidStatement(statement)) {
        return Fail(
            "a version has 1 to 19 digits and a package name letters, digits, '.', '_' "
            "and '-' only, starting with neither '.' nor '-'");
    }
    const fs::path key = tomelo::service::PublisherKeyPaths(keyFolder).private_pem;
    std::string error;
    const auto statementSignature =
        tomelo::service::SignBytes(key, update::StatementText(statement), &error);
    const auto packageSignature =
        statementSignature ? tomelo::service::SignBytes(key, bytes, &error) : std::nullopt;
    if (!statementSignature || !packageSignature) {
        return Fail(error);
    }
    const fs::path statementFile = package.string() + update::kStatementSuffix;
    if (!WriteWhole(statementFile, update::StatementFile(statement, *statementSignature)) ||
        !WriteWhole(package.string() + ".sig", *packageSignature)) {
        return Fail("cannot write the signatures beside " + package.string());
    }
    std::printf("%s: signed as version %s\n", statementFile.c_str(), version.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--new-key") {
        return NewKey(argv[2]);
    }
    if (argc == 6 && std::string(argv[1]) == "--sign" && std::string(argv[3]) == "--version") {
        return Sign(argv[2], argv[4], argv[5]);
    }
    if (argc < 3 || argv[1][0] == '-') {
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
    if (!WriteWhole(output, archive)) {
        std::fprintf(stderr, "tomelo-package: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %zu entries, %zu bytes\n", output.c_str(), entries.size(), archive.size());
    return 0;
}
