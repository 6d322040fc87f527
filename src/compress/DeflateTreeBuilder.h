#pragma once
// Builds the length-limited Huffman code of one alphabet (literal/length, distance or
// bit-length codes) from symbol frequencies, and accounts for the block's coded size.
//
// The construction is fixed bit for bit, because the code lengths end up in the stream:
// a min-heap ordered by frequency, then by subtree depth; pairs of smallest nodes are
// merged; lengths above the alphabet's maximum are repaired by moving leaves (counted per
// bit length) and then handed out again to the symbols in order of frequency; finally
// canonical codes are assigned and bit-reversed for LSB-first output.

#include <cassert>
#include <cstdint>

#include "compress/DeflateEncodeTables.h"

namespace torvak {

class DeflateTreeBuilder {
public:
    // One alphabet to build. freq[0..elems-1] are the leaf frequencies; codes[0..elems]
    // receives the lengths and codes (entries past the largest used symbol get length 0).
    struct Alphabet {
        const uint32_t* freq;
        deflate::CodeEntry* codes;
        int elems;
        int maxLength;
        const uint8_t* extraBits; // extra bits of symbol extraBase + i
        int extraBase;
        const deflate::CodeEntry* staticTree; // fixed code of the alphabet, or null
    };

    // Builds the code. Adds the block's coded size of these symbols (code plus extra bits,
    // frequency-weighted) with the new code to optimalBits and with the fixed code to
    // staticBits. With fewer than two used symbols, symbols of frequency 1 are added so
    // that every code has at least one bit; their cost is taken off again.
    // Returns the largest symbol with a code (the "max code").
    int Build(const Alphabet& alphabet, int64_t& optimalBits, int64_t& staticBits);

    static constexpr int kHeapSize = 2 * deflate::kLitLenCodes + 1; // 573

private:
    // A heap entry: the node's sort key (frequency, then depth) above its number, so that
    // the heap needs no lookups to compare. Depths stay below 512 and frequencies of a
    // block far below 2^23.
    uint64_t Entry(int n) const {
        assert(depth_[n] < 512 && freq_[n] < (1u << 23));
        return (static_cast<uint64_t>(freq_[n]) << 9 | depth_[n]) << 10 | static_cast<uint64_t>(n);
    }
    static int NodeOf(uint64_t entry) { return static_cast<int>(entry & 1023); }
    // Heap order: smaller frequency first, equal frequencies by smaller depth; entries with
    // equal keys count as "smaller" whichever is asked first (as the heap code relies on).
    static bool Smaller(uint64_t a, uint64_t b) { return a <= (b | 1023); }
    void DownHeap(int k);
    void GenerateLengths(const Alphabet& alphabet, int maxCode, int64_t& optimalBits,
                         int64_t& staticBits);

    uint32_t freq_[kHeapSize];
    uint64_t pq_[kHeapSize]; // the heap (1-based) of entries
    uint16_t depth_[kHeapSize];
    uint16_t parent_[kHeapSize];
    uint16_t length_[kHeapSize];
    int heap_[kHeapSize]; // [heapMax_, kHeapSize): nodes in order of increasing frequency
    int heapLen_ = 0;
    int heapMax_ = 0;
    uint16_t blCount_[deflate::kMaxBits + 1];
};

} // namespace torvak
