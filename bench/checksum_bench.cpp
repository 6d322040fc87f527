// Throughput of the archive checksum against zlib's crc32 in the same run.
//
// The archive checksum is fed one 64 KiB chunk at a time by the writers and readers, so the
// main case is a 64 KiB buffer; 1 MiB shows the large-buffer rate, 4 KiB and 100 bytes the
// set-up cost. Each variant runs with repetitions; the table printed at the end uses the
// median rate of each and its ratio to zlib's crc32 on the same buffer size.
//
// Variants: "archive" is UpdateArchiveChecksum (what the program uses), "zlib_identity" is
// ~crc32(~reg, data) (the acceptable zlib-based equivalent), "portable" is the slice-by-8
// fallback, "bytewise" the table definition, and "zlib_crc32" the reference.
//
// Data: the benchmark corpus when TORVAK_BENCH_CORPUS (or ./corpus) holds one, else
// pseudo-random bytes; the checksum's speed does not depend on the bytes.

#include "BenchCorpus.h"
#include "compress/ArchiveChecksum.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using torvak::UpdateArchiveChecksum;

std::vector<uint8_t> g_data;

void LoadData() {
    constexpr size_t kBytes = 1 << 20;
    std::error_code ec;
    if (std::filesystem::is_directory(torvak::bench::CorpusDirectory(), ec)) {
        auto corpus = torvak::bench::LoadCorpus(kBytes);
        for (const auto& chunk : corpus.chunks)
            g_data.insert(g_data.end(), chunk.begin(), chunk.end());
    }
    std::mt19937 rng(12345);
    while (g_data.size() < kBytes)
        g_data.push_back(static_cast<uint8_t>(rng()));
    g_data.resize(kBytes);
}

template <uint32_t (*Fn)(uint32_t, const void*, size_t)> void BM_Checksum(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    uint32_t reg = 0;
    for (auto _ : state) {
        reg = Fn(reg, g_data.data(), n);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

uint32_t ZlibCrc32(uint32_t reg, const void* data, size_t n) {
    return static_cast<uint32_t>(crc32(reg, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

uint32_t ZlibIdentity(uint32_t reg, const void* data, size_t n) {
    return ~static_cast<uint32_t>(
        crc32(~reg & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {100, 4096, 65536, 1 << 20})
        b->Arg(n);
    b->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.05);
}

BENCHMARK(BM_Checksum<ZlibCrc32>)->Name("zlib_crc32")->Apply(Sizes);
BENCHMARK(BM_Checksum<UpdateArchiveChecksum>)->Name("archive")->Apply(Sizes);
BENCHMARK(BM_Checksum<ZlibIdentity>)->Name("zlib_identity")->Apply(Sizes);
BENCHMARK(BM_Checksum<torvak::UpdateArchiveChecksumPortable>)->Name("portable")->Apply(Sizes);
BENCHMARK(BM_Checksum<torvak::UpdateArchiveChecksumBytewise>)->Name("bytewise")->Apply(Sizes);

// Collects the median rate of every benchmark while the console reporter prints as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                medians[run.run_name.function_name][std::stoll(run.run_name.args)] =
                    it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<long long, double>> medians; // name -> size -> bytes/s
};

} // namespace

int main(int argc, char** argv) {
    LoadData();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ref = reporter.medians["zlib_crc32"];
    std::printf("\nMedian throughput (MB/s = 10^6 bytes/s) and ratio to zlib crc32; "
                "carry-less multiplication path: %s\n",
                torvak::ArchiveChecksumUsesClmul() ? "yes" : "no");
    std::printf("%-15s %10s %12s %8s\n", "variant", "bytes", "MB/s", "x zlib");
    for (const auto& [name, bySize] : reporter.medians)
        for (const auto& [size, rate] : bySize) {
            auto base = ref.find(size);
            double ratio = base != ref.end() && base->second > 0 ? rate / base->second : 0;
            std::printf("%-15s %10lld %12.0f %8.2f\n", name.c_str(), size, rate / 1e6, ratio);
        }
    return 0;
}
