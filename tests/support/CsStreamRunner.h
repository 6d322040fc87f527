#pragma once
// Test helpers that drive one compressed stream through the handle-level library calls with
// chosen piece sizes, recording every return code, and make test data of typical kinds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvak::test {

struct CsRunResult {
    int rc = 0;               // last return code (1 on success)
    std::vector<uint8_t> out; // all bytes written
    std::vector<int> codes;   // return code of every call, in order
};

// Compresses data on handle (which must be in use) with the first-call option word option.
// Each call offers at most inChunk bytes of input (0: everything left) and outChunk bytes of
// output space (the first call at least 8). Stops at code 1, a negative code, code 3 when
// all input has been offered, or after three calls in a row that moved nothing.
CsRunResult CompressOn(int handle, const std::vector<uint8_t>& data, uint32_t option,
                       size_t inChunk = 0, size_t outChunk = 1 << 20);

// Decompresses stream on handle. The first call offers at least the 8 header bytes.
CsRunResult DecompressOn(int handle, const std::vector<uint8_t>& stream, size_t inChunk = 0,
                         size_t outChunk = 1 << 20);

// Test data: English-like text, uniformly random bytes, a run of one value, and a mix of
// compressible and random stretches.
std::vector<uint8_t> TextData(size_t size, uint32_t seed = 1);
std::vector<uint8_t> RandomData(size_t size, uint32_t seed = 2);
std::vector<uint8_t> RunData(size_t size, uint8_t value);
std::vector<uint8_t> MixedData(size_t size, uint32_t seed = 3);

} // namespace torvak::test
