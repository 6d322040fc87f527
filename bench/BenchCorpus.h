#pragma once
// The benchmark corpus as the codec benchmarks see it: every regular file below a
// directory (made by make-corpus), read in sorted path order and cut into independent
// 64 KiB chunks, the way the archiver compresses file data.
//
// The directory comes from the environment variable TORVAK_BENCH_CORPUS; without it the
// benchmarks fall back to ./corpus.

#include <algorithm>
#include <cstdint>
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

// Loads at most maxBytes of the corpus (0 = all of it).
inline Corpus LoadCorpus(uint64_t maxBytes = 0) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDirectory()))
        if (entry.is_regular_file())
            files.push_back(entry.path());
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

} // namespace torvak::bench
