// Throughput of the Deflate decompressor against zlib's inflate, in the same run, on the
// benchmark corpus cut into independent 64 KiB chunks (the archiver's unit).
//
// Set-up: every chunk is compressed once with zlib (raw Deflate, windowBits -14, level 2,
// default memLevel and strategy). Our variant decodes the same bit stream moved behind our
// 8-byte header and a 2-bit filler count of 0; zlib decodes its own raw stream. zlib writes a
// stored block where a block does not shrink, which our format does not have: such chunks are
// compressed again with Z_FIXED, and chunks that still contain a stored block (incompressible
// data, which the archiver stores instead of compressing) are left out of both variants. The
// counts are printed. Every decoded chunk is checked against the original once before timing.
//
// Timed per chunk:
//   zlib_inflate_crc32   inflateReset + inflate(Z_FINISH) + crc32 over the output
//   ours_zlib_crc32      DeflateDecompressor::Decompress (one call) + zlib's crc32
//   ours_checksum        DeflateDecompressor::Decompress + the archive checksum
//   zlib_inflate, ours   the decoders alone
// Rates are of uncompressed bytes. The table at the end gives the medians of the
// repetitions and their ratios to zlib_inflate_crc32 (default: 5 repetitions, interleaved),
// and last the ratio of ours_checksum to zlib_inflate_crc32 against its goal of 2.5.
//
// The small_ variants do the same on small streams, as an archive of many small files has
// them: every 16th chunk cut into pieces of 100 to 600 bytes, each compressed on its own.
// There the block header and the decoding tables cost as much as the data; their ratios are
// to small_zlib_inflate_crc32.
//
// Environment: TORVAK_BENCH_CORPUS (the corpus directory), TORVAK_BENCH_MAX_BYTES (load at
// most this many bytes of it; default all).

#include "BenchCorpus.h"
#include "compress/ArchiveChecksum.h"
#include "compress/CsCodes.h"
#include "compress/DeflateDecompressor.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunk = 65536;

struct Prepared {
    std::vector<std::vector<uint8_t>> original;
    std::vector<std::vector<uint8_t>> raw;    // zlib's raw Deflate streams
    std::vector<std::vector<uint8_t>> stream; // the same bits in our stream format
    uint64_t bytes = 0;
    uint64_t compressedBytes = 0;
    size_t chunksRead = 0;
    size_t fixedChunks = 0;
    size_t skippedChunks = 0;
    uint64_t skippedBytes = 0;
};

Prepared g_data;
Prepared g_small;

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "inflate_bench: %s\n", what);
    std::exit(1);
}

std::vector<uint8_t> ZlibDeflate(z_stream& z, const std::vector<uint8_t>& chunk, int strategy) {
    if (deflateReset(&z) != Z_OK || deflateParams(&z, 2, strategy) != Z_OK)
        Die("deflateParams/deflateReset failed");
    std::vector<uint8_t> raw(deflateBound(&z, chunk.size()));
    z.next_in = const_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        Die("deflate did not finish");
    raw.erase(raw.end() - z.avail_out, raw.end());
    return raw;
}

// Our stream: header, filler count 0 (2 bits), zlib's bits shifted behind it, the padding
// and the trailing 0x00 byte.
std::vector<uint8_t> Realign(const std::vector<uint8_t>& raw, uint32_t declared) {
    std::vector<uint8_t> stream(torvak::CS_HEADER_SIZE);
    torvak::CsWriteHeader(stream.data(), static_cast<int32_t>(declared), 0x12, 2);
    unsigned carry = 0;
    for (uint8_t byte : raw) {
        stream.push_back(static_cast<uint8_t>(byte << 2 | carry));
        carry = byte >> 6;
    }
    stream.push_back(static_cast<uint8_t>(carry));
    stream.push_back(0);
    return stream;
}

// Decodes with ours; the return code, or -1 when the output differs from the original.
int CheckOurs(torvak::DeflateDecompressor& d, const std::vector<uint8_t>& stream,
              const std::vector<uint8_t>& original, std::vector<uint8_t>& out) {
    uint32_t read = 0;
    uint32_t written = 0;
    int rc = d.Decompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(), kChunk,
                          torvak::CS_OPT_FIRST, &read, &written);
    if (rc != torvak::CS_END)
        return rc;
    bool same =
        written == original.size() && std::equal(original.begin(), original.end(), out.begin());
    return same ? rc : -1;
}

