// Turning a published document into a book file. The work runs in a child process of the
// service (the service's own program started with --convert-document), which in turn runs the
// document tools (poppler's pdfinfo, pdftotext and pdftoppm, pandoc, LibreOffice) as child
// processes: no shell, arguments as a list, a fresh job folder as working directory, home and
// temporary folder, and nothing written outside it. The service kills the whole process group
// when the time limit passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tomelo::service {

// Paths of the document tools; empty when the tool is not installed.
struct ConverterTools {
    std::string pdfinfo, pdftotext, pdftoppm, pandoc, soffice;
};

// Looks the tools up on PATH. `soffice` overrides LibreOffice's path: "none" leaves it out,
// empty looks for "soffice" (then "libreoffice").
ConverterTools FindConverterTools(const std::string& soffice);

// The path of an executable found on PATH; empty when there is none.
std::string FindProgram(const std::string& name);

enum class DocumentFormat { Epub, Markdown, Text, Pdf, Word, Office, Unknown };

// The format by the file name's extension; ".etc" files are recognised by their first bytes.
DocumentFormat FormatOf(const std::filesystem::path& file);

struct ConversionLimits {
    int seconds = 300;                     // wall-clock time for one document
    int pages = 3000;                      // pages of the book
    uint64_t bytes = uint64_t(256) << 20;  // size of the book file (and of any file written)
    // Address space of the converting process and of each tool it runs. (A build with the
    // address sanitizer cannot run under such a limit: there it holds for the tools only.)
    uint64_t memory = uint64_t(2) << 30;
};

enum class ConversionOutcome { Converted, Failed, OverLimit, Cancelled };

struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    std::string reason;  // why it failed, in words for the account's home page
};

// Converts `input` (inside `job_dir`) into `job_dir`/book.tomelo through a child process of
// `program` (this service's executable). Stops the child when `cancel` becomes true. The child
// leads a process group of its own, whose id is written to `job_dir` + ".group" while it runs;
// it and the tools it runs die with the thread that started them (the parent-death signal).
ConversionResult ConvertInChild(const std::string& program, const std::filesystem::path& job_dir,
                                const std::filesystem::path& input, DocumentFormat format,
                                const std::string& title, const ConverterTools& tools,
                                const ConversionLimits& limits, const std::atomic<bool>& cancel);

// Ends the process groups of conversions that a killed service left running: those named by
// the ".group" files of `jobs_dir` that still hold a process working inside `jobs_dir`. How
// many groups were ended. Call before the job folders are removed.
int EndLeftoverConversions(const std::filesystem::path& jobs_dir);

// The child's side: `tomelo-service --convert-document ARGS...`. Writes the book file and
// returns 0, or prints the reason as its last line on standard error and returns 1 (could not
// convert) or 2 (over a limit).
int ConvertDocumentMain(const std::vector<std::string>& args);

}  // namespace tomelo::service
