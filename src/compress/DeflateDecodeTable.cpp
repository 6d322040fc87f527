#include "compress/DeflateDecodeTable.h"

#include "compress/CsCodes.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace torvak {

namespace {

// Length codes 257-285: base length and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance codes 0-27: base distance and extra bits. Codes 28 and 29 (16385 and more) lie
// beyond the window and are invalid here.
constexpr unsigned kValidDistanceCodes = 28;
constexpr uint16_t kDistanceBase[kValidDistanceCodes] = {
    1,   2,   3,   4,   5,   7,   9,    13,   17,   25,   33,   49,   65,   97,
    129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289};
constexpr uint8_t kDistanceExtra[kValidDistanceCodes] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12};

constexpr uint32_t Entry(uint32_t flags, unsigned value, unsigned codeBits, unsigned extraBits) {
    return flags | value << 16 | codeBits << 8 | (codeBits + extraBits);
}

uint32_t SymbolEntry(DecodeAlphabet alphabet, unsigned symbol, unsigned codeBits) {
    switch (alphabet) {
    case DecodeAlphabet::CodeLength:
        return Entry(0, symbol, codeBits, 0);
    case DecodeAlphabet::LitLen:
        if (symbol < 256)
            return Entry(DecodeEntry::kLiteral, symbol, codeBits, 0);
        if (symbol == 256)
            return Entry(DecodeEntry::kEndOfBlock, 0, codeBits, 0);
        if (symbol < 286)
            return Entry(0, kLengthBase[symbol - 257], codeBits, kLengthExtra[symbol - 257]);
        return Entry(DecodeEntry::kInvalid, 0, codeBits, 0);
    case DecodeAlphabet::Distance:
        if (symbol < kValidDistanceCodes)
            return Entry(0, kDistanceBase[symbol], codeBits, kDistanceExtra[symbol]);
        return Entry(DecodeEntry::kInvalid, 0, codeBits, 0);
    }
    return Entry(DecodeEntry::kInvalid, 0, codeBits, 0);
}

// The bit-reversed form of (code + 1), given the bit-reversed form of a `bits`-bit code:
// adding one at the top bit and carrying downwards.
unsigned NextReversed(unsigned reversed, unsigned bits) {
    unsigned bit = 1u << (bits - 1);
    while (reversed & bit)
        bit >>= 1;
    return bit ? (reversed & (bit - 1)) + bit : 0;
}

// Width of a subtable whose first code has `bits` bits. Canonical codes below one root prefix
// fill its subtree from the left, longest last; `remaining` counts the codes of each length
// not placed yet (the current one included). Walk down from `bits`, counting how much of the
// subtree those codes take, until it is full.
unsigned SubtableWidth(const unsigned* remaining, unsigned bits, unsigned rootBits) {
    unsigned width = bits - rootBits;
    int left = 1 << width; // free slots of the subtree at depth `width`
    for (;;) {
        left -= static_cast<int>(remaining[width + rootBits]);
        if (left <= 0 || width + rootBits == kMaxCodeBits)
            return width;
        ++width;
        left <<= 1;
    }
}

} // namespace

int BuildDecodeTable(const uint8_t* lengths, unsigned count, DecodeAlphabet alphabet,
                     unsigned rootBits, uint32_t* table, unsigned capacity) {
    unsigned lengthCount[kMaxCodeBits + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol)
        ++lengthCount[lengths[symbol]];
    unsigned codes = count - lengthCount[0];

    // Kraft sum: `left` is the number of unused codes of the current length.
    int left = 1;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
        left = 2 * left - static_cast<int>(lengthCount[bits]);
        if (left < 0)
            return CS_E_CODE_LENGTHS; // over-subscribed
    }
    if (left > 0) {
        // Incomplete: only a lone 1-bit code (a block that uses a single distance, or only the
        // end-of-block code) or a distance code with no codes at all (a block of literals).
        bool lone = codes == 1 && lengthCount[1] == 1;
        bool none = codes == 0 && alphabet == DecodeAlphabet::Distance;
        if (alphabet == DecodeAlphabet::CodeLength || !(lone || none))
            return CS_E_CODE_LENGTHS;
    }
    if (alphabet == DecodeAlphabet::LitLen && (count <= 256 || lengths[256] == 0))
        return CS_E_CODE_LENGTHS; // no end-of-block code

    // Symbols in canonical order: by code length, then by symbol. Their codes are then
    // consecutive numbers, so the bit-reversed code can simply be incremented in reverse.
    unsigned offset[kMaxCodeBits + 2] = {};
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits)
        offset[bits + 1] = offset[bits] + lengthCount[bits];
    uint16_t sorted[288];
    assert(count <= 288);
    for (unsigned symbol = 0; symbol < count; ++symbol)
        if (lengths[symbol] != 0)
            sorted[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);

    const unsigned rootSize = 1u << rootBits;
    const unsigned rootMask = rootSize - 1;
    if (rootSize > capacity)
        return CS_E_TABLE_OVERFLOW;
    if (left > 0) {
        // The slots no code reaches decode as invalid after one bit.
        std::fill(table, table + rootSize, DecodeEntry::kInvalid | 1u << 8 | 1u);
    }

    // Codes up to rootBits long: a code of `bits` bits fills every main-table slot whose low
    // bits equal its reversed code.
    unsigned reversed = 0; // reversed code of the current symbol
    unsigned index = 0;
    unsigned bits = 1;
    for (; bits <= rootBits && bits <= kMaxCodeBits; ++bits) {
        for (unsigned n = lengthCount[bits]; n > 0; --n) {
            const uint32_t entry = SymbolEntry(alphabet, sorted[index++], bits);
            for (unsigned slot = reversed; slot < rootSize; slot += 1u << bits)
                table[slot] = entry;
            reversed = NextReversed(reversed, bits);
        }
    }

    // Longer codes: all codes below a root prefix are consecutive in canonical order, so a
    // subtable is opened whenever the prefix changes, as wide as the longest of its codes
    // (which comes last).
    unsigned remaining[kMaxCodeBits + 1];
    std::memcpy(remaining, lengthCount, sizeof remaining);
    unsigned used = rootSize;
    unsigned prefix = rootSize; // none open
    unsigned subOffset = 0;
    unsigned subWidth = 0;
    for (; bits <= kMaxCodeBits; ++bits) {
        for (unsigned n = lengthCount[bits]; n > 0; --n) {
            if ((reversed & rootMask) != prefix) {
                prefix = reversed & rootMask;
                subWidth = SubtableWidth(remaining, bits, rootBits);
                subOffset = used;
                used += 1u << subWidth;
                if (used > capacity)
                    return CS_E_TABLE_OVERFLOW;
                table[prefix] = DecodeEntry::kSubtable | subOffset << 16 | subWidth << 8;
            }
            const uint32_t entry = SymbolEntry(alphabet, sorted[index++], bits);
            for (unsigned slot = reversed >> rootBits; slot < 1u << subWidth;
                 slot += 1u << (bits - rootBits))
                table[subOffset + slot] = entry;
            reversed = NextReversed(reversed, bits);
            --remaining[bits];
        }
    }
    return 0;
}

} // namespace torvak