// Compresses one piece of the corpus and adds it to `set`, unless zlib can only store it.
void Add(Prepared& set, z_stream& z, torvak::DeflateDecompressor& decompressor,
         std::vector<uint8_t> piece, std::vector<uint8_t>& out) {
    ++set.chunksRead;
    auto raw = ZlibDeflate(z, piece, Z_DEFAULT_STRATEGY);
    auto stream = Realign(raw, static_cast<uint32_t>(piece.size()));
    int rc = CheckOurs(decompressor, stream, piece, out);
    if (rc == torvak::CS_E_BLOCK_TYPE) {
        raw = ZlibDeflate(z, piece, Z_FIXED);
        stream = Realign(raw, static_cast<uint32_t>(piece.size()));
        rc = CheckOurs(decompressor, stream, piece, out);
        if (rc == torvak::CS_E_BLOCK_TYPE) {
            ++set.skippedChunks;
            set.skippedBytes += piece.size();
            return;
        }
        ++set.fixedChunks;
    }
    if (rc != torvak::CS_END) {
        std::fprintf(stderr, "chunk %zu: return code %d\n", set.original.size(), rc);
        Die("our decompressor failed on a zlib stream");
    }
    set.bytes += piece.size();
    set.compressedBytes += raw.size();
    set.raw.push_back(std::move(raw));
    set.stream.push_back(std::move(stream));
    set.original.push_back(std::move(piece));
}

void Prepare() {
    uint64_t maxBytes = 0;
    if (const char* env = std::getenv("TORVAK_BENCH_MAX_BYTES"))
        maxBytes = std::strtoull(env, nullptr, 10);
    auto corpus = torvak::bench::LoadCorpusOrExplain(maxBytes);

    z_stream z{};
    if (deflateInit2(&z, 2, Z_DEFLATED, -14, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Die("deflateInit2 failed");
    auto decompressor = std::make_unique<torvak::DeflateDecompressor>();
    std::vector<uint8_t> out(kChunk);
    uint32_t seed = 1;
    for (size_t i = 0; i < corpus.chunks.size(); ++i) {
        auto& chunk = corpus.chunks[i];
        if (i % 16 == 0) {
            for (size_t pos = 0; pos < chunk.size();) {
                seed = seed * 1103515245u + 12345u;
                const size_t size = std::min<size_t>(100 + (seed >> 8) % 501, chunk.size() - pos);
                Add(g_small, z, *decompressor,
                    std::vector<uint8_t>(chunk.begin() + static_cast<ptrdiff_t>(pos),
                                         chunk.begin() + static_cast<ptrdiff_t>(pos + size)),
                    out);
                pos += size;
            }
        }
        Add(g_data, z, *decompressor, std::move(chunk), out);
    }
    deflateEnd(&z);
}

uint32_t ZlibCrc32(uint32_t reg, const uint8_t* data, size_t n) {
    return static_cast<uint32_t>(crc32(reg, data, static_cast<uInt>(n)));
}

uint32_t NoChecksum(uint32_t reg, const uint8_t*, size_t) {
    return reg;
}

template <uint32_t (*Checksum)(uint32_t, const uint8_t*, size_t), const Prepared* kSet>
void BM_Zlib(benchmark::State& state) {
    z_stream z{};
    if (inflateInit2(&z, -14) != Z_OK)
        Die("inflateInit2 failed");
    std::vector<uint8_t> out(kChunk);
    uint32_t reg = 0;
    for (auto _ : state) {
        for (const auto& raw : kSet->raw) {
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(raw.data());
            z.avail_in = static_cast<uInt>(raw.size());
            z.next_out = out.data();
            z.avail_out = kChunk;
            if (inflate(&z, Z_FINISH) != Z_STREAM_END)
                Die("inflate failed");
            reg = Checksum(reg, out.data(), kChunk - z.avail_out);
        }
        benchmark::DoNotOptimize(reg);
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSet->bytes));
}

template <uint32_t (*Checksum)(uint32_t, const uint8_t*, size_t), const Prepared* kSet>
void BM_Ours(benchmark::State& state) {
    auto decompressor = std::make_unique<torvak::DeflateDecompressor>();
    std::vector<uint8_t> out(kChunk);
    uint32_t reg = 0;
    for (auto _ : state) {
        for (const auto& stream : kSet->stream) {
            uint32_t read = 0;
            uint32_t written = 0;
            int rc =
                decompressor->Decompress(stream.data(), static_cast<int32_t>(stream.size()),
                                         out.data(), kChunk, torvak::CS_OPT_FIRST, &read, &written);
            if (rc != torvak::CS_END)
                Die("our decompressor failed");
            reg = Checksum(reg, out.data(), written);
        }
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSet->bytes));
}

