#pragma once
// Code tables of the Deflate bit stream as the compressor needs them: the length and
// distance code maps with their extra bits and bases, the fixed (static) Huffman codes,
// and the order in which the bit-length code lengths are sent. All built at compile time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvak::deflate {

constexpr int kLiterals = 256;
constexpr int kEndOfBlock = 256;
constexpr int kLengthCodes = 29;
constexpr int kLitLenCodes = kLiterals + 1 + kLengthCodes; // 286
constexpr int kDistanceCodes = 30;
constexpr int kBitLengthCodes = 19;
constexpr int kMaxBits = 15;         // longest literal/length or distance code
constexpr int kMaxBitLengthBits = 7; // longest bit-length code
constexpr int kRepeat3To6 = 16;      // repeat the previous length 3-6 times (2 extra bits)
constexpr int kZeros3To10 = 17;      // 3-10 zero lengths (3 extra bits)
constexpr int kZeros11To138 = 18;    // 11-138 zero lengths (7 extra bits)

inline constexpr std::array<uint8_t, kLengthCodes> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<uint8_t, kBitLengthCodes> kBitLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
inline constexpr std::array<uint8_t, kBitLengthCodes> kBitLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t BitReverse(uint32_t code, int length) {
    uint32_t result = 0;
    for (int i = 0; i < length; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return result;
}

constexpr std::array<uint8_t, 256> MakeByteReversal() {
    std::array<uint8_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n)
        t[n] = static_cast<uint8_t>(BitReverse(n, 8));
    return t;
}

inline constexpr std::array<uint8_t, 256> kReversedByte = MakeByteReversal();

// BitReverse for codes of 1-16 bits, by table.
inline uint32_t FastBitReverse(uint32_t code, int length) {
    uint32_t r =
        static_cast<uint32_t>(kReversedByte[code & 0xFF]) << 8 | kReversedByte[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

struct LengthTables {
    std::array<uint8_t, 256> code{}; // (match length - 3) -> length code 0-28
    std::array<uint16_t, kLengthCodes> base{};
};

constexpr LengthTables MakeLengthTables() {
    LengthTables t;
    std::size_t length = 0;
    std::size_t code = 0;
    for (; code < kLengthCodes - 1; ++code) {
        t.base[code] = static_cast<uint16_t>(length);
        for (int n = 0; n < (1 << kLengthExtraBits[code]); ++n)
            t.code[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 (index 255) has its own code 285 without extra bits; base stays 0 as the
    // code has no extra bits to subtract it from.
    t.code[length - 1] = static_cast<uint8_t>(code);
    return t;
}

struct DistanceTables {
    // (distance - 1) -> distance code: entries 0-255 for distances up to 256, entries
    // 256 + ((distance - 1) >> 7) above that.
    std::array<uint8_t, 512> code{};
    std::array<uint16_t, kDistanceCodes> base{}; // base of (distance - 1)
};

constexpr DistanceTables MakeDistanceTables() {
    DistanceTables t;
    std::size_t dist = 0;
    std::size_t code = 0;
    for (; code < 16; ++code) {
        t.base[code] = static_cast<uint16_t>(dist);
        for (int n = 0; n < (1 << kDistanceExtraBits[code]); ++n)
            t.code[dist++] = static_cast<uint8_t>(code);
    }
    dist >>= 7;
    for (; code < kDistanceCodes; ++code) {
        t.base[code] = static_cast<uint16_t>(dist << 7);
        for (int n = 0; n < (1 << (kDistanceExtraBits[code] - 7)); ++n)
            t.code[256 + dist++] = static_cast<uint8_t>(code);
    }
    return t;
}

inline constexpr LengthTables kLengthTables = MakeLengthTables();
inline constexpr DistanceTables kDistanceTables = MakeDistanceTables();

// Distance code of (distance - 1).
constexpr int DistanceCode(uint32_t distMinus1) {
    const uint32_t index = distMinus1 < 256 ? distMinus1 : 256 + (distMinus1 >> 7);
    return kDistanceTables.code[index];
}

// A Huffman code ready to send: bit-reversed code and its length.
struct CodeEntry {
    uint16_t code = 0;
    uint16_t length = 0;
};

// Assigns canonical codes (by increasing length, then by symbol) and bit-reverses them.
template <std::size_t N>
constexpr void AssignCanonicalCodes(std::array<CodeEntry, N>& codes, std::size_t count) {
    std::array<uint16_t, kMaxBits + 2> blCount{};
    for (std::size_t n = 0; n < count; ++n)
        blCount[codes[n].length]++;
    std::array<uint16_t, kMaxBits + 2> next{};
    uint32_t code = 0;
    blCount[0] = 0;
    for (std::size_t bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + blCount[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    for (std::size_t n = 0; n < count; ++n) {
        const uint16_t len = codes[n].length;
        if (len != 0)
            codes[n].code = static_cast<uint16_t>(BitReverse(next[len]++, len));
    }
}

constexpr std::array<CodeEntry, 288> MakeStaticLiteralTree() {
    std::array<CodeEntry, 288> t{};
    for (std::size_t n = 0; n < 288; ++n)
        t[n].length = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
    AssignCanonicalCodes(t, 288);
    return t;
}

constexpr std::array<CodeEntry, kDistanceCodes> MakeStaticDistanceTree() {
    std::array<CodeEntry, kDistanceCodes> t{};
    for (uint32_t n = 0; n < kDistanceCodes; ++n)
        t[n] = {static_cast<uint16_t>(BitReverse(n, 5)), 5};
    return t;
}

inline constexpr std::array<CodeEntry, 288> kStaticLiteralTree = MakeStaticLiteralTree();
inline constexpr std::array<CodeEntry, kDistanceCodes> kStaticDistanceTree =
    MakeStaticDistanceTree();

static_assert(kLengthTables.code[0] == 0 && kLengthTables.code[255] == 28);
static_assert(kLengthTables.code[254] == 27 && kLengthTables.base[27] == 227 - 3);
static_assert(DistanceCode(0) == 0 && DistanceCode(16121) == 27 && DistanceCode(16383) == 27);
static_assert(DistanceCode(24576) == 29 && kDistanceTables.base[29] == 24576);
static_assert(kStaticLiteralTree[0].code == BitReverse(0x30, 8));
static_assert(kStaticLiteralTree[256].code == 0 && kStaticLiteralTree[256].length == 7);
static_assert(kStaticLiteralTree[144].code == BitReverse(0x190, 9));

} // namespace torvak::deflate
