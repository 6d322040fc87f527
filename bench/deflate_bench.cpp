// Deflate compression benchmark: every 64 KiB chunk of the benchmark corpus is compressed
// as one independent stream, the way the archiver does it, by
//   - our compressor at level 2 (option 0x23),
//   - zlib's deflate configured like our level 2: raw stream, 16 KiB window (windowBits
//     -14), memLevel 8, lazy matching with good 6, lazy 8, nice 258, chain 16,
//   - zlib's level 2 (same window).
// Reports MB/s and the compressed size in percent of the input, and at the end the ratios
// of the medians (run with --benchmark_repetitions=N for medians). A fourth benchmark runs
// ours and the lazily configured zlib chunk by chunk in turn and reports the ratio of their
// times, which a busy machine disturbs far less than separate runs.
//
//   TORVAK_BENCH_CORPUS=/path/to/corpus  [TORVAK_BENCH_MAX_BYTES=N]  deflate_bench
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
        Corpus c = torvak::bench::LoadCorpusOrExplain(max ? std::strtoull(max, nullptr, 0) : 0);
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

// Our compressor at level 2, one stream per chunk.
class Ours {
public:
    // Compressed size of the chunk's stream, or -1 when it did not finish in one call.
    int64_t Compress(const std::vector<uint8_t>& chunk) {
        uint32_t read = 0, written = 0;
        const int32_t size = static_cast<int32_t>(chunk.size());
        int rc = compressor_->Compress(size, chunk.data(), size, out_.data(),
                                       static_cast<int32_t>(out_.size()), 0x23, &read, &written);
        return rc == 1 ? written : -1;
    }
    const uint8_t* Output() const { return out_.data(); }

private:
    std::unique_ptr<torvak::DeflateCompressor> compressor_ =
        std::make_unique<torvak::DeflateCompressor>();
    std::vector<uint8_t> out_ = std::vector<uint8_t>(kOutCapacity);
};

// zlib's deflate, one raw stream (16 KiB window) per chunk. tune = {good, lazy, nice, chain}
// or null.
class Zlib {
public:
    Zlib(int level, const int* tune) : tune_(tune) {
        ok_ = deflateInit2(&zs_, level, Z_DEFLATED, -14, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Zlib() {
        if (ok_)
            deflateEnd(&zs_);
    }
    Zlib(const Zlib&) = delete;
    Zlib& operator=(const Zlib&) = delete;

    bool ok() const { return ok_; }
    // As Ours::Compress.
    int64_t Compress(const std::vector<uint8_t>& chunk) {
        deflateReset(&zs_); // resets the level's parameters: tune again
        if (tune_)
            deflateTune(&zs_, tune_[0], tune_[1], tune_[2], tune_[3]);
        zs_.next_in = const_cast<Bytef*>(chunk.data());
        zs_.avail_in = static_cast<uInt>(chunk.size());
        zs_.next_out = out_.data();
        zs_.avail_out = static_cast<uInt>(out_.size());
        if (deflate(&zs_, Z_FINISH) != Z_STREAM_END)
            return -1;
        return static_cast<int64_t>(zs_.total_out);
    }
    const uint8_t* Output() const { return out_.data(); }

private:
    z_stream zs_{};
    const int* tune_;
    bool ok_ = false;
    std::vector<uint8_t> out_ = std::vector<uint8_t>(kOutCapacity);
};

// Level 6 selects zlib's lazy matcher; deflateTune sets our level 2's parameters.
const int kLazyLikeLevel2[4] = {6, 8, 258, 16};

template <typename Codec> void RunCodec(benchmark::State& state, Codec& codec) {
    const Corpus& corpus = TheCorpus();
    uint64_t compressed = 0;
    uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        compressed = 0;
        for (const auto& chunk : corpus.chunks) {
            int64_t size = codec.Compress(chunk);
            if (size < 0) {
                state.SkipWithError("a chunk did not compress in one call");
                return;
            }
            compressed += static_cast<uint64_t>(size);
        }
        benchmark::DoNotOptimize(codec.Output());
    }
    SetResults(state, compressed, gAllocations.load() - allocationsBefore);
}

void BM_OursLevel2(benchmark::State& state) {
    Ours ours;
    RunCodec(state, ours);
}

void RunZlib(benchmark::State& state, int level, const int* tune) {
    Zlib zlib(level, tune);
    if (!zlib.ok()) {
        state.SkipWithError("deflateInit2 failed");
        return;
    }
    RunCodec(state, zlib);
}

void BM_ZlibLazyLikeLevel2(benchmark::State& state) {
    RunZlib(state, 6, kLazyLikeLevel2);
}

// Both compressors chunk by chunk in turn (the order alternating), each call timed: on a
// shared machine whatever slows one down slows the other down alike, so the ratio of their
// times is steadier than the ratio of two separate runs. Reports the ratio ("ours/zlib",
// throughput of ours over zlib's lazily configured deflate) and both throughputs.
void BM_InterleavedOursVsZlibLazy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const Corpus& corpus = TheCorpus();
    Ours ours;
    Zlib zlib(6, kLazyLikeLevel2);
    if (!zlib.ok()) {
        state.SkipWithError("deflateInit2 failed");
        return;
    }
    double oursSeconds = 0, zlibSeconds = 0;
    auto timed = [](auto& codec, const std::vector<uint8_t>& chunk, double& seconds) {
        const auto start = Clock::now();
        int64_t size = codec.Compress(chunk);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        return size;
    };
    for (auto _ : state) {
        oursSeconds = zlibSeconds = 0;
        for (size_t i = 0; i < corpus.chunks.size(); ++i) {
            const auto& chunk = corpus.chunks[i];
            bool ok = true;
            if (i & 1) {
                ok &= timed(zlib, chunk, zlibSeconds) >= 0;
                ok &= timed(ours, chunk, oursSeconds) >= 0;
            } else {
                ok &= timed(ours, chunk, oursSeconds) >= 0;
                ok &= timed(zlib, chunk, zlibSeconds) >= 0;
            }
            if (!ok) {
                state.SkipWithError("a chunk did not compress in one call");
                return;
            }
        }
    }
    const double bytes = static_cast<double>(corpus.totalBytes);
    state.counters["ours/zlib"] = zlibSeconds / oursSeconds;
    state.counters["ours_MB/s"] = bytes / oursSeconds / 1e6;
    state.counters["zlib_MB/s"] = bytes / zlibSeconds / 1e6;
}

void BM_ZlibLevel2(benchmark::State& state) {
    RunZlib(state, 2, nullptr);
}

BENCHMARK(BM_OursLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLazyLikeLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLevel2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedOursVsZlibLazy)->Unit(benchmark::kMillisecond)->Iterations(1);

// Console output as usual, and the median (or the only) run of each benchmark kept.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        double bytesPerSecond = 0;
        double sizePercent = 0;
        double interleavedRatio = 0;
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
                if (r.interleavedRatio != 0)
                    continue; // a ratio: only its median means something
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
        auto ratio = run.counters.find("ours/zlib");
        if (ratio != run.counters.end())
            r.interleavedRatio = ratio->second.value;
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
            if (res.interleavedRatio == 0)
                std::printf("  %-24s %8.1f MB/s  size %6.2f%%\n", name.c_str(),
                            res.bytesPerSecond / 1e6, res.sizePercent);
        if (const auto* both = find("BM_InterleavedOursVsZlibLazy"))
            std::printf("  interleaved chunk by chunk: ours / zlib lazy throughput %.2fx\n",
                        both->interleavedRatio);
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
