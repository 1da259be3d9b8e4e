// tomelo-pack: turns an EPUB, Markdown or plain text file into a book file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats.h"

using namespace tomelo::pack;

namespace {

const char kUsage[] =
    "usage: tomelo-pack [--page-size BYTES] [--fragment-size BYTES] [--title TEXT]\n"
    "                   [--author TEXT] INPUT OUTPUT.tomelo\n"
    "  INPUT: .epub (EPUB 2 or 3), .md / .markdown, or any other file as plain UTF-8 text\n";

}  // namespace

// Reads the options, then runs reader, pagination and writer in that order. Exit code 2 means a
// wrong command line, 1 a failed read or write.
int main(int argc, char** argv) {
    PackOptions options;
    std::string title, author, input, output;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the option's value and moves i past it. With no value left, end stays null and the
        // test fails. Text such as "12x" leaves *end at 'x', and an overflowing number is clamped
        // by strtoll to a limit outside the range, so both are refused.
        auto number = [&](size_t low, size_t high) {
            char* end = nullptr;
            long long v = i + 1 < argc ? std::strtoll(argv[++i], &end, 10) : -1;
            if (!end || *end || v < (long long)low || v > (long long)high) {
                std::fprintf(stderr, "tomelo-pack: %s needs a number from %zu to %zu\n",
                             arg.c_str(), low, high);
                std::exit(2);
            }
            return size_t(v);
        };
        if (arg == "--page-size")
            options.page_chars = number(200, 1000000);
        else if (arg == "--fragment-size")
            options.fragment_bytes = number(16, 65536);
        else if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (arg == "--author" && i + 1 < argc)
            author = argv[++i];
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && input.empty())
            input = arg;
        else if (!arg.empty() && arg[0] != '-' && output.empty())
            output = arg;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    std::optional<Document> doc = ReadDocument(input, &error);
    if (!doc) {
        std::fprintf(stderr, "tomelo-pack: %s\n", error.c_str());
        return 1;
    }
    // Applied before Paginate, which builds the book from the document. An empty option value
    // keeps the title or author that was read.
    if (!title.empty()) doc->title = title;
    if (!author.empty()) doc->author = author;
    auto book = Paginate(*doc, options);
    if (!WriteBookFile(output, book, &error)) {
        std::fprintf(stderr, "tomelo-pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: \"%s\" by %s, %zu pages, %zu contents entries, %zu pictures\n", output.c_str(),
                doc->title.c_str(), doc->author.empty() ? "unknown" : doc->author.c_str(),
                book.pages.size(), book.chapters.size(), book.images.size());
    return 0;
}
