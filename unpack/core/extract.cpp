/*
 * Lists, tests or extracts an archive entry by entry and turns what went wrong into one exit
 * status. Run opens the archive, prepares the destination when extracting, and passes each entry
 * to Handle. An extracted file is decoded into a temporary file beside its target and moved into
 * place only after its checksum has held, so a failed entry leaves an existing file as it was.
 * Finished files are remembered in a map, from which later hard links and file copies take their
 * content.
 */
#include "extract.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

#include "fs.h"
#include "open.h"
#include "safe_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace unpack {
namespace {

// TooLarge shares the status of Unsupported, so only the printed message tells those two apart.
int StatusOf(Error e) {
    switch (e) {
        case Error::None:
            return kExitOk;
        case Error::Damaged:
            return kExitDamaged;
        case Error::Checksum:
            return kExitChecksum;
        case Error::Unsupported:
            return kExitUnsupported;
        case Error::TooLarge:
            return kExitUnsupported;
        case Error::Encrypted:
            return kExitEncrypted;
        case Error::Write:
            return kExitWrite;
    }
    return kExitDamaged;
}

// The most serious status wins.
int Rank(int status) {
    // Seriousness follows this order, not the numeric value of the exit codes. A status not named
    // here ranks above all the others.
    switch (status) {
        case kExitOk:
            return 0;
        case kExitWarning:
            return 1;
        case kExitChecksum:
            return 2;
        case kExitDamaged:
            return 3;
        case kExitUnsupported:
            return 4;
        case kExitEncrypted:
            return 5;
        case kExitWrite:
            return 6;
        default:
            return 7;
    }
}

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Lets an archive reader write into an open file. It only borrows the file, which must outlive it;
// a false from Write tells the reader that the bytes were refused.
class FileSink : public Sink {
public:
    explicit FileSink(fs::OutputFile& file) : file_(file) {}
    bool Write(const uint8_t* data, size_t length) override { return file_.Write(data, length); }

private:
    fs::OutputFile& file_;
};

// Builds the key under which extracted_ remembers a file. On Windows {"Docs", "A.txt"} gives
// "docs/a.txt", so a link whose case differs still finds its source; only ASCII letters are
// folded. Elsewhere the case is kept.
std::string KeyOf(const std::vector<std::string>& components) {
    std::string key;
    for (const auto& c : components) {
        if (!key.empty()) key += '/';
        key += c;
    }
#ifdef _WIN32
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
#endif
    return key;
}

// Holds the state of one run: the worst status so far, the destination root, the counters and the
// files already extracted.
class Extraction {
public:
    Extraction(const Options& options, Reporter& reporter)
        : options_(options), reporter_(reporter) {}

    int Run(const std::string& archive_path) {
        fs::FileInput input;
        if (!input.Open(archive_path)) {
            reporter_.Problem("Cannot open " + Printable(archive_path) + ": " + fs::LastError());
            return kExitOpen;
        }
        Error error;
        std::string message;
        auto archive = OpenArchive(input, options_.limits, error, message);
        if (!archive) {
            reporter_.Problem(Printable(archive_path) + ": " + message);
            return StatusOf(error);
        }
        // Comes after the archive has been opened, so an unreadable archive does not leave a new
        // destination folder behind.
        if (options_.command == Command::Extract && !PrepareDestination()) return status_;
        EntryInfo info;
        // A problem with one entry is noted and the loop goes on. Next() returns false both at the
        // end and on an error, so error() has to be asked afterwards.
        while (archive->Next(info)) {
            Handle(*archive, info);
        }
        if (archive->error() != Error::None) {
            Note(StatusOf(archive->error()), Printable(archive_path) + ": " + archive->message());
        }
        // Even a warning, such as a skipped link, suppresses this closing line.
        if (status_ == kExitOk) {
            reporter_.Info(options_.command == Command::List ? std::to_string(files_) + " files"
                                                             : "All OK");
        }
        return status_;
    }

private:
    // Reports every problem but keeps only the most serious status; between equal ranks the first
    // one stays.
    void Note(int status, const std::string& line) {
        reporter_.Problem(line);
        if (Rank(status) > Rank(status_)) status_ = status;
    }

    bool PrepareDestination() {
        root_ = options_.destination.empty() ? std::string(".") : options_.destination;
        // Trims trailing separators but keeps a root usable: "out\\" becomes "out", while "/" and
        // "C:\" stay, because without the separator "C:" would mean the current folder of that
        // drive.
        while (root_.size() > 1 && (root_.back() == '/' || root_.back() == '\\') &&
               root_[root_.size() - 2] != ':') {
            root_.pop_back();
        }
        fs::Type t = fs::Probe(root_);
        if (t == fs::Type::None && fs::MakeDirectory(root_)) t = fs::Type::Directory;
        // The destination itself may be a link, unlike the folders below it, where MakeFolders
        // refuses one.
        if (t != fs::Type::Directory && t != fs::Type::Link) {
            Note(kExitWrite,
                 "Cannot use " + Printable(options_.destination) + " as the destination folder");
            return false;
        }
        return true;
    }

