// The converter's XML reader against libxml2 (the reader it replaced for EPUB files), both
// parsing every XML file of the shared alice.epub from memory into a tree; and the whole EPUB
// conversion (ZIP, XML, walk, pagination) for scale.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "formats.h"
#include "xml_tree.h"
#include "zip_reader.h"

namespace {

const std::string kAlice = std::string(TOMELO_SHARED_FIXTURES) + "/epub/alice.epub";

// The archive is unpacked on the first call only, inside the initializer of the static vector.
// Later calls return the same strings, so both readers parse identical bytes that are already in
// memory.
const std::vector<std::string>& AliceXml() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        std::string reason, error;
        auto zip = tomelo::pack::ZipReader::OpenFile(kAlice, &reason);
        if (!zip) return out;
        for (const auto& entry : zip->Entries()) {
            const std::string& name = entry.name;
            // Files are chosen by suffix alone, compared with case, so pictures, style sheets and
            // other parts of the book stay out of the comparison. An entry that cannot be read is
            // left out for both readers alike.
            if (name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".xml"))
                if (auto bytes = zip->Read(name, &error)) out.push_back(std::move(*bytes));
        }
        return out;
    }();
    return files;
}

// This is the amount of XML one iteration parses, counted after decompression. Multiplied by the
// iteration count, it gives the throughput that makes the two readers comparable.
int64_t TotalBytes() {
    int64_t total = 0;
    for (const auto& f : AliceXml()) total += int64_t(f.size());
    return total;
}

void OwnReader(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& file : AliceXml()) {
            tomelo::xml::ParseError error;
            auto root = tomelo::xml::Parse(file, &error);
            if (!root) state.SkipWithError(error.message.c_str());
            // Keeps the compiler from dropping a parse whose result is not used. The tree is
            // destroyed at the end of this loop body, so freeing it is part of the measured time.
            benchmark::DoNotOptimize(root);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(OwnReader);

void Libxml2Reader(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& file : AliceXml()) {
            xmlDoc* doc = xmlReadMemory(file.data(), int(file.size()), "x", nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (!doc) state.SkipWithError("libxml2 refused a file");
            benchmark::DoNotOptimize(doc);
            // Freed inside the timed loop to match the destruction of the tree in OwnReader. A
            // null document is accepted here, so a refused file needs no branch.
            xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(Libxml2Reader);

// Starts from the path in each iteration, unlike the two readers above, and lays the pages out
// with default options. Encoding and writing the book file are not included.
void WholeEpub(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto doc = tomelo::pack::ReadEpub(kAlice, &error);
        if (!doc) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(tomelo::pack::Paginate(*doc, {}));
    }
}
BENCHMARK(WholeEpub);

}  // namespace

BENCHMARK_MAIN();
