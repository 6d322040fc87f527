#pragma once
// Huffman decoding tables of the Deflate decompressor.
//
// A table is indexed by the next bits of the stream (least-significant bit first, which is
// the bit-reversed code). The main table has 2^rootBits entries; codes longer than rootBits
// continue in a subtable, found through a link entry in the main table, that is indexed by
// the bits after the first rootBits. Every entry is 32 bits:
//
//   bits  0-7   bits to drop for this entry: code length plus the length's or distance's
//               extra bits (so the extra bits are (buffer & mask(total)) >> codeLength)
//   bits  8-11  code length; for a subtable link, the subtable's index width
//   bits 12-15  kind flags (none set: a length or distance base with extra bits)
//   bits 16-31  value: literal byte, base length, base distance, code-length symbol, or the
//               subtable's offset from the start of the table
//
// Literal/length and distance entries already hold the base values and extra-bit counts of
// the length and distance codes, so the decoder does no second lookup. Symbols that a valid
// stream cannot use (literal/length 286 and 287; distance 28-31, which reach beyond the
// 16384-byte window, and the undefined 30 and 31) decode to invalid entries, as do the
// unused slots of an incomplete code.

#include <cstdint>

namespace torvak {

struct DecodeEntry {
    static constexpr uint32_t kLiteral = 0x1000;
    static constexpr uint32_t kEndOfBlock = 0x2000;
    static constexpr uint32_t kSubtable = 0x4000;
    static constexpr uint32_t kInvalid = 0x8000;

    static unsigned TotalBits(uint32_t entry) { return entry & 0xFF; }
    static unsigned CodeBits(uint32_t entry) { return (entry >> 8) & 0xF; }
    static unsigned Value(uint32_t entry) { return entry >> 16; }
};

// Which alphabet a table decodes; it decides the entries' values and which incomplete codes
// are accepted.
enum class DecodeAlphabet {
    CodeLength, // the 19 code-length symbols of a dynamic block header
    LitLen,     // literals, end of block and lengths
    Distance,   // distances
};

// Main-table widths, and table sizes large enough for any code that passes the checks of
// BuildDecodeTable (see DecodeTableBound).
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kLitLenRootBits = 11;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kMaxCodeBits = 15;

// Upper bound on the entries of a table for `symbols` symbols: the main table plus the
// subtables. A subtable of width d holds a complete code of depth d below its prefix, so it
// takes at least d + 1 of the symbols; 2^d / (d + 1) grows with d, so the entries are at most
// symbols * 2^D / (D + 1) for the deepest possible subtable width D = maxBits - rootBits.
constexpr unsigned DecodeTableBound(unsigned symbols, unsigned rootBits, unsigned maxBits) {
    if (maxBits <= rootBits)
        return 1u << rootBits;
    unsigned depth = maxBits - rootBits;
    return (1u << rootBits) + (symbols * (1u << depth) + depth) / (depth + 1);
}

constexpr unsigned kLitLenTableSize = DecodeTableBound(288, kLitLenRootBits, kMaxCodeBits);
constexpr unsigned kDistanceTableSize = DecodeTableBound(32, kDistanceRootBits, kMaxCodeBits);
constexpr unsigned kCodeLengthTableSize = 1u << kCodeLengthRootBits;

// Builds the decoding table for the code lengths lengths[0..count) (each 0-15; 0 = unused).
// Returns 0, CS_E_CODE_LENGTHS for over-subscribed lengths, for an incomplete code (accepted
// only for a literal/length or distance code that has a single code of length 1, and for a
// distance code with no codes at all), or for a literal/length code without the end-of-block
// code; CS_E_TABLE_OVERFLOW when the table would need more than `capacity` entries.
int BuildDecodeTable(const uint8_t* lengths, unsigned count, DecodeAlphabet alphabet,
                     unsigned rootBits, uint32_t* table, unsigned capacity);

// Looks up the entry for the bits at the bottom of `bits`, following a subtable link.
inline uint32_t LookupDecodeEntry(const uint32_t* table, unsigned rootBits, uint64_t bits) {
    uint32_t entry = table[bits & ((1u << rootBits) - 1)];
    if (entry & DecodeEntry::kSubtable) {
        unsigned width = DecodeEntry::CodeBits(entry);
        entry = table[DecodeEntry::Value(entry) + ((bits >> rootBits) & ((1u << width) - 1))];
    }
    return entry;
}

} // namespace torvak