    // Creates the folders of `components` (all of them when `all`, else all but the last);
    // refuses to pass through links or files.
    bool MakeFolders(const std::vector<std::string>& components, size_t count,
                     const std::string& shown) {
        // Works from the top down and probes each level before going deeper, because a link on the
        // way could lead the write out of the destination. For {a, b, c.txt} with a count of 2 it
        // checks a and then a/b.
        std::string path = root_;
        for (size_t i = 0; i < count; ++i) {
            path = fs::Join(path, components[i]);
            fs::Type t = fs::Probe(path);
            if (t == fs::Type::Directory) continue;
            if (t == fs::Type::Link) {
                Note(kExitWarning, "Skipped " + shown + ": its folder is a link");
                return false;
            }
            // Reached when a file or something else already has the folder's name, or when the
            // folder cannot be made.
            if (t != fs::Type::None || !fs::MakeDirectory(path)) {
                Note(kExitWrite, "Cannot create the folder of " + shown + ": " + fs::LastError());
                return false;
            }
        }
        return true;
    }

    std::string PathOf(const std::vector<std::string>& components) {
        std::string path = root_;
        for (const auto& c : components) path = fs::Join(path, c);
        return path;
    }

    void Handle(Archive& archive, const EntryInfo& info) {
        const std::string shown = Printable(info.name);
        // Listing comes before the encryption check, so encrypted entries are shown too, marked
        // with a star, and do not affect the status.
        if (options_.command == Command::List) {
            if (info.kind == EntryInfo::Kind::File) ++files_;
            const char* kind = info.kind == EntryInfo::Kind::Directory ? "folder"
                               : info.kind == EntryInfo::Kind::Link    ? "link"
                               : info.kind == EntryInfo::Kind::Other   ? "special"
                                                                       : "file";
            char size[32];
            std::snprintf(size, sizeof(size), "%12llu", static_cast<unsigned long long>(info.size));
            reporter_.Info(std::string(size) + "  " + kind + (info.encrypted ? "*" : " ") + " " +
                           shown);
            return;
        }
        if (info.encrypted) {
            Note(kExitEncrypted, "Skipped " + shown + ": encrypted entries are not supported");
            return;
        }
        if (options_.command == Command::Test) {
            // Folders, links and special entries are passed over silently in a test, with no OK
            // line.
            if (info.kind != EntryInfo::Kind::File) return;
            Error e = archive.Extract(nullptr);
            if (e != Error::None) {
                Note(StatusOf(e), shown + ": " + archive.message());
            } else {
                reporter_.Info("OK  " + shown);
            }
            return;
        }
        std::vector<std::string> components;
        std::string reason;
        // Must pass before any path is built from the stored name. Entries that return early here
        // or below are never given to Extract; Next() then decodes whatever solid compression
        // needs.
        if (!SafeComponents(info.name, components, reason)) {
            Note(kExitWarning, "Skipped " + shown + ": unsafe name (" + reason + ")");
            return;
        }
        switch (info.kind) {
            case EntryInfo::Kind::Directory:
                // The result can be ignored, since MakeFolders has already noted any failure.
                MakeFolders(components, components.size(), shown);
                return;
            case EntryInfo::Kind::Link:
                if (info.link_is_copy) {
                    CopyOfEntry(info, components, shown);
                } else {
                    Note(kExitWarning, "Skipped " + shown + ": links are not created");
                }
                return;
            case EntryInfo::Kind::Other:
                Note(kExitWarning, "Skipped " + shown + ": special files are not created");
                return;
            case EntryInfo::Kind::File:
                break;
        }
        // The last component is the file's own name, so it is left out; this needs at least one
        // component.
        if (!MakeFolders(components, components.size() - 1, shown)) return;
        const std::string target = PathOf(components);
        // Checked before decoding, so no work is spent on a file that would not be kept.
        if (!CheckTarget(target, shown)) return;
        std::string temp = TempNameBeside(components);
        fs::OutputFile file;
        if (!file.Create(temp)) {
            Note(kExitWrite, "Cannot create " + shown + ": " + fs::LastError());
            return;
        }
        FileSink sink(file);
        Error e = archive.Extract(&sink);
        // Closed before the result is judged: closing can reveal a late write error, and the
        // temporary file should not be open when it is removed or moved.
        bool closed = file.Close();
        if (e == Error::None && !closed) {
            Note(kExitWrite, "Cannot write " + shown + ": " + fs::LastError());
            fs::Remove(temp);
            return;
        }
        // A decoding error takes precedence over a failed close. The partial output is dropped and
        // the run continues with the next entry.
        if (e != Error::None) {
            fs::Remove(temp);
            Note(StatusOf(e),
                 shown + ": " + archive.message() +
                     (e == Error::Checksum || e == Error::Damaged ? "; the file was not written"
                                                                  : ""));
            return;
        }
        Commit(temp, target, components, shown);
    }

