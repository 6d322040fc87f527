// Speed of the manifest library on a manifest of 100,000 files: building it file by file,
// reading it back (header and body parse), comparing two manifests (equal bytes, and the same
// lines in reverse order, which looks every name up), and checking files against a loaded
// manifest. Hashing itself is timed against OpenSSL's EVP called directly on the same buffer,
// so the ratio shows what the hash layer adds.
//
// Each file has 100 bytes of content and a name of 26 bytes; the manifest is about 9.6 MB.

#include "manifest/Manifest.h"
#include "manifest/ManifestHash.h"
#include "manifest/ManifestText.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace torvak;

constexpr int kFiles = 100000;

const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        char name[64];
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "folder/sub/file-%06d.dat", i);
            list.emplace_back(name);
        }
        return list;
    }();
    return names;
}

std::string Content(int i) {
    return std::string(100, static_cast<char>('a' + i % 26));
}

std::unique_ptr<ManifestContext> Built(bool reversed = false) {
    auto ctx = std::make_unique<ManifestContext>();
    ManifestInit(ctx.get(), QIMCRYPTO_LIBRARY, nullptr, nullptr, nullptr);
    for (int k = 0; k < kFiles; ++k) {
        const int i = reversed ? kFiles - 1 - k : k;
        const std::string& name = Names()[static_cast<size_t>(i)];
        const std::string content = Content(i);
        ManifestEntry entry;
        ManifestOpenFile(ctx.get(), &entry, name.data(), name.size(), false);
        ManifestUpdateFile(&entry, content.data(), content.size());
        ManifestCloseFile(&entry);
    }
    return ctx;
}

void BM_Build(benchmark::State& state) {
    for (auto _ : state) {
        auto ctx = Built();
        benchmark::DoNotOptimize(ctx->textLength);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
    const auto built = Built();
    const std::string text = std::string(built->TextView()) + "\n";
    auto ctx = std::make_unique<ManifestContext>();
    for (auto _ : state) {
        ctx->Load(text);
        ctx->fileHash = HA_NONE;
        if (!ParseManifestHeader(*ctx) || !ParseManifestBody(*ctx))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(ctx->entryCount);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Compare(benchmark::State& state) {
    const bool reversed = state.range(0) != 0;
    auto internal = Built();
    auto external = Built(reversed);
    for (auto _ : state) {
        // A fresh index each round, so that the name look-ups are timed with it.
        const std::string text(internal->TextView());
        internal->Load(text);
        internal->mode = MANIFEST_MODE_READING;
        ParseManifestHeader(*internal);
        ParseManifestBody(*internal);
        if (ManifestCompare(internal.get(), external.get()) != SMF_OK)
            state.SkipWithError("manifests differ");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetLabel(reversed ? "reversed order (every name looked up)" : "equal bytes");
}
BENCHMARK(BM_Compare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CheckFiles(benchmark::State& state) {
    const auto built = Built();
    const std::string text = std::string(built->TextView()) + "\n";
    auto ctx = std::make_unique<ManifestContext>();
    for (auto _ : state) {
        ctx->Load(text);
        ctx->mode = MANIFEST_MODE_READING;
        ParseManifestHeader(*ctx);
        ParseManifestBody(*ctx);
        for (int i = 0; i < kFiles; ++i) {
            const std::string& name = Names()[static_cast<size_t>(i)];
            const std::string content = Content(i);
            ManifestEntry entry;
            ManifestOpenFile(ctx.get(), &entry, name.data(), name.size(), false);
            ManifestUpdateFile(&entry, content.data(), content.size());
            if (ManifestCloseFile(&entry) != SMF_OK)
                state.SkipWithError("digest differs");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CheckFiles)->Unit(benchmark::kMillisecond);

// The hash layer against EVP called directly, 1 MiB per call.
void BM_HashLayer(benchmark::State& state) {
    const std::vector<uint8_t> data(1 << 20, 0x5a);
    HashState hash;
    for (auto _ : state) {
        hash.Init(HA_SHA256);
        hash.Update(data.data(), data.size());
        hash.Final();
        benchmark::DoNotOptimize(hash.Digest()[0]);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HashLayer);

void BM_EvpDirect(benchmark::State& state) {
    const std::vector<uint8_t> data(1 << 20, 0x5a);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
        EVP_DigestUpdate(md, data.data(), data.size());
        EVP_DigestFinal_ex(md, digest, &length);
        benchmark::DoNotOptimize(digest[0]);
    }
    EVP_MD_CTX_free(md);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_EvpDirect);

} // namespace

BENCHMARK_MAIN();
