#pragma once
// The compressor's level table and the constants of its LZ77 stage (16 KiB window).

#include <cstdint>

namespace torvak {

// Matching effort of one compression level.
struct DeflateLevel {
    uint16_t goodLength; // a previous match at least this long quarters the chain search
    uint16_t maxLazy;    // a previous match at least this long is taken without searching
    uint16_t maxChain;   // candidates examined per search
};

// Indexed by level; row 0 exists only to keep the indices natural (no option selects it).
inline constexpr DeflateLevel kDeflateLevels[10] = {
    {0, 0, 0},       // 0
    {4, 4, 16},      // 1
    {6, 8, 16},      // 2: the archiver's level
    {8, 16, 32},     // 3
    {8, 32, 64},     // 4
    {8, 64, 128},    // 5
    {8, 128, 256},   // 6
    {8, 128, 512},   // 7
    {32, 258, 1024}, // 8
    {32, 258, 4096}, // 9
};

// The level an option word selects: option >> 4 for option values 16-159, else 2.
constexpr int DeflateLevelFromOption(uint32_t option) {
    return option >= 16 && option <= 159 ? static_cast<int>(option >> 4) : 2;
}

namespace deflate {

constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1; // 262
constexpr uint32_t kWindowSize = 16384;
constexpr uint32_t kWindowBufferSize = 2 * kWindowSize; // the slide moves the upper half down
constexpr uint32_t kMaxDistance = kWindowSize - kMinLookahead; // 16122
constexpr uint32_t kTooFar = 4096;                             // farthest useful length-3 match
constexpr uint32_t kHashShift = 5;
constexpr uint32_t kHashSize = 16384;
constexpr uint32_t kHashMask = kHashSize - 1;
constexpr uint32_t kChainLinks = 4; // links kept per position: the next four of its chain
constexpr uint32_t kLiteralBufferLimit = 16383;  // symbols per block
constexpr uint32_t kDistanceBufferLimit = 16384; // matches per block

} // namespace deflate
} // namespace torvak