    bool CheckTarget(const std::string& target, const std::string& shown) {
        fs::Type t = fs::Probe(target);
        if (t == fs::Type::None) return true;
        // Only a regular file may be replaced; -y does not extend to folders or links.
        if (t != fs::Type::File) {
            Note(kExitWrite, "Cannot write " + shown + ": a folder or link of that name exists");
            return false;
        }
        if (!options_.overwrite) {
            Note(kExitWarning, "Skipped " + shown + ": the file exists (use -y to overwrite)");
            return false;
        }
        return true;
    }

    // Swaps the file name for a temporary one in the same folder, so the final move stays within
    // that folder. In process 4242 the first one for docs/a.txt is docs/.unpack-4242-1.tmp. The
    // process number separates parallel runs, the counter the files of one run.
    std::string TempNameBeside(const std::vector<std::string>& components) {
        std::vector<std::string> temp = components;
        temp.back() =
            ".unpack-" + std::to_string(ProcessId()) + "-" + std::to_string(++temps_) + ".tmp";
        return PathOf(temp);
    }

    void Commit(const std::string& temp, const std::string& target,
                const std::vector<std::string>& components, const std::string& shown) {
        if (!fs::MoveOver(temp, target)) {
            Note(kExitWrite, "Cannot replace " + shown + ": " + fs::LastError());
            fs::Remove(temp);
            return;
        }
        // Recorded only after the move has succeeded, so a copy never takes its content from an
        // unfinished file. If a name occurs twice, the later entry's path is kept.
        extracted_[KeyOf(components)] = target;
        reporter_.Info("Extracted " + shown);
    }

    // A hard link or file copy becomes a regular file with the content of the earlier entry it
    // names, when that entry was extracted in this run.
    void CopyOfEntry(const EntryInfo& info, const std::vector<std::string>& components,
                     const std::string& shown) {
        std::vector<std::string> source_components;
        std::string reason;
        auto found = extracted_.end();
        // The link target goes through the same splitting as entry names, so both yield comparable
        // keys. Looking it up in the map limits sources to files written in this run, whatever
        // else is on the disk.
        if (SafeComponents(info.link_target, source_components, reason)) {
            found = extracted_.find(KeyOf(source_components));
        }
        if (found == extracted_.end()) {
            Note(kExitWarning, "Skipped " + shown + ": links are not created");
            return;
        }
        if (!MakeFolders(components, components.size() - 1, shown)) return;
        const std::string target = PathOf(components);
        if (!CheckTarget(target, shown)) return;
        fs::FileInput source;
        if (!source.Open(found->second)) {
            Note(kExitWrite, "Cannot read " + Printable(info.link_target) + ": " + fs::LastError());
            return;
        }
        std::string temp = TempNameBeside(components);
        fs::OutputFile file;
        if (!file.Create(temp)) {
            Note(kExitWrite, "Cannot create " + shown + ": " + fs::LastError());
            return;
        }
        std::vector<uint8_t> buffer(1 << 20);
        bool ok = true;
        // Copies in pieces of up to 1 MiB: a 2.5 MiB source takes three passes. An empty source
        // takes none and still yields an empty file.
        for (uint64_t at = 0; ok && at < source.Size();) {
            size_t n = size_t(std::min<uint64_t>(buffer.size(), source.Size() - at));
            ok = source.ReadAt(at, buffer.data(), n) && file.Write(buffer.data(), n);
            at += n;
        }
        // Close() stands first so that it runs even when the copying has already failed.
        if (!file.Close() || !ok) {
            Note(kExitWrite, "Cannot write " + shown + ": " + fs::LastError());
            fs::Remove(temp);
            return;
        }
        Commit(temp, target, components, shown);
    }

    // Both references are borrowed from the caller and must stay valid for the whole run.
    const Options& options_;
    Reporter& reporter_;
    std::string root_;
    int status_ = kExitOk;
    unsigned files_ = 0;
    unsigned temps_ = 0;
    // Maps the key from KeyOf to the path on disk.
    std::map<std::string, std::string> extracted_;
};

}  // namespace

// Each call gets a fresh Extraction, so neither status nor remembered files carry over from one
// archive to the next.
int Run(const std::string& archive_path, const Options& options, Reporter& reporter) {
    Extraction extraction(options, reporter);
    return extraction.Run(archive_path);
}

}  // namespace unpack
