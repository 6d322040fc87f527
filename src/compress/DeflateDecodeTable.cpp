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

// The entry of each symbol without its code length: adding codeBits * kPerCodeBit puts the
// code length into both the code-length and the bits-to-drop fields.
constexpr uint32_t kPerCodeBit = 0x101;

struct EntryTemplates {
    uint32_t litLen[288];
    uint32_t distance[32];
    uint32_t codeLength[19];
    constexpr EntryTemplates() : litLen(), distance(), codeLength() {
        for (unsigned symbol = 0; symbol < 288; ++symbol) {
            if (symbol < 256)
                litLen[symbol] = Entry(DecodeEntry::kLiteral, symbol, 0, 0);
            else if (symbol == 256)
                litLen[symbol] = Entry(DecodeEntry::kEndOfBlock, 0, 0, 0);
            else if (symbol < 286)
                litLen[symbol] = Entry(0, kLengthBase[symbol - 257], 0, kLengthExtra[symbol - 257]);
            else
                litLen[symbol] = Entry(DecodeEntry::kInvalid, 0, 0, 0);
        }
        for (unsigned symbol = 0; symbol < 32; ++symbol)
            distance[symbol] = symbol < kValidDistanceCodes
                                   ? Entry(0, kDistanceBase[symbol], 0, kDistanceExtra[symbol])
                                   : Entry(DecodeEntry::kInvalid, 0, 0, 0);
        for (unsigned symbol = 0; symbol < 19; ++symbol)
            codeLength[symbol] = Entry(0, symbol, 0, 0);
    }
};
constexpr EntryTemplates kTemplates;

const uint32_t* TemplatesOf(DecodeAlphabet alphabet) {
    switch (alphabet) {
    case DecodeAlphabet::CodeLength:
        return kTemplates.codeLength;
    case DecodeAlphabet::LitLen:
        return kTemplates.litLen;
    case DecodeAlphabet::Distance:
        return kTemplates.distance;
    }
    return kTemplates.codeLength;
}

struct ByteReversal {
    uint8_t table[256];
    constexpr ByteReversal() : table() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                reversed |= ((byte >> bit) & 1) << (7 - bit);
            table[byte] = static_cast<uint8_t>(reversed);
        }
    }
};
constexpr ByteReversal kReversal;

// The `bits`-bit code `code` (1 <= bits <= 15) with its bits in reverse order: the order in
// which the stream sends them, least-significant bit first.
unsigned Reverse(unsigned code, unsigned bits) {
    const unsigned reversed16 = kReversal.table[code & 0xFF] << 8 | kReversal.table[code >> 8];
    return reversed16 >> (16 - bits);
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

constexpr unsigned kRuns = 4;

} // namespace

int BuildDecodeTable(const uint8_t* lengths, unsigned count, DecodeAlphabet alphabet,
                     unsigned rootBits, uint32_t* table, unsigned capacity) {
    // The symbols are counted, and later sorted, in four runs of consecutive symbols at once,
    // each with its own counters: neighbouring symbols often have the same length, and one
    // set of counters would make each step wait for the previous one's store.
    assert(count <= 288);
    const unsigned run = count / kRuns; // the last run also takes the count % kRuns left over
    unsigned runCount[kRuns][kMaxCodeBits + 1] = {};
    for (unsigned i = 0; i < run; ++i)
        for (unsigned r = 0; r < kRuns; ++r)
            ++runCount[r][lengths[r * run + i]];
    for (unsigned symbol = kRuns * run; symbol < count; ++symbol)
        ++runCount[kRuns - 1][lengths[symbol]];
    unsigned lengthCount[kMaxCodeBits + 1];
    for (unsigned bits = 0; bits <= kMaxCodeBits; ++bits)
        lengthCount[bits] =
            runCount[0][bits] + runCount[1][bits] + runCount[2][bits] + runCount[3][bits];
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
    // consecutive numbers, one more bit long at each change of length.
    // Unused symbols (length 0) go first and are skipped, which saves a branch per symbol.
    // Each run has its own next position for every length: after those of the runs before it.
    unsigned offset[kRuns][kMaxCodeBits + 1];
    unsigned start = 0;
    for (unsigned bits = 0; bits <= kMaxCodeBits; ++bits)
        for (unsigned r = 0; r < kRuns; ++r) {
            offset[r][bits] = start;
            start += runCount[r][bits];
        }
    uint16_t sorted[288];
    for (unsigned i = 0; i < run; ++i)
        for (unsigned r = 0; r < kRuns; ++r) {
            const unsigned symbol = r * run + i;
            sorted[offset[r][lengths[symbol]]++] = static_cast<uint16_t>(symbol);
        }
    for (unsigned symbol = kRuns * run; symbol < count; ++symbol)
        sorted[offset[kRuns - 1][lengths[symbol]]++] = static_cast<uint16_t>(symbol);

    const unsigned rootSize = 1u << rootBits;
    const unsigned rootMask = rootSize - 1;
    if (rootSize > capacity)
        return CS_E_TABLE_OVERFLOW;
    const uint32_t* const templates = TemplatesOf(alphabet);

    // Codes up to rootBits long, shortest first, in a table that doubles as the length grows:
    // while it is 2^filled entries wide, a code of `filled` bits takes exactly one slot, and
    // doubling it (a copy of its first half) repeats every shorter code for the bit above.
    unsigned filled = 1;
    while (filled < rootBits && lengthCount[filled] == 0)
        ++filled;
    if (left > 0) {
        // The slots no code reaches decode as invalid after one bit.
        std::fill(table, table + (1u << filled), DecodeEntry::kInvalid | 1u << 8 | 1u);
    }
    unsigned code = 0; // canonical code of the next symbol
    unsigned index = lengthCount[0];
    unsigned bits = 1;
    for (; bits <= rootBits; ++bits) {
        for (; filled < bits; ++filled)
            std::memcpy(table + (1u << filled), table, (sizeof *table) << filled);
        for (unsigned n = lengthCount[bits]; n > 0; --n) {
            const unsigned symbol = sorted[index++];
            table[Reverse(code++, bits)] = templates[symbol] + bits * kPerCodeBit;
        }
        code <<= 1;
    }
    for (; filled < rootBits; ++filled)
        std::memcpy(table + (1u << filled), table, (sizeof *table) << filled);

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
            const unsigned reversed = Reverse(code++, bits);
            if ((reversed & rootMask) != prefix) {
                prefix = reversed & rootMask;
                subWidth = SubtableWidth(remaining, bits, rootBits);
                subOffset = used;
                used += 1u << subWidth;
                if (used > capacity)
                    return CS_E_TABLE_OVERFLOW;
                table[prefix] = DecodeEntry::kSubtable | subOffset << 16 | subWidth << 8;
            }
            const uint32_t entry = templates[sorted[index++]] + bits * kPerCodeBit;
            for (unsigned slot = reversed >> rootBits; slot < 1u << subWidth;
                 slot += 1u << (bits - rootBits))
                table[subOffset + slot] = entry;
            --remaining[bits];
        }
        code <<= 1;
    }
    return 0;
}

} // namespace torvak
