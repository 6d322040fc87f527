// Deflate compression benchmark: every 64 KiB chunk of the benchmark corpus is compressed
// as one independent stream, the way the archiver does it, by
//   - our compressor at level 2 (option 0x23),
//   - zlib's deflate configured like our level 2: raw stream, 16 KiB window (windowBits
//     -14), memLevel 8, lazy matching with good 6, lazy 8, nice 258, chain 16,
//   - zlib's level 2 (same window).
// Reports MB/s and the compressed size in percent of the input, and at the end the ratios
// of the medians (run with --benchmark_repetitions=N for medians).
//
//   TORVAK_BENCH_CORPUS=/path/to/corpus  [TORVAK_BENCH_MAX_BYTES=N]  deflate_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "compress/DeflateCompressor.h"

// Counts heap allocations, to show that compressing does not allocate per call.
namespace {
std::atomic<uint64_t> gAllocations{0};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using torvak::bench::Corpus;

const Corpus& TheCorpus() {
    static const Corpus corpus = [] {
        const char* max = std::getenv("TORVAK_BENCH_MAX_BYTES");
        Corpus c = torvak::bench::LoadCorpus(max ? std::strtoull(max, nullptr, 0) : 0);
        std::printf("corpus: %zu chunks, %llu bytes\n", c.chunks.size(),
                    static_cast<unsigned long long>(c.totalBytes));
        return c;
    }();
    return corpus;
}

constexpr size_t kOutCapacity = 2 * 65536 + 4096; // every chunk's stream fits in one call

void SetResults(benchmark::State& state, uint64_t compressed, uint64_t allocations) {
    const Corpus& corpus = TheCorpus();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
    state.counters["size%"] =
        100.0 * static_cast<double>(compressed) / static_cast<double>(corpus.totalBytes);
    state.counters["allocs"] = static_cast<double>(allocations);
}

void BM_OursLevel2(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    auto compressor = std::make_unique<torvak::DeflateCompressor>();
    std::vector<uint8_t> out(kOutCapacity);
    uint64_t compressed = 0;
    uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        compressed = 0;
        for (const auto& chunk : corpus.chunks) {
            uint32_t read = 0, written = 0;
            const int32_t size = static_cast<int32_t>(chunk.size());
            int rc = compressor->Compress(size, chunk.data(), size, out.data(),
                                          static_cast<int32_t>(out.size()), 0x23, &read, &written);
            if (rc != 1) {
                state.SkipWithError("compressor did not finish a chunk in one call");
                return;
            }
            compressed += written;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetResults(state, compressed, gAllocations.load() - allocationsBefore);
}

// zlib's deflate on one raw stream per chunk. tune = {good, lazy, nice, chain} or null.
void RunZlib(benchmark::State& state, int level, const int* tune) {
    const Corpus& corpus = TheCorpus();
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -14, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        state.SkipWithError("deflateInit2 failed");
        return;
    }
    std::vector<uint8_t> out(kOutCapacity);
    uint64_t compressed = 0;
    uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        compressed = 0;
        for (const auto& chunk : corpus.chunks) {
            deflateReset(&zs); // resets the level's parameters: tune again
            if (tune)
                deflateTune(&zs, tune[0], tune[1], tune[2], tune[3]);
            zs.next_in = const_cast<Bytef*>(chunk.data());
            zs.avail_in = static_cast<uInt>(chunk.size());
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("deflate did not finish a chunk");
                deflateEnd(&zs);
                return;
            }
            compressed += zs.total_out;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetResults(state, compressed, gAllocations.load() - allocationsBefore);
    deflateEnd(&zs);
}

void BM_ZlibLazyLikeLevel2(benchmark::State& state) {
    // Level 6 selects zlib's lazy matcher; deflateTune sets our level 2's parameters.
    static const int tune[4] = {6, 8, 258, 16};
    RunZlib(state, 6, tune);
}

void BM_ZlibLevel2(benchmark::State& state) {
    RunZlib(state, 2, nullptr);
}

BENCHMARK(BM_OursLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLazyLikeLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLevel2)->Unit(benchmark::kMillisecond);

// Console output as usual, and the median (or the only) run of each benchmark kept.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double bytesPerSecond = 0;
        double sizePercent = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single)
                results[run.run_name.function_name] = ResultOf(run);
            // The machine is shared: besides the median, the fastest repetition is the
            // least disturbed one.
            if (run.run_type == Run::RT_Iteration) {
                Result r = ResultOf(run);
                Result& best = fastest[run.run_name.function_name];
                if (r.bytesPerSecond > best.bytesPerSecond)
                    best = r;
            }
        }
    }

    std::map<std::string, Result> results; // medians
    std::map<std::string, Result> fastest;

private:
    static Result ResultOf(const Run& run) {
        Result r;
        auto bps = run.counters.find("bytes_per_second");
        auto size = run.counters.find("size%");
        if (bps != run.counters.end())
            r.bytesPerSecond = bps->second.value;
        if (size != run.counters.end())
            r.sizePercent = size->second.value;
        return r;
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TheCorpus();
    std::printf("compressor object: %zu bytes (all state inline; no allocation per call)\n",
                sizeof(torvak::DeflateCompressor));
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto summary = [](const char* title, const std::map<std::string, MedianReporter::Result>& r) {
        auto find = [&](const char* name) -> const MedianReporter::Result* {
            auto it = r.find(name);
            return it == r.end() ? nullptr : &it->second;
        };
        const auto* ours = find("BM_OursLevel2");
        const auto* lazy = find("BM_ZlibLazyLikeLevel2");
        const auto* z2 = find("BM_ZlibLevel2");
        std::printf("\n%s:\n", title);
        for (auto& [name, res] : r)
            std::printf("  %-24s %8.1f MB/s  size %6.2f%%\n", name.c_str(),
                        res.bytesPerSecond / 1e6, res.sizePercent);
        if (ours && lazy && lazy->bytesPerSecond > 0)
            std::printf("  ours / zlib lazy (level-2 parameters): throughput %.2fx, size %.4f\n",
                        ours->bytesPerSecond / lazy->bytesPerSecond,
                        ours->sizePercent / lazy->sizePercent);
        if (ours && z2 && z2->bytesPerSecond > 0)
            std::printf("  ours / zlib level 2:                   throughput %.2fx, size %.4f\n",
                        ours->bytesPerSecond / z2->bytesPerSecond,
                        ours->sizePercent / z2->sizePercent);
    };
    summary("medians", reporter.results);
    summary("fastest repetitions", reporter.fastest);
    return 0;
}
