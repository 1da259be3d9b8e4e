/*
 * Converts one document into a book file inside a separate, limited process, so that a damaged or
 * huge document cannot take the service down with it. ConvertInChild starts the service's own
 * program again with key=value arguments; there ConvertDocumentMain parses them and ChildConverter
 * reads the document, directly or through external tools, paginates it and writes the book. The
 * two sides share only the job folder, the exit status and the last line of convert.log, which
 * carries the reason for a refusal. RunProcess serves both levels: the service starting the child,
 * and the child starting its tools. EndLeftoverConversions cleans up after a service that could
 * not do so itself.
 */
#include "converter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "book_writer.h"
#include "document_inputs.h"
#include "formats.h"
#include "sandbox.h"
#include "zip_reader.h"

namespace tomelo::service {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves far more address space than a normal limit allows, so ConvertInChild
// sets no memory limit on a child built with it.
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// The defaults describe a plain blocking run without limits, in the caller's process group. The
// child overrides little of this for its tools; the service sets a group, a time limit and a
// cancel flag for the child.
struct ProcessOptions {
    fs::path dir;                  // working directory
    fs::path stdout_path;          // standard output; /dev/null when empty
    fs::path stderr_path;          // standard error (appended); /dev/null when empty
    std::vector<std::string> env;  // the whole environment
    bool new_group = false;        // lead a process group of its own
    uint64_t file_limit = 0;       // largest file it may write (0: no limit)
    uint64_t memory_limit = 0;     // address space (0: no limit)
    fs::path group_file;           // with new_group: the group id is written here meanwhile
    int seconds = 0;               // wall-clock limit (0: none)
    // Polled while the process runs and not owned; it has to outlive the call.
    const std::atomic<bool>* cancel = nullptr;
};

// At most one of the two flags is set, and status then stays -1. It is also -1 when fork fails or
// a signal ends the process.
struct ProcessResult {
    int status = -1;  // exit status, -1 when it did not exit normally
    bool timed_out = false;
    bool cancelled = false;
};

// Starts argv[0] (a path; no shell, no PATH search) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    // Everything the child needs is prepared before fork: after it only system calls follow.
    std::vector<std::string> argv_text = args, env_text = options.env;
    // These arrays point into the string copies above, which must not change until execve. The
    // copies exist because execve wants writable char pointers and args is const.
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string dir = options.dir.string();
    std::string out = options.stdout_path.empty() ? "/dev/null" : options.stdout_path.string();
    std::string err = options.stderr_path.empty() ? "/dev/null" : options.stderr_path.string();

