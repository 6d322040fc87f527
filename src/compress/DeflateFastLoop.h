#pragma once
// The Deflate decompressor's fast loop: decodes literals and matches of one block straight
// into the output while plenty of input and output space remain, so that it needs no checks
// for running out of either inside a round.
//
// Why it is fast:
//  - the 64-bit bit buffer is refilled 8 bytes at a time without branches, once per round
//    (twice when literals are followed by a match);
//    a refill holds enough bits for up to four literals or for a whole length/distance pair,
//    and the lookup of the code after them;
//  - one table lookup decodes a code completely: the entries carry the base length or
//    distance and the extra-bit count, and the next literal/length entry is looked up as soon
//    as its bits are known, so the table load overlaps the copy of the current match;
//  - matches are copied 8 or 16 bytes at a time, the first 32 bytes without a branch (a
//    period shorter than 8 bytes as a repeated 8-byte image), writing up to 31 bytes past
//    the match, which the margins allow;
//  - on x86-64 processors with BMI2 the same loop runs compiled for BMI2 (shifts and masks by
//    a register without extra moves), chosen at run time.
//
// Near the end of the output a second copy of the loop, the tail loop, checks the room left
// before each match, copies the last matches exactly and stops before a match that does not
// fit, so that only the last few bytes need the careful loop.
//
// The careful loop of DeflateDecompressor handles everything else: block headers, the last
// bytes of input and output, and every resumption.

#include "compress/DeflateBitReader.h"
#include "compress/DeflateDecodeTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvak {

// Room the fast loop needs at the top of each round. Input: two refills (each takes at most
// 7 bytes and reads 8, so a round reads at most 15 bytes). Output: the main loop runs while the
// largest round fits (five literals, the last from a subtable, a 258-byte match and the 31 bytes a
// match copy may write past its end); nearer the end of the output the tail loop runs, which checks
// each match against the room left, while five literals fit.
constexpr std::ptrdiff_t kFastLoopInputMargin = 16;
constexpr std::ptrdiff_t kFastLoopOutputMargin = 5;
constexpr std::ptrdiff_t kFastLoopMainOutputMargin = 320;

// The window: the last min(produced, size) bytes of earlier calls, circular; `next` is the
// slot the next byte would go to.
struct DeflateWindowView {
    const uint8_t* bytes;
    uint32_t size; // a power of two
    uint32_t next;
    uint32_t fill;
};

// Copies bytes of a match from `distance` back while they lie before this call's output
// (which starts at outBegin), i.e. in the window; stops when the source reaches this call's
// output or `count` bytes are copied. Returns the new output position and lowers `count`.
// The caller has checked that distance - (op - outBegin) <= window.fill.
inline uint8_t* CopyFromWindow(uint8_t* op, const uint8_t* outBegin, unsigned distance,
                               unsigned& count, const DeflateWindowView& window) {
    while (count > 0 && distance > static_cast<size_t>(op - outBegin)) {
        const auto back = distance - static_cast<uint32_t>(op - outBegin); // 1..window.fill
        const uint32_t from = (window.next - back) & (window.size - 1);
        const uint32_t run = std::min({count, back, window.size - from});
        std::memcpy(op, window.bytes + from, run);
        op += run;
        count -= run;
    }
    return op;
}

// One run of the fast loop. Fields marked "in/out" are advanced by the run.
struct DeflateFastLoop {
    DeflateBitReader bits; // in/out; in the careful path's form (see DeflateBitReader)
    const uint8_t* in;     // in/out
    uint8_t* out;          // in/out
    const uint8_t* inEnd;  // end of the input of this call
    uint8_t* outBegin;     // start of the output of this call
    uint8_t* outLimit;     // end of the output allowed in this call (never passed)
    // Decoding tables of the current block: the literal/length table, and the distance
    // table right after it, at tables + kLitLenTableSize (one base register serves both).
    const uint32_t* tables;
    DeflateWindowView window;

    // With Stop::Match: a match longer than the output left, its bits read and nothing of it
    // written (the caller checks it and copies what fits).
    unsigned matchLength;
    unsigned matchDistance;

    enum class Stop {
        Margin,     // less than the margins left; the next code is still unread
        EndOfBlock, // the end-of-block code was read
        BadCode,    // an invalid code, or a distance before the start of the stream
        Match,      // a match that does not fit in the output left (see matchLength)
    };

    // Precondition: inEnd - in >= kFastLoopInputMargin and outLimit - out >=
    // kFastLoopOutputMargin. Nothing is written at or after outLimit.
    Stop Run();
};

} // namespace torvak
