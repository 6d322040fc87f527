#pragma once
// Incremental Deflate compressor of the compressed-stream library.
//
// One stream turns a declared number of input bytes into the 8-byte stream header, a 2-bit
// filler count with that many filler bits, Deflate blocks (fixed or dynamic codes, never
// stored), zero padding to a byte boundary and one 0x00 byte. Matching is LZ77 over a 16 KiB
// window with lazy evaluation and the effort of the level table; back-references reach at
// most 16122 bytes.
//
// The caller may feed input and drain output in pieces of any size: the stream's bytes do
// not depend on how it is fed. Output that does not fit into the caller's buffer waits in a
// pending area and is handed over by the next calls. All state lives in this object, which
// is allocated once per context; no call allocates.
//
// The matching stage never looks beyond the valid input: a match is compared only as far as
// the lookahead reaches, so the stream depends on nothing but the input (not on stale window
// contents of earlier data or streams).
//
// The token stream is fixed by the algorithm; the speed comes from how it is computed:
// candidates are compared 8 bytes at a time and most are rejected by one masked comparison,
// the chain links hold four steps so the walk waits for a quarter as many loads, strings are
// inserted into the chains in batches ahead of the search (their hashes computed with
// vector instructions, and no loop over the positions a match covers), and blocks are
// written from tables with a 64-bit bit writer, one store per symbol.

#include <cstdint>

#include "compress/DeflateBitWriter.h"
#include "compress/DeflateBlockEncoder.h"
#include "compress/DeflateLevels.h"

namespace torvak {

class DeflateCompressor {
public:
    DeflateCompressor();

    // One call of a stream. Option bit 0x01 starts a new stream: checks (output >= 8 else
    // -10, declared length >= 0 else -13), takes the level from the option, writes the
    // 8-byte header and the filler, resets. Input beyond the declared length is ignored;
    // unread input (bytesRead tells how much was taken) must be offered again.
    // Returns 1 (stream complete, all output handed over), 2 (output buffer full: call
    // again with fresh output space), 3 (call again with more input) or a negative CsCode.
    // bytesRead and bytesWritten are set on every call that does not fail.
    int Compress(int32_t declaredLength, const uint8_t* in, int32_t inLength, uint8_t* out,
                 int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

    // With the library's tracing on, the filler count written is 0.
    void SetZeroFiller(bool on) { zeroFiller_ = on; }

    // Makes the next stream draw its filler bits as the number-th stream (counted from 0) of a
    // new compressor does, so that a stream's bytes depend on its place in a sequence of
    // streams and not on which compressor made it or what that compressor made before.
    void SetStreamNumber(uint64_t number);

private:
    enum class Fill { Added, EndOfInput, NeedInput };

    void StartStream(int32_t declaredLength, uint32_t option, uint8_t* out);
    // Runs the matching loop over the current input; returns when more input is needed,
    // when a flushed block left output pending, or at the end of the stream.
    void Run();
    // One window fill step: slides when the buffer is full, then copies what input fits.
    Fill FillWindow();
    void Slide();
    void InsertUpTo(uint32_t end);
    void FlushBlock(bool final);
    bool HasPending() const { return pendingEnd_ != pendingStart_; }
    uint32_t NextRandom();

    static constexpr uint64_t kRandomSeed = 0x2545F4914F6CDD1DULL;

    // Stream and call.
    int64_t declared_ = 0;
    int64_t consumed_ = 0; // input taken by earlier calls
    const uint8_t* in_ = nullptr;
    uint32_t inLength_ = 0;
    uint32_t inPos_ = 0;
    uint8_t* out_ = nullptr;
    uint32_t outLength_ = 0;
    uint32_t outPos_ = 0;

    // Matching state.
    int level_ = 2;
    DeflateLevel params_ = kDeflateLevels[2];
    uint32_t strstart_ = 0;
    uint32_t lookahead_ = 0;
    // Positions below this are in the hash chains. Strings are inserted up to kInsertBatch
    // positions ahead of the search position, in position order as if one at a time: a
    // search at s reads only links of positions before s, and the links of positions at
    // most 16122 back are not overwritten until 16384 positions later, far beyond a batch.
    uint32_t inserted_ = 0;
    static constexpr uint32_t kInsertBatch = 256;
    static_assert(kInsertBatch + deflate::kMaxDistance < deflate::kWindowSize);
    int64_t blockStart_ = 0; // may go below 0 when the window slides
    int32_t matchStart_ = 0;
    uint32_t matchLength_ = 2;
    bool matchAvailable_ = false;
    bool endOfInput_ = false;
    bool finished_ = true; // a compressor without a stream behaves as an ended empty stream
    bool zeroFiller_ = false;
    uint64_t random_;

    DeflateBitWriter bits_;
    uint32_t pendingStart_ = 0;
    uint32_t pendingEnd_ = 0;

    // The window buffer. Its size and the amount of a slide change nothing in the stream
    // (matches are relative, and a slide only drops positions far beyond the 16122-byte
    // reach), so it is larger than the 16 KiB window needs: a 64 KiB chunk fits without a
    // slide. Slides move by a multiple of 16 KiB, keeping the prev_ slots (position mod
    // 16 KiB) in place, and only happen with the buffer full, when every position they drop
    // is more than 16122 bytes back. The slack behind it takes word-wise comparison and
    // hash reads past the end.
    static constexpr uint32_t kBufferSize = 65536; // positions must fit 16 bits
    static constexpr uint32_t kSlide = 32768;
    static_assert(kSlide % deflate::kWindowSize == 0 &&
                  kBufferSize - deflate::kMinLookahead - kSlide > deflate::kMaxDistance);
    static constexpr uint32_t kWindowSlack = 16;
    uint8_t window_[kBufferSize + kWindowSlack];
    uint16_t head_[deflate::kHashSize];
    // Per position (masked), kChainLinks entries: the previous four positions with the same hash,
    // newest first, so that a chain walk fetches four candidates with one load. Entries that
    // come after a position out of reach may be stale; a walk stops before it reads them.
    uint16_t prev_[deflate::kChainLinks * deflate::kWindowSize];
    // Worst block: 16383 symbols of at most 31 bits with the fixed codes (the dynamic codes
    // are only chosen when shorter), plus header, end-of-block code, padding and the 0x00 byte.
    static constexpr uint32_t kMaxBlockBytes = (deflate::kLiteralBufferLimit * 31 + 3 + 7) / 8 + 2;
    // Output waits here only when a block did not fit into the caller's buffer, and a block is
    // written only once nothing waits, so it never holds more than one block (and the final
    // byte); 8 bytes of slack take the bit writer's word stores.
    uint8_t pending_[kMaxBlockBytes + 1 + 8];
    DeflateBlockEncoder encoder_;
};

} // namespace torvak