    ProcessResult result;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        // Dies with the thread that started it, also when the service is killed outright; a
        // parent gone before this line leaves no signal to come.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The exit codes 125 to 127 mark a start that failed before the program ran. They lie
        // outside the 0, 1 and 2 that a conversion uses, so they are not mistaken for a refusal.
        if (getppid() != parent) _exit(125);
        if (options.new_group) setpgid(0, 0);
        // The service blocks its stop signals in every thread and ignores SIGPIPE; both would
        // pass on to the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &standard, nullptr);
        int in = open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative path counts from the caller's working folder. Output
        // is truncated, while errors are appended, which lets several tools share one log.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (options.file_limit) {
            // Soft and hard limit are equal, so an unprivileged program cannot raise it again.
            // Limits survive execve and pass to further children, so the tools are bound by it as
            // well.
            rlimit limit{options.file_limit, options.file_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.memory_limit) {
            rlimit limit{options.memory_limit, options.memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails, for example because the program does not exist.
        _exit(127);
    }
    if (options.new_group) setpgid(pid, pid);  // either side may win the race; both set it
    if (options.new_group && !options.group_file.empty()) {
        // The leader's pid is also the group's id. EndLeftoverConversions reads this file after a
        // crash, when the remover below had no chance to delete it.
        std::ofstream(options.group_file) << pid << "\n";
    }
    // Deletes the group file on every return below, so that a file still present at the next start
    // points to a run that was cut off.
    struct GroupFileRemover {
        const fs::path& path;
        ~GroupFileRemover() {
            std::error_code ec;
            if (!path.empty()) fs::remove(path, ec);
        }
    } remover{options.group_file};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    int status = 0;
    for (;;) {
        // With a time limit or a cancel flag the call must not block, so the loop polls; without
        // either, as for the child's tools, it simply waits for the end.
        pid_t done = waitpid(pid, &status, options.seconds || options.cancel ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0) return result;
        bool late = options.seconds && std::chrono::steady_clock::now() > deadline;
        bool cancelled = options.cancel && options.cancel->load();
        if (late || cancelled) {
            // A negative pid signals the whole group, which takes the tools started by the child
            // along with it.
            kill(options.new_group ? -pid : pid, SIGKILL);
            // Collects the killed process so that no zombie is left behind.
            waitpid(pid, &status, 0);
            result.timed_out = late;
            // When both happen in the same round the time limit wins: the document then fails for
            // good instead of being queued again.
            result.cancelled = cancelled && !late;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ignores trailing blank space and line ends: in "one\ntwo\n" end is 6 and the line break before
// it is at 3, so the result is the 3 characters from index 4, "two". Blank text gives an empty
// string.
std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// These words travel as the format= argument and have to match the comparisons in
// ChildConverter::Convert; one it does not know is refused there.
const char* FormatName(DocumentFormat format) {
    switch (format) {
        case DocumentFormat::Epub:
            return "epub";
        case DocumentFormat::Markdown:
            return "markdown";
        case DocumentFormat::Text:
            return "text";
        case DocumentFormat::Pdf:
            return "pdf";
        case DocumentFormat::Word:
            return "word";
        case DocumentFormat::Office:
            return "office";
        case DocumentFormat::Unknown:
            break;
    }
    return "unknown";
}

// ---- The child's side ---------------------------------------------------------------------

// A failure of the conversion with its exit status (1: cannot convert, 2: over a limit).
struct Refusal {
    int status;
    std::string reason;
};

// Lives in the child process and handles one document. It expects the job folder as its working
// directory, which RunProcess has set, and keeps its intermediate files there; the service removes
// the folder afterwards.
class ChildConverter {
public:
    ChildConverter(std::map<std::string, std::string> args) : args_(std::move(args)) {}

    int Run() {
        try {
            // From here on this process and the tools it runs read only the system's folders
            // and the job folder, write only the job folder and reach no network. Without the
            // kernel's support the checks of the readers stand alone (the service says so at
            // its start).
            std::string why;
            EnterConversionSandbox(
                dir(),
                {Arg("pdfinfo"), Arg("pdftotext"), Arg("pdftoppm"), Arg("pandoc"), Arg("soffice")},
                &why);
            // Comes after the sandbox call, since this is where the foreign document is first
            // opened.
            Convert();
            return 0;
        } catch (const Refusal& refusal) {
            // Standard error is convert.log here, and ConvertInChild takes its last line as the
            // reason to show.
            std::fprintf(stderr, "%s\n", refusal.reason.c_str());
            return refusal.status;
        }
    }

private:
    std::string Arg(const std::string& key) const {
        auto found = args_.find(key);
        // A missing key reads as an empty string; for a tool path that means the same as not
        // installed, which the readers test before use.
        return found == args_.end() ? std::string() : found->second;
    }
    fs::path dir() const { return fs::current_path(); }

    // Passes on just these five variables. ConvertInChild has pointed HOME and TMPDIR at the job
    // folder, so the tools put their settings and temporary files there too.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (const char* name : {"PATH", "HOME", "TMPDIR", "LANG", "LC_ALL"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        return env;
    }

    // Runs a document tool inside the job folder; its standard error goes to tools.log.
    int Tool(const std::vector<std::string>& args, const fs::path& out = {}) {
        ProcessOptions options;
        options.dir = dir();
        options.stdout_path = out;
        // Kept apart from convert.log, so that the chatter of a tool cannot become the reason
        // reported for a refusal.
        options.stderr_path = dir() / "tools.log";
        options.env = Environment();
        // The limit counts for each tool process by itself, not for all of them together. A
        // missing or zero value means no limit.
        options.memory_limit = std::strtoull(Arg("max-memory").c_str(), nullptr, 10);
        // No time limit and no group of its own: the tool stays in the child's group and is killed
        // with it when the service ends the conversion. Callers treat anything but 0 as failure,
        // including the -1 of a crashed tool.
        return RunProcess(args, options).status;
    }

    void Convert() {
        std::string format = Arg("format");
        fs::path input = Arg("input");
        std::optional<pack::Document> document;
        if (format == "epub" || format == "markdown" || format == "text") {
            // A document from outside: its pictures come from its own archive or data URIs.
            InputRefusal refusal;
            // Only a refusal over a limit gives exit status 2; any other problem with the input
            // gives 1.
            document = format == "epub" ? ReadEpubDocument(input, limits_, &refusal)
                       : format == "markdown"
                           ? ReadMarkdownDocument(input, PictureSource::DataOnly, limits_, &refusal)
                           : ReadTextDocument(input, limits_, &refusal);
            if (!document)
                throw Refusal{refusal.over_limit ? 2 : 1, Simplify(refusal.reason, input)};
        } else if (format == "pdf") {
            document = Pdf(input);
        } else if (format == "word") {
            document = Word(input);
        } else if (format == "office") {
            // Two steps: LibreOffice writes a PDF, which then goes the same way as an uploaded
            // one, page limit included.
            document = Pdf(OfficeToPdf(input));
        } else {
            throw Refusal{1, "no converter for this kind of document"};
        }
        // Every branch above has filled the document or thrown. The name given at upload replaces
        // a title found inside the document.
        document->title = Arg("title");
        writer::Book book = pack::Paginate(*document, pack::PackOptions());
        long max_pages = std::atol(Arg("max-pages").c_str());
        // Checked after pagination, because only then is the real page count known: a PDF within
        // the limit can still flow into more book pages than it had itself.
        if (long(book.pages.size()) > max_pages)
            throw Refusal{2, "the book would have more than " + std::to_string(max_pages) +
                                 " pages (the service's limit)"};
        writer::Bytes bytes = writer::WriteBook(book);
        unsigned long long max_bytes = std::strtoull(Arg("max-bytes").c_str(), nullptr, 10);
        // Tested on the finished bytes in memory, so a book over the limit is refused before
        // anything is written.
        if (bytes.size() > max_bytes)
            throw Refusal{2, "the book would be larger than " + std::to_string(max_bytes >> 20) +
                                 " MB (the service's limit)"};
        std::ofstream out(Arg("output"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so the test below also catches a disk that fills up at the
        // last moment.
        out.close();
        if (!out) throw Refusal{1, "the book file could not be written"};
    }

    // Messages of the packer's readers name the job's file; the home page needs none of it.
    static std::string Simplify(std::string message, const fs::path& input) {
        // Replaces each occurrence, so "/data/jobs/42/input.epub: bad archive" becomes "the
        // document: bad archive".
        for (size_t at; (at = message.find(input.string())) != std::string::npos;)
            message.replace(at, input.string().size(), "the document");
        return message;
    }

    // PDF: the text of every page in reading order; a page without text becomes its picture.
    pack::Document Pdf(const fs::path& input) {
        if (Arg("pdfinfo").empty() || Arg("pdftotext").empty() || Arg("pdftoppm").empty())
            throw Refusal{1, "poppler's PDF tools are not installed on the service"};
        fs::path info = dir() / "pdfinfo.txt";
        if (Tool({Arg("pdfinfo"), input.string()}, info) != 0)
            throw Refusal{1, "not a readable PDF file"};
        long pages = 0;
        std::istringstream lines(ReadText(info));
        // pdfinfo prints a line such as "Pages:   12"; atol skips the blanks after the 6
        // characters of the label and gives 12. Without such a line pages stays 0 and the file is
        // refused below.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Pages:", 0) == 0) pages = std::atol(line.c_str() + 6);
        long max_pages = std::atol(Arg("max-pages").c_str());
        if (pages < 1) throw Refusal{1, "the PDF file has no pages"};
        // Refused before any text is extracted or picture drawn, as the loop below may run a tool
        // once for each page.
        if (pages > max_pages)
            throw Refusal{2, "the PDF has " + std::to_string(pages) + " pages, more than the " +
                                 std::to_string(max_pages) + " the service takes"};
        fs::path text_file = dir() / "text.txt";
        if (Tool({Arg("pdftotext"), "-enc", "UTF-8", "-eol", "unix", input.string(),
                  text_file.string()}) != 0)
            throw Refusal{1, "the text of the PDF could not be read"};
        std::string text = ReadText(text_file);

        pack::Document doc;
        size_t start = 0;
        for (long page = 1; page <= pages; ++page) {
            // pdftotext ends each page with a form feed: "one\f\ftwo\f" gives "one", an empty page
            // 2 and "two". Once the text is used up start equals its size, for which substr
            // returns an empty string, so any remaining pages count as pages without text.
            size_t end = text.find('\f', start);
            std::string page_text =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() : end + 1;
            // The number of blocks before the page doubles as the index of its first block. If it
            // has not grown, the page added nothing; otherwise that block gets the page break and
            // the contents entry.
            size_t first = doc.blocks.size();
            AddParagraphs(page_text, &doc);
            if (doc.blocks.size() == first) AddPagePicture(input, page, &doc);
            if (doc.blocks.size() == first) continue;  // neither text nor a picture
            doc.blocks[first].page_break = true;
            doc.contents.push_back({"Page " + std::to_string(page), 0, first});
        }
        if (doc.blocks.empty()) throw Refusal{1, "the PDF holds neither text nor pictures"};
        return doc;
    }

    // Paragraphs are separated by empty lines; the lines of one are joined (without a space
    // after a character outside ASCII, as between Chinese characters).
    static void AddParagraphs(const std::string& text, pack::Document* doc) {
        std::string paragraph;
        auto flush = [&] {
            if (paragraph.empty()) return;
            pack::Run run;
            run.text = paragraph;
            // The -1 stands for no picture; AddPagePicture puts an index into the images there.
            doc->blocks.push_back({0, {run}, -1, false});
            paragraph.clear();
        };
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            size_t a = line.find_first_not_of(" \t\r");
            if (a == std::string::npos) {
                flush();
                continue;
            }
            line = line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
            if (!paragraph.empty() && uint8_t(paragraph.back()) < 0x80) paragraph += ' ';
            paragraph += line;
        }
        // The last paragraph usually has no empty line after it and would be lost without this.
        flush();
    }

    void AddPagePicture(const fs::path& input, long page, pack::Document* doc) {
        std::string prefix = (dir() / ("page-" + std::to_string(page))).string();
        // With -singlefile the output is exactly the prefix plus ".png", without a page number
        // added. -scale-to bounds the longer side to 1200 pixels, whatever the size of the page.
        if (Tool({Arg("pdftoppm"), "-f", std::to_string(page), "-l", std::to_string(page), "-png",
                  "-r", "110", "-scale-to", "1200", "-singlefile", input.string(), prefix}) != 0)
            return;
        std::string png = ReadText(prefix + ".png");
        // Removed at once, so that a long scanned document does not pile up a picture per page in
        // the job folder.
        fs::remove(prefix + ".png");
        if (png.empty()) return;
        doc->images.push_back(std::move(png));
        doc->blocks.push_back({0, {}, int(doc->images.size()) - 1, false});
    }

    // DOCX, ODT and RTF through pandoc's HTML; pictures are read from the document's own
    // archive, never from a path or an address the document names.
    pack::Document Word(const fs::path& input) {
        if (Arg("pandoc").empty()) throw Refusal{1, "pandoc is not installed on the service"};
        std::string ext = input.extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        // FormatOf lets only .docx, .odt and .rtf come this way, so docx is what remains after the
        // other two.
        std::string from = ext == ".odt" ? "odt" : ext == ".rtf" ? "rtf" : "docx";
        fs::path html = dir() / "document.html";
        // --sandbox: pandoc reads nothing but its input (no files or addresses it names).
        if (Tool({Arg("pandoc"), "--sandbox", "--from=" + from, "--to=html5", "--wrap=none",
                  "--output=" + html.string(), input.string()}) != 0)
            throw Refusal{1, "pandoc could not read the document (" + Detail() + ")"};
        std::string unreadable;
        std::optional<pack::ZipReader> zip;
        // RTF is not a ZIP archive. If the archive of the others cannot be opened, the conversion
        // goes on with the text and any embedded data URIs.
        if (from != "rtf") zip = pack::ZipReader::OpenFile(input.string(), &unreadable);
        auto picture = [&zip, this](const std::string& src) -> std::optional<std::string> {
            if (auto data = DataUriBytes(src, limits_.picture_bytes)) return data;
            if (!zip) return std::nullopt;
            // A DOCX keeps its pictures below word/, while the HTML names them without it:
            // "media/image1.png" is found as "word/media/image1.png". ODT names match as they are.
            for (const std::string& name : {src, "word/" + src}) {
                const pack::ZipEntry* entry = zip->Find(name);
                // Entries above 64 MiB are passed over before they are unpacked.
                if (!entry || entry->size > (uint64_t(64) << 20)) continue;
                std::string error;
                if (auto data = zip->Read(name, &error)) return data;
            }
            return std::nullopt;
        };
        std::string markup = ReadText(html);
        // Checked before the HTML is parsed, so that an extremely long run of text is refused
        // instead of being laid out.
        if (LongestWord(markup) > limits_.line_bytes)
            throw Refusal{2, "the document holds a run of text without a space longer than " +
                                 std::to_string(limits_.line_bytes >> 10) +
                                 " KB (the service's limit)"};
        std::string error;
        auto doc = pack::ReadHtml(markup, picture, &error);
        if (!doc) throw Refusal{1, error};
        if (doc->blocks.empty()) throw Refusal{1, "the document holds no text"};
        return std::move(*doc);
    }

    // The other office formats: LibreOffice writes a PDF first.
    fs::path OfficeToPdf(const fs::path& input) {
        if (Arg("soffice").empty()) throw Refusal{1, "LibreOffice is not installed on the service"};
        fs::path out = dir() / "office";
        fs::create_directories(out);
        // LibreOffice locks its user profile, so a profile inside the job folder lets several
        // conversions run side by side.
        if (Tool({Arg("soffice"), "--headless", "--norestore", "--nolockcheck", "--nodefault",
                  "-env:UserInstallation=file://" + (dir() / "profile").string(), "--convert-to",
                  "pdf", "--outdir", out.string(), input.string()}) != 0)
            throw Refusal{1, "LibreOffice could not read the document"};
        // LibreOffice names its output after the input: input.xls becomes office/input.pdf. Its
        // exit status alone does not prove that a file was written, hence the check that follows.
        fs::path pdf = out / (input.stem().string() + ".pdf");
        if (!fs::exists(pdf)) throw Refusal{1, "LibreOffice could not read the document"};
        return pdf;
    }

    // The last line a tool wrote to standard error, short.
    std::string Detail() const {
        std::string line = LastLine(ReadText(dir() / "tools.log"));
        // Cut to 160 bytes, because the text becomes part of the reason stored with the document.
        if (line.size() > 160) line = line.substr(0, 160) + "...";
        return line.empty() ? "no message" : line;
    }

    std::map<std::string, std::string> args_;
    InputLimits limits_;
};

}  // namespace

// Returns an absolute path, which RunProcess needs because execve does not search PATH. The first
// match in PATH order wins, and an empty result means not found.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        // Skips empty and relative entries, whose meaning would change with the working folder;
        // the child works in a different one from the service.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        // Directories also carry the execute bit, so access alone would accept a folder of that
        // name.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ConverterTools FindConverterTools(const std::string& soffice) {
    ConverterTools tools;
    tools.pdfinfo = FindProgram("pdfinfo");
    tools.pdftotext = FindProgram("pdftotext");
    tools.pdftoppm = FindProgram("pdftoppm");
    tools.pandoc = FindProgram("pandoc");
    // The setting "none" switches LibreOffice off even where it is installed, another value is
    // used as the path, and an empty one starts the search under both common names.
    if (soffice == "none") {
        tools.soffice.clear();
    } else if (!soffice.empty()) {
        tools.soffice = soffice;
    } else {
        tools.soffice = FindProgram("soffice");
        if (tools.soffice.empty()) tools.soffice = FindProgram("libreoffice");
    }
    return tools;
}

// Decides by the extension in lower case, so "Report.PDF" counts as a PDF. The file itself is
// opened only for ".etc".
DocumentFormat FormatOf(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".epub") return DocumentFormat::Epub;
    if (ext == ".md" || ext == ".markdown") return DocumentFormat::Markdown;
    if (ext == ".txt") return DocumentFormat::Text;
    if (ext == ".pdf") return DocumentFormat::Pdf;
    if (ext == ".docx" || ext == ".odt" || ext == ".rtf") return DocumentFormat::Word;
    for (const char* office : {".doc", ".xls", ".xlsx", ".ppt", ".pptx", ".pps", ".ppsx", ".pot",
                               ".potx", ".vsd", ".odp", ".sxw", ".sxi"})
        if (ext == office) return DocumentFormat::Office;
    if (ext == ".etc") {
        // Filled with zeros, so a file shorter than five bytes simply fails the comparison.
        char head[5] = {};
        std::ifstream in(file, std::ios::binary);
        in.read(head, 5);
        if (std::memcmp(head, "%PDF-", 5) == 0) return DocumentFormat::Pdf;
    }
    return DocumentFormat::Unknown;
}

ConversionResult ConvertInChild(const std::string& program, const fs::path& job_dir,
                                const fs::path& input, DocumentFormat format,
                                const std::string& title, const ConverterTools& tools,
                                const ConversionLimits& limits, const std::atomic<bool>& cancel) {
    ProcessOptions options;
    options.dir = job_dir;
    options.stderr_path = job_dir / "convert.log";
    const char* path = std::getenv("PATH");
    options.env = {std::string("PATH=") + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
                   "HOME=" + job_dir.string(), "TMPDIR=" + job_dir.string(), "LANG=C.UTF-8",
                   "LC_ALL=C.UTF-8"};
    options.new_group = true;
    options.group_file = job_dir.string() + ".group";
    // Applies to every file the child and its tools write, intermediate ones included. The extra
    // 16 MiB leave them room above the book's own limit: with 64 MiB for the book, a file may
    // reach 80 MiB.
    options.file_limit = limits.bytes + (uint64_t(16) << 20);
    options.memory_limit = kSanitizedBuild ? 0 : limits.memory;
    options.seconds = limits.seconds;
    options.cancel = &cancel;
    ProcessResult run = RunProcess(
        {program, "--convert-document", "format=" + std::string(FormatName(format)),
         "input=" + input.string(), "output=" + (job_dir / "book.tomelo").string(),
         "title=" + title, "max-pages=" + std::to_string(limits.pages),
         "max-bytes=" + std::to_string(limits.bytes), "max-memory=" + std::to_string(limits.memory),
         "pdfinfo=" + tools.pdfinfo, "pdftotext=" + tools.pdftotext, "pdftoppm=" + tools.pdftoppm,
         "pandoc=" + tools.pandoc, "soffice=" + tools.soffice},
        options);
    ConversionResult result;
    std::string reason = LastLine(ReadText(job_dir / "convert.log"));
    // Cancelling and running out of time come first, because the process was killed in both cases
    // and its status says nothing. Status 0 counts only if the book file is there as well.
    if (run.cancelled) {
        result.outcome = ConversionOutcome::Cancelled;
    } else if (run.timed_out) {
        result.outcome = ConversionOutcome::OverLimit;
        result.reason = "the conversion took longer than " + std::to_string(limits.seconds) +
                        " seconds (the service's limit) and was stopped";
    } else if (run.status == 0 && fs::exists(job_dir / "book.tomelo")) {
        result.outcome = ConversionOutcome::Converted;
    } else if (run.status == 2) {
        result.outcome = ConversionOutcome::OverLimit;
        result.reason = reason;
    } else {
        result.outcome = ConversionOutcome::Failed;
        // Only status 1 comes with a reason written for the user. After a crash the last line of
        // the log could be anything, so a general sentence takes its place.
        result.reason = run.status == 1 && !reason.empty()
                            ? reason
                            : "the converter stopped unexpectedly (a damaged document?)";
    }
    return result;
}

// A process group is ended only if two things agree: a .group file names it and one of its members
// works inside the jobs folder. The number alone is not enough, because the system may have given
// it to an unrelated program since.
int EndLeftoverConversions(const fs::path& jobs_dir) {
    std::error_code ec;
    // Resolved because the cwd links in /proc show real paths. The closing slash keeps a neighbour
    // such as "jobs-old" from matching "jobs".
    const std::string inside = fs::weakly_canonical(jobs_dir, ec).string() + "/";
    // Every process of ours: its group and its working folder.
    std::vector<std::pair<pid_t, pid_t>> processes;  // (pid, group)
    std::map<pid_t, bool> group_works_here;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = pid_t(std::atol(name.c_str()));
        std::string stat = ReadText(it->path() / "stat");
        // "pid (command) state ppid pgrp ...": the command may hold spaces and brackets.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0, group = 0;
        if (!(fields >> state >> ppid >> group)) continue;
        std::error_code link;
        std::string cwd = fs::read_symlink(it->path() / "cwd", link).string();
        if (link) continue;  // not ours to look at
        processes.push_back({pid, pid_t(group)});
        if (cwd.rfind(inside, 0) == 0) group_works_here[pid_t(group)] = true;
    }
    int ended = 0;
    for (auto it = fs::directory_iterator(jobs_dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".group") continue;
        pid_t group = pid_t(std::atol(ReadText(it->path()).c_str()));
        // An empty or damaged file reads as 0, and kill would take 0 as the caller's own group and
        // -1 as every process it may signal.
        if (group <= 1 || !group_works_here.count(group)) continue;
        kill(-group, SIGKILL);
        ++ended;
        // Gone before the job folders are removed under them (a second at most).
        for (int i = 0; i < 100 && kill(-group, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended;
}

int ConvertDocumentMain(const std::vector<std::string>& args) {
    std::map<std::string, std::string> values;
    for (const auto& arg : args) {
        // Splits at the first equals sign, so a title may hold more of them: "title=a=b" gives the
        // key "title" and the value "a=b".
        size_t equals = arg.find('=');
        if (equals == std::string::npos) return 1;
        values[arg.substr(0, equals)] = arg.substr(equals + 1);
    }
    return ChildConverter(std::move(values)).Run();
}

}  // namespace tomelo::service
