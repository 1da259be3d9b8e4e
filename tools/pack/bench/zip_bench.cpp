// Reading every file of alice.epub (open, then each file in full) with our ZIP reader against
// libzip on the same file, in pairs that alternate within one run so that both see the same
// machine state; compare the medians of the two kinds.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <string>
#include <vector>

#include "zip_reader.h"

namespace {

const std::string kAlice = std::string(TOMELO_SHARED_FIXTURES) + "/epub/alice.epub";

void Ours(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::string reason, error;
        auto zip = tomelo::pack::ZipReader::OpenFile(kAlice, &reason);
        if (!zip) {
            state.SkipWithError(reason.c_str());
            return;
        }
        for (const tomelo::pack::ZipEntry& entry : zip->Entries()) {
            auto data = zip->Read(entry.name, &error);
            if (!data) {
                state.SkipWithError(error.c_str());
                return;
            }
            bytes += data->size();
            benchmark::DoNotOptimize(data->data());
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void Libzip(benchmark::State& state) {
    uint64_t bytes = 0;
    for (auto _ : state) {
        int code = 0;
        zip_t* zip = zip_open(kAlice.c_str(), ZIP_RDONLY, &code);
        if (!zip) {
            state.SkipWithError("libzip cannot open the fixture");
            return;
        }
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(zip, zip_uint64_t(i), 0, &st);
            std::string data(size_t(st.size), '\0');
            zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0);
            zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
            if (f) zip_fclose(f);
            if (got != zip_int64_t(st.size)) {
                zip_discard(zip);
                state.SkipWithError("libzip cannot read the fixture");
                return;
            }
            bytes += data.size();
            benchmark::DoNotOptimize(data.data());
        }
        zip_discard(zip);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// Five rounds of the pair, each kind in turn.
const bool kRegistered = [] {
    for (int round = 1; round <= 5; ++round) {
        benchmark::RegisterBenchmark(("ReadAlice/ours/" + std::to_string(round)).c_str(), Ours)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("ReadAlice/libzip/" + std::to_string(round)).c_str(), Libzip)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
