#pragma once
// The benchmark corpus as the codec benchmarks see it: every regular file below a
// directory (made by make-corpus), read in sorted path order and cut into independent
// 64 KiB chunks, the way the archiver compresses file data.
//
// The directory comes from the environment variable TORVAK_BENCH_CORPUS; without it the
// benchmarks fall back to ./corpus. bench/make-corpus makes one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace torvak::bench {

struct Corpus {
    std::vector<std::vector<uint8_t>> chunks; // each at most 65536 bytes
    uint64_t totalBytes = 0;
};

inline std::string CorpusDirectory() {
    const char* dir = std::getenv("TORVAK_BENCH_CORPUS");
    return dir && *dir ? dir : "corpus";
}

// Loads at most maxBytes of the corpus (0 = all of it). A folder that is missing or cannot be
// read gives an empty corpus (files that cannot be read are passed over).
inline Corpus LoadCorpus(uint64_t maxBytes = 0) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(CorpusDirectory(), ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    Corpus corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        for (size_t pos = 0; pos < data.size(); pos += 65536) {
            size_t len = std::min<size_t>(65536, data.size() - pos);
            corpus.chunks.emplace_back(data.begin() + pos, data.begin() + pos + len);
            corpus.totalBytes += len;
            if (maxBytes && corpus.totalBytes >= maxBytes)
                return corpus;
        }
    }
    return corpus;
}

// LoadCorpus for the benchmarks that need real data: without any, says how to make a corpus
// and ends the program with status 2.
inline Corpus LoadCorpusOrExplain(uint64_t maxBytes = 0) {
    Corpus corpus = LoadCorpus(maxBytes);
    if (corpus.totalBytes != 0)
        return corpus;
    std::fprintf(stderr,
                 "no benchmark corpus: the folder '%s' is missing, unreadable or holds no data.\n"
                 "Make one and name it in TORVAK_BENCH_CORPUS, for example:\n"
                 "  bench/make-corpus /tmp/corpus\n"
                 "  TORVAK_BENCH_CORPUS=/tmp/corpus build-rel/bench/deflate_bench\n",
                 CorpusDirectory().c_str());
    std::exit(2);
}

} // namespace torvak::bench
