#include "compress/DeflateBlockEncoder.h"

#include <cassert>
#include <cstring>

#include "compress/CpuFeatures.h"

namespace torvak {

using namespace deflate;

namespace {

// Per-block output tables of the symbol loop.
struct SymbolTables {
    struct Combined {
        uint32_t bits;
        uint32_t count;
    };
    struct DistanceEntry {
        uint16_t code;
        uint8_t length; // of the code
        uint8_t count;  // code plus extra bits
    };
    Combined litLen[512];
    DistanceEntry distances[32] = {};
};

// Sends the recorded symbols, each with one table lookup per half and one store. The writer
// is a local copy, so that its state stays in registers while bytes are stored.
[[gnu::always_inline]] inline void SymbolLoop(DeflateBitWriter& out, const uint32_t* syms,
                                              uint32_t count, const SymbolTables& t) {
    DeflateBitWriter w = out;
    // One symbol's bits and their count: at most 48 (a length code with its extra bits, a
    // distance code with its extra bits).
    auto symbol = [&t](uint32_t s, unsigned& n) {
        const SymbolTables::Combined& l = t.litLen[s & 511];
        const SymbolTables::DistanceEntry& d = t.distances[(s >> 9) & 31];
        n = l.count + d.count;
        return l.bits | static_cast<uint64_t>(d.code | (s >> 14) << d.length) << l.count;
    };
    uint32_t i = 0;
    // Two symbols per store when they fit beside the (at most 7) bits held, as nearly all do.
    for (; i + 1 < count; i += 2) {
        unsigned n1;
        unsigned n2;
        const uint64_t bits1 = symbol(syms[i], n1);
        const uint64_t bits2 = symbol(syms[i + 1], n2);
        if (n1 + n2 <= 56) [[likely]] {
            w.Put(bits1 | bits2 << n1, n1 + n2);
            w.Drain();
        } else {
            w.Put(bits1, n1);
            w.Drain();
            w.Put(bits2, n2);
            w.Drain();
        }
    }
    for (; i < count; ++i) {
        unsigned n;
        const uint64_t bits = symbol(syms[i], n);
        w.Put(bits, n);
        w.Drain();
    }
    out = w;
}

void WriteSymbolsGeneric(DeflateBitWriter& out, const uint32_t* syms, uint32_t count,
                         const SymbolTables& t) {
    SymbolLoop(out, syms, count, t);
}

#ifdef TORVAK_BMI2_VARIANTS
// Variable shifts are single instructions with BMI2 (three without it on many processors).
[[gnu::target("bmi2")]] void WriteSymbolsBmi2(DeflateBitWriter& out, const uint32_t* syms,
                                              uint32_t count, const SymbolTables& t) {
    SymbolLoop(out, syms, count, t);
}
#endif

void WriteSymbols(DeflateBitWriter& out, const uint32_t* syms, uint32_t count,
                  const SymbolTables& t) {
#ifdef TORVAK_BMI2_VARIANTS
    if (HasBmi2())
        return WriteSymbolsBmi2(out, syms, count, t);
#endif
    WriteSymbolsGeneric(out, syms, count, t);
}

} // namespace

void DeflateBlockEncoder::Reset(int level) {
    estimate_ = level > 2;
    ClearBlock();
}

void DeflateBlockEncoder::ClearBlock() {
    count_ = 0;
    matches_ = 0;
    std::memset(litFreq_, 0, sizeof litFreq_);
    std::memset(distFreq_, 0, sizeof distFreq_);
    litFreq_[kEndOfBlock] = 1; // every block ends with the end-of-block code
}

bool DeflateBlockEncoder::EndsEarly(int64_t blockBytes) const {
    // Upper bound of the coded size: 8 bits per symbol plus the distance bits.
    uint64_t bits = static_cast<uint64_t>(count_) * 8;
    for (std::size_t d = 0; d < kDistanceCodes; ++d)
        bits += static_cast<uint64_t>(distFreq_[d]) * (5 + kDistanceExtraBits[d]);
    uint64_t bytes = bits >> 3;
    return matches_ < count_ / 2 && blockBytes >= 0 &&
           bytes < static_cast<uint64_t>(blockBytes) / 2;
}

void DeflateBlockEncoder::CodeLengths(const CodeEntry* tree, int maxCode) {
    // Each item: the bit-length symbol, and above it the value of its extra bits.
    auto emit = [&](int symbol, int extra = 0) {
        blFreq_[symbol]++;
        lengthItems_[lengthItemCount_++] = static_cast<uint16_t>(symbol | extra << 8);
    };

    int prevLen = -1;
    int nextLen = tree[0].length;
    int count = 0;
    int maxCount = 7;
    int minCount = 4;
    if (nextLen == 0) {
        maxCount = 138;
        minCount = 3;
    }
    for (int n = 0; n <= maxCode; ++n) {
        int curLen = nextLen;
        nextLen = n < maxCode ? tree[n + 1].length : 0xFFFF; // guard ends the last run
        if (++count < maxCount && curLen == nextLen)
            continue;
        if (count < minCount) {
            do
                emit(curLen);
            while (--count != 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                emit(curLen);
                count--;
            }
            assert(count >= 3 && count <= 6);
            emit(kRepeat3To6, count - 3);
        } else if (count <= 10) {
            emit(kZeros3To10, count - 3);
        } else {
            emit(kZeros11To138, count - 11);
        }
        count = 0;
        prevLen = curLen;
        if (nextLen == 0) {
            maxCount = 138;
            minCount = 3;
        } else if (curLen == nextLen) {
            maxCount = 6;
            minCount = 3;
        } else {
            maxCount = 7;
            minCount = 4;
        }
    }
}

uint64_t DeflateBlockEncoder::Prepare() {
    int64_t optimal = 0;
    int64_t fixed = 0;
    litMax_ = builder_.Build({litFreq_, litCodes_, kLitLenCodes, kMaxBits, kLengthExtraBits.data(),
                              kLiterals + 1, kStaticLiteralTree.data()},
                             optimal, fixed);
    distMax_ = builder_.Build({distFreq_, distCodes_, kDistanceCodes, kMaxBits,
                               kDistanceExtraBits.data(), 0, kStaticDistanceTree.data()},
                              optimal, fixed);

    std::memset(blFreq_, 0, sizeof blFreq_);
    lengthItemCount_ = 0;
    CodeLengths(litCodes_, litMax_);
    CodeLengths(distCodes_, distMax_);
    builder_.Build({blFreq_, blCodes_, kBitLengthCodes, kMaxBitLengthBits,
                    kBitLengthExtraBits.data(), 0, nullptr},
                   optimal, fixed);
    int maxIndex = kBitLengthCodes - 1;
    for (; maxIndex >= 3; --maxIndex)
        if (blCodes_[kBitLengthOrder[static_cast<std::size_t>(maxIndex)]].length != 0)
            break;
    blCodesSent_ = maxIndex + 1;
    optimal += 3 * blCodesSent_ + 5 + 5 + 4;

    dynamic_ = (optimal + 3 + 7) / 8 < (fixed + 3 + 7) / 8;
    blockBits_ = 3 + static_cast<uint64_t>(dynamic_ ? optimal : fixed);
    return blockBits_;
}

void DeflateBlockEncoder::Write(DeflateBitWriter& out, bool final) {
#ifndef NDEBUG
    const uint64_t startBit = reinterpret_cast<uintptr_t>(out.Position()) * 8 + out.HeldBits();
#endif
    out.Put((dynamic_ ? 2u : 1u) << 1 | (final ? 1u : 0u), 3);
    if (dynamic_) {
        out.Put(static_cast<uint32_t>(litMax_ + 1 - 257), 5);
        out.Put(static_cast<uint32_t>(distMax_), 5);
        out.Put(static_cast<uint32_t>(blCodesSent_ - 4), 4);
        out.Drain();
        for (int rank = 0; rank < blCodesSent_; ++rank) {
            out.Put(blCodes_[kBitLengthOrder[static_cast<std::size_t>(rank)]].length, 3);
            out.Drain();
        }
        for (uint32_t i = 0; i < lengthItemCount_; ++i) {
            const uint32_t symbol = lengthItems_[i] & 0xFF;
            out.Put(blCodes_[symbol].code, blCodes_[symbol].length);
            out.Put(lengthItems_[i] >> 8, kBitLengthExtraBits[symbol]);
            out.Drain();
        }
    }
    const CodeEntry* lit = dynamic_ ? litCodes_ : kStaticLiteralTree.data();
    const CodeEntry* dist = dynamic_ ? distCodes_ : kStaticDistanceTree.data();

    // Output tables of the block: literals and lengths (with their extra bits) in one,
    // distance codes with the count of their extra bits in the other; a literal's entry
    // in the second table sends nothing.
    SymbolTables tables;
    for (int c = 0; c < kLiterals; ++c)
        tables.litLen[c] = {lit[c].code, lit[c].length};
    for (uint32_t lc = 0; lc < 256; ++lc) {
        const uint32_t code = kLengthTables.code[lc];
        const CodeEntry& e = lit[kLiterals + 1 + code];
        const uint32_t extraBits = kLengthExtraBits[code];
        const uint32_t extra = extraBits ? lc - kLengthTables.base[code] : 0;
        tables.litLen[kLiterals + lc] = {e.code | extra << e.length, e.length + extraBits};
    }
    for (std::size_t dc = 0; dc < kDistanceCodes; ++dc)
        tables.distances[dc] = {dist[dc].code, static_cast<uint8_t>(dist[dc].length),
                                static_cast<uint8_t>(dist[dc].length + kDistanceExtraBits[dc])};
    WriteSymbols(out, syms_, count_, tables);
    out.Put(lit[kEndOfBlock].code, lit[kEndOfBlock].length);
    out.Drain();
#ifndef NDEBUG
    const uint64_t endBit = reinterpret_cast<uintptr_t>(out.Position()) * 8 + out.HeldBits();
    assert(endBit - startBit == blockBits_);
#endif
    if (final) {
        out.AlignToByte();
        out.PutByte(0);
    }
    ClearBlock();
}

} // namespace torvak
