#include "compress/DeflateFastLoop.h"

#include "compress/CpuFeatures.h"
#include "compress/DeflateDecodeTable.h"

#if defined(__GNUC__) || defined(__clang__)
#define TORVAK_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define TORVAK_ALWAYS_INLINE inline
#endif

namespace torvak {

namespace {

TORVAK_ALWAYS_INLINE void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

TORVAK_ALWAYS_INLINE void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

TORVAK_ALWAYS_INLINE void Store8(uint8_t* to, uint64_t word) {
    std::memcpy(to, &word, 8);
}

// 8 - 8 % period for the periods 2..7: the largest multiple of the period within 8 bytes.
constexpr uint8_t kPeriodStep[8] = {0, 0, 8, 6, 8, 5, 6, 7};

// Bytes a match copy may write past the end of the match: it writes at least 32 bytes from
// its start, and copies at least one (fewer than 3 only where the older part of the match
// came from the window).
constexpr unsigned kCopyOverrun = 31;

// Copies `length` (1..258) bytes from `distance` back (both within the output) and returns
// the end of the copy. May write up to kCopyOverrun bytes past the end.
TORVAK_ALWAYS_INLINE uint8_t* CopyWithin(uint8_t* op, unsigned distance, unsigned length) {
    uint8_t* const end = op + length;
    const uint8_t* src = op - distance;
    if (distance >= 8) [[likely]] {
        // Most matches are short: the first 32 bytes in 8-byte words whatever the distance,
        // so that the common case takes no branch on it. Each load reads only bytes already
        // final, even when source and target overlap: the target runs at least a word ahead.
        Copy8(op, src);
        Copy8(op + 8, src + 8);
        Copy8(op + 16, src + 16);
        Copy8(op + 24, src + 24);
        if (length > 32) [[unlikely]] {
            op += 32;
            src += 32;
            if (distance >= 16) {
                do {
                    Copy16(op, src);
                    op += 16;
                    src += 16;
                } while (op < end);
            } else {
                do {
                    Copy8(op, src);
                    Copy8(op + 8, src + 8);
                    op += 16;
                    src += 16;
                } while (op < end);
            }
        }
    } else if (distance == 1) {
        uint64_t run = src[0] * uint64_t{0x0101010101010101};
        do {
            Store8(op, run);
            Store8(op + 8, run);
            op += 16;
        } while (op < end);
    } else {
        // A period of 2..7 bytes: the first 8 bytes one at a time (each copy reads a byte
        // already final, so the period repeats by itself), then that 8-byte image stored
        // again and again, stepping by a multiple of the period.
        for (unsigned i = 0; i < 8; ++i)
            op[i] = src[i];
        uint64_t word;
        std::memcpy(&word, op, 8);
        const unsigned step = kPeriodStep[distance];
        for (op += step; op < end; op += step)
            Store8(op, word);
    }
    return end;
}

// The main-table entry only: a subtable link is followed where a literal was not found.
TORVAK_ALWAYS_INLINE uint32_t LookupLitLen(const uint32_t* table, uint64_t bits) {
    return table[bits & ((1u << kLitLenRootBits) - 1)];
}

TORVAK_ALWAYS_INLINE uint32_t LookupDistance(const uint32_t* table, uint64_t bits) {
    return table[bits & ((1u << kDistanceRootBits) - 1)];
}

TORVAK_ALWAYS_INLINE uint32_t FollowLink(const uint32_t* table, unsigned rootBits, uint32_t link,
                                         uint64_t bits) {
    unsigned width = DecodeEntry::CodeBits(link);
    return table[DecodeEntry::Value(link) + ((bits >> rootBits) & ((1u << width) - 1))];
}

// The base length or distance of a length or distance entry plus its extra bits. `saved` is
// the buffer before the entry's bits were dropped and `rest` the buffer after, so the dropped
// bits are saved ^ (rest << total). Such entries have no kind flags, so bits 8-13 hold just
// the code length. (With BMI2 that is two shifts by a register, an xor and an add, with no
// mask to build.)
TORVAK_ALWAYS_INLINE unsigned BasePlusExtra(uint64_t saved, uint64_t rest, uint32_t entry) {
    const uint64_t codeAndExtra = saved ^ (rest << (entry & 63));
    return (entry >> 16) + static_cast<unsigned>(codeAndExtra >> ((entry >> 8) & 63));
}

// Copies `length` bytes from `distance` back within the output, byte by byte (the source
// may overlap the target), writing nothing past the copy.
TORVAK_ALWAYS_INLINE uint8_t* CopyExactly(uint8_t* op, unsigned distance, unsigned length) {
    const uint8_t* src = op - distance;
    for (unsigned i = 0; i < length; ++i)
        op[i] = src[i];
    return op + length;
}

// The loop itself, inlined into each compiled variant below: the main loop (kTail false), or
// the tail loop for the end of the output.
template <bool kTail> TORVAK_ALWAYS_INLINE DeflateFastLoop::Stop FastLoop(DeflateFastLoop& s) {
    using Stop = DeflateFastLoop::Stop;
    DeflateBitReader bits = s.bits;
    const uint8_t* in = s.in;
    uint8_t* op = s.out;
    const uint8_t* const inStop = s.inEnd - kFastLoopInputMargin;
    uint8_t* const outStop =
        s.outLimit - (kTail ? kFastLoopOutputMargin : kFastLoopMainOutputMargin);
    uint8_t* const outBegin = s.outBegin;
    const uint32_t* const litLen = s.tables;
    const uint32_t* const distances = s.tables + kLitLenTableSize;
    Stop stop = Stop::Margin;

    // A refill per round, and one more where literals are followed by another code in the
    // same round. A refill leaves all 64 bits of the buffer holding stream bits
    // (those above the count too), of which a round uses at most 58: a length code with its
    // extra bits, a distance code with its extra bits (at most 15 + 5 + 15 + 12 = 47 bits)
    // and the next main-table lookup (11 bits); or four literal codes of the main table and
    // the next lookup (55 bits). So every lookup of a round sees real stream bits, even
    // where the count says fewer are buffered.
    //
    // `entry` is always the main-table literal/length entry (possibly a subtable link) for
    // the bits at the bottom of the buffer, looked up as early as possible so that the table
    // load overlaps other work.
    bits.Refill(in);
    uint32_t entry = LookupLitLen(litLen, bits.buffer);
    while (in <= inStop && op <= outStop) {
        bits.Refill(in);
        if (entry & DecodeEntry::kLiteral) {
            // Up to four literals per round.
            bits.DropEntry(entry);
            *op++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
            entry = LookupLitLen(litLen, bits.buffer);
            if (entry & DecodeEntry::kLiteral) {
                bits.DropEntry(entry);
                *op++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
                entry = LookupLitLen(litLen, bits.buffer);
                if (entry & DecodeEntry::kLiteral) {
                    bits.DropEntry(entry);
                    *op++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
                    entry = LookupLitLen(litLen, bits.buffer);
                    if (entry & DecodeEntry::kLiteral) {
                        bits.DropEntry(entry);
                        *op++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
                        entry = LookupLitLen(litLen, bits.buffer);
                        if (entry & DecodeEntry::kLiteral)
                            continue;
                    }
                }
            }
            // The literals end in another code, usually a length: refill and go on with it in
            // this round rather than test it again at the top of the next one. The round's
            // four literals and one match stay within the margins.
            bits.Refill(in);
        }
        if (entry & (DecodeEntry::kSubtable | DecodeEntry::kEndOfBlock | DecodeEntry::kInvalid))
            [[unlikely]] {
            if (entry & DecodeEntry::kSubtable) {
                // A code longer than the main table's index: take its entry from the subtable.
                entry = FollowLink(litLen, kLitLenRootBits, entry, bits.buffer);
                if (entry & DecodeEntry::kLiteral) {
                    bits.DropEntry(entry);
                    *op++ = static_cast<uint8_t>(DecodeEntry::Value(entry));
                    entry = LookupLitLen(litLen, bits.buffer);
                    continue;
                }
            }
            if (entry & DecodeEntry::kInvalid) {
                stop = Stop::BadCode;
                break;
            }
            if (entry & DecodeEntry::kEndOfBlock) {
                bits.DropEntry(entry);
                stop = Stop::EndOfBlock;
                break;
            }
            // A length code from a subtable.
        }

        // A match: the length entry, then the distance entry, each with its extra bits.
        uint64_t saved = bits.buffer;
        bits.DropEntry(entry);
        unsigned length = BasePlusExtra(saved, bits.buffer, entry);
        entry = LookupDistance(distances, bits.buffer);
        if (entry & (DecodeEntry::kSubtable | DecodeEntry::kInvalid)) [[unlikely]] {
            if (entry & DecodeEntry::kSubtable)
                entry = FollowLink(distances, kDistanceRootBits, entry, bits.buffer);
            if (entry & DecodeEntry::kInvalid) {
                stop = Stop::BadCode;
                break;
            }
        }
        saved = bits.buffer;
        bits.DropEntry(entry);
        unsigned distance = BasePlusExtra(saved, bits.buffer, entry);
        entry = LookupLitLen(litLen, bits.buffer);

        if constexpr (kTail) {
            const auto room = static_cast<size_t>(s.outLimit - op);
            if (length + kCopyOverrun > room) {
                if (length > room) {
                    s.matchLength = length;
                    s.matchDistance = distance;
                    stop = Stop::Match;
                    break;
                }
                // Fits, but not with the bytes a fast copy writes past its end.
                if (distance > static_cast<size_t>(op - outBegin)) {
                    if (distance - static_cast<size_t>(op - outBegin) > s.window.fill) {
                        stop = Stop::BadCode;
                        break;
                    }
                    op = CopyFromWindow(op, outBegin, distance, length, s.window);
                }
                op = CopyExactly(op, distance, length);
                continue;
            }
        }
        if (distance > static_cast<size_t>(op - outBegin)) [[unlikely]] {
            // Reaches behind this call's output: take the older part from the window.
            if (distance - static_cast<size_t>(op - outBegin) > s.window.fill) {
                stop = Stop::BadCode; // before the start of the stream
                break;
            }
            op = CopyFromWindow(op, outBegin, distance, length, s.window);
            if (length == 0)
                continue;
        }
        op = CopyWithin(op, distance, length);
    }

    bits.Clean();
    s.bits = bits;
    s.in = in;
    s.out = op;
    return stop;
}

// The main loop while the output has room for its largest round, then the tail loop.
TORVAK_ALWAYS_INLINE DeflateFastLoop::Stop MainThenTail(DeflateFastLoop& s) {
    if (s.outLimit - s.out >= kFastLoopMainOutputMargin) {
        const auto stop = FastLoop<false>(s);
        if (stop != DeflateFastLoop::Stop::Margin || s.inEnd - s.in < kFastLoopInputMargin ||
            s.outLimit - s.out < kFastLoopOutputMargin)
            return stop;
    }
    return FastLoop<true>(s);
}

DeflateFastLoop::Stop RunGeneric(DeflateFastLoop& s) {
    return MainThenTail(s);
}

#ifdef TORVAK_BMI2_VARIANTS
[[gnu::target("bmi2")]] DeflateFastLoop::Stop RunBmi2(DeflateFastLoop& s) {
    return MainThenTail(s);
}
#endif

} // namespace

DeflateFastLoop::Stop DeflateFastLoop::Run() {
#ifdef TORVAK_BMI2_VARIANTS
    if (HasBmi2())
        return RunBmi2(*this);
#endif
    return RunGeneric(*this);
}

} // namespace torvak