uint32_t ArchiveChecksum(uint32_t reg, const uint8_t* data, size_t n) {
    return torvak::UpdateArchiveChecksum(reg, data, n);
}

BENCHMARK(BM_Zlib<ZlibCrc32, &g_data>)->Name("zlib_inflate_crc32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<ZlibCrc32, &g_data>)->Name("ours_zlib_crc32")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<ArchiveChecksum, &g_data>)->Name("ours_checksum")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib<NoChecksum, &g_data>)->Name("zlib_inflate")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<NoChecksum, &g_data>)->Name("ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib<ZlibCrc32, &g_small>)
    ->Name("small_zlib_inflate_crc32")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<ArchiveChecksum, &g_small>)
    ->Name("small_ours_checksum")
    ->Unit(benchmark::kMillisecond);

// Collects the median rate of each benchmark while the console reporter prints as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            auto it = run.counters.find("bytes_per_second");
            if ((median || single) && it != run.counters.end())
                medians[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // name -> bytes/s
};

} // namespace

int main(int argc, char** argv) {
    // Five repetitions, interleaved in random order so that a change in machine load does not
    // favour one variant, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    Prepare();
    std::printf(
        "corpus: %zu chunks read; timed %zu chunks, %llu bytes -> %llu bytes (%.1f%%); "
        "%zu chunks recompressed with Z_FIXED; %zu chunks (%llu bytes) left out "
        "(stored blocks)\n",
        g_data.chunksRead, g_data.original.size(), static_cast<unsigned long long>(g_data.bytes),
        static_cast<unsigned long long>(g_data.compressedBytes),
        100.0 * static_cast<double>(g_data.compressedBytes) / static_cast<double>(g_data.bytes),
        g_data.fixedChunks, g_data.skippedChunks,
        static_cast<unsigned long long>(g_data.skippedBytes));
    std::printf("small streams: %zu pieces, %llu bytes -> %llu bytes (%.1f%%); %zu recompressed "
                "with Z_FIXED; %zu (%llu bytes) left out\n",
                g_small.original.size(), static_cast<unsigned long long>(g_small.bytes),
                static_cast<unsigned long long>(g_small.compressedBytes),
                100.0 * static_cast<double>(g_small.compressedBytes) /
                    static_cast<double>(std::max<uint64_t>(g_small.bytes, 1)),
                g_small.fixedChunks, g_small.skippedChunks,
                static_cast<unsigned long long>(g_small.skippedBytes));
    std::printf("memory per decompressor object: %zu bytes\n", sizeof(torvak::DeflateDecompressor));

    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto median = [&](const std::string& name) {
        const auto found = reporter.medians.find(name);
        return found != reporter.medians.end() ? found->second : 0.0;
    };
    std::printf("\nMedian throughput (MB/s = 10^6 uncompressed bytes/s) and ratio to "
                "zlib_inflate_crc32 (small_: to small_zlib_inflate_crc32)\n");
    std::printf("%-26s %10s %8s\n", "variant", "MB/s", "ratio");
    for (const auto& [name, rate] : reporter.medians) {
        const bool small = name.rfind("small_", 0) == 0;
        const double reference = median(small ? "small_zlib_inflate_crc32" : "zlib_inflate_crc32");
        if (reference > 0)
            std::printf("%-26s %10.1f %8.2f\n", name.c_str(), rate / 1e6, rate / reference);
        else
            std::printf("%-26s %10.1f %8s\n", name.c_str(), rate / 1e6, "-");
    }
    // The headline figure: what extraction and verification pay per chunk (decode, then the
    // archive checksum) against zlib's inflate followed by its crc32; then the same for
    // small streams.
    const double reference = median("zlib_inflate_crc32");
    const double ours = median("ours_checksum");
    std::printf("\n");
    if (reference > 0 && ours > 0)
        std::printf("decoder plus checksum: %.2fx zlib's inflate plus crc32 (goal: at least "
                    "2.50x)\n",
                    ours / reference);
    const double smallReference = median("small_zlib_inflate_crc32");
    const double smallOurs = median("small_ours_checksum");
    if (smallReference > 0 && smallOurs > 0)
        std::printf("small streams: %.2fx zlib's inflate plus crc32\n", smallOurs / smallReference);
    return 0;
}
