#pragma once
// Incremental decompressor of Deflate streams (8-byte stream header, a 2-bit filler count and
// that many filler bits, then fixed or dynamic Huffman blocks, padding and a 0x00 byte).
//
// The caller may hand over input and output space in pieces of any size; the decompressor
// stops when either runs out and resumes at exactly that bit on the next call. Decoding goes
// straight into the caller's output buffer; the last 16384 bytes produced before the current
// call are kept in a window for back-references that reach behind it.
//
// Two loops share the work. The fast loop (DeflateFastLoop) decodes the literals and matches
// of a block while at least 16 bytes of input and 5 bytes of output space remain (checking
// the room for each match once fewer than 320 are left). The careful loop, a state machine
// that reads one byte at a time and can stop at any bit, handles the 2-bit filler count,
// block headers, the edges of the buffers and every resumption; when input runs out it keeps
// the partial values it has read (return 3), and when output space runs out it keeps the
// rest of a match to copy (return 2).
//
// The declared length of the stream header is a hard limit: a symbol that would take the
// output past it fails with CS_E_BAD_CODE before anything of it is written, and so does a
// final block that ends before the declared length has been produced. Distances beyond the
// bytes produced so far, or beyond the 16384-byte window, fail with CS_E_BAD_CODE as well.
// Nothing is ever written outside out[0, min(outLength, bytes still due)).

#include "compress/DeflateBitReader.h"
#include "compress/DeflateDecodeTable.h"
#include "compress/DeflateFastLoop.h"

#include <cstdint>

namespace torvak {

class DeflateDecompressor {
public:
    static constexpr uint32_t kWindowSize = 16384;

    DeflateDecompressor() = default;

    // One call of a stream. Option bit 0x01 starts a new stream: the input must hold at least
    // the 8-byte stream header (else CS_E_INPUT_SHORT), whose magic bytes are checked
    // (CS_E_NOT_STREAM), whose algorithm bits must say Deflate (CS_E_ALGORITHM) and whose
    // declared length must not be negative (CS_E_BAD_LENGTH). A first call with only the
    // header returns CS_NEED_INPUT with 8 bytes read.
    //
    // Returns CS_END when the final block has been decoded and all of it handed over (bytes
    // read is then the whole input of the call: the padding and the 0x00 byte are absorbed);
    // CS_OUTPUT_FULL when the output space is full and more is to come (bytes read counts the
    // input taken into the bit buffer; offer the rest again); CS_NEED_INPUT when all the input
    // has been used; or a negative CsCode. CS_E_NO_SPACE when a later call brings neither
    // input nor output space, CS_E_INPUT_SHORT for a negative input length. After a negative
    // code every call returns that code until a new stream is started; after CS_END every
    // call returns CS_END with nothing read or written. A call without 0x01 before any
    // stream was started returns CS_E_NOT_STREAM. bytesRead and bytesWritten are always set.
    //
    // Output bytes past bytesWritten (within min(outLength, bytes still due)) may have been
    // overwritten. Never allocates.
    int Decompress(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                   uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

private:
    // Where the careful loop stands in the stream. Transitions:
    //
    //   FillerCount -> Filler -> BlockHeader --type 1--------------------------> LitLen
    //                                 |  --type 2--> TableCounts -> CodeLengthCodes
    //                                 |                 -> CodeLengths <-> CodeLengthRepeat ->
    //                                 LitLen
    //                                 +--type 0, 3--> Failed
    //   LitLen --literal--> LitLen
    //   LitLen --length--> LengthExtra -> Distance -> DistanceExtra -> Copy -> LitLen
    //   LitLen --end of block--> BlockHeader, or Done after the final block
    //   any state --corrupt input--> Failed
    enum class State : uint8_t {
        FillerCount,      // reading the 2-bit filler count that follows the header
        Filler,           // skipping fillerBits_ filler bits
        BlockHeader,      // reading the final-block bit and the 2-bit block type
        TableCounts,      // dynamic block: reading HLIT, HDIST and HCLEN (14 bits)
        CodeLengthCodes,  // reading the 3-bit lengths of the code-length code (index_ of them)
        CodeLengths,      // decoding the literal/length and distance code lengths (index_ done)
        CodeLengthRepeat, // reading the extra bits of repeat symbol repeatSymbol_
        LitLen,           // decoding a literal/length symbol; the fast loop runs from here
        LengthExtra,      // reading the extra bits of length entry pendingEntry_
        Distance,         // decoding a distance symbol
        DistanceExtra,    // reading the extra bits of distance entry pendingEntry_
        Copy,             // copying length_ more bytes from distance_ back
        Done,             // final block decoded and handed over
        Failed,           // failCode_ is returned until a new stream starts
    };

    // Buffers of the current call.
    struct Io {
        const uint8_t* in;
        const uint8_t* inEnd;
        uint8_t* outBegin;    // output of this call starts here
        uint8_t* out;         // next byte to write
        uint8_t* limit;       // outBegin + min(output space, bytes still due)
        bool limitIsDeclared; // limit is the end of the declared length, not of the buffer
    };

    void Reset();
    int Run(Io& io);
    int ReadDynamicHeader(Io& io);
    int EndOfBlock(Io& io);
    void UseFixedTables();
    int CheckMatch(const Io& io) const;
    void CopyMatch(Io& io, unsigned count);
    DeflateWindowView Window() const;
    void KeepInWindow(const uint8_t* data, uint32_t size);

    // Stream.
    State state_ = State::Failed;
    int failCode_ = -50; // CS_E_NOT_STREAM: no stream started yet
    bool finalBlock_ = false;
    bool tablesFixed_ = false; // tables_ holds the fixed codes
    uint32_t declared_ = 0;    // declared length from the header
    uint32_t produced_ = 0;    // bytes handed over in earlier calls
    DeflateBitReader bits_;

    // Block header decoding.
    unsigned fillerBits_ = 0;
    unsigned litLenCount_ = 0;
    unsigned distanceCount_ = 0;
    unsigned codeLengthCount_ = 0;
    unsigned index_ = 0;
    unsigned repeatSymbol_ = 0;
    uint8_t codeLengthLengths_[19] = {};
    uint8_t lengths_[286 + 30] = {};

    // Match in progress.
    uint32_t pendingEntry_ = 0;
    unsigned length_ = 0;
    unsigned distance_ = 0;

    // The last min(produced_, 16384) bytes produced, circular; windowPos_ is the next slot.
    uint32_t windowPos_ = 0;
    uint32_t windowFill_ = 0;
    uint8_t window_[kWindowSize];

    // Decoding tables of the current block: literal/length first, distance right after it
    // (the layout DeflateFastLoop expects).
    static constexpr unsigned kDistanceTableOffset = kLitLenTableSize;
    uint32_t tables_[kLitLenTableSize + kDistanceTableSize];
    uint32_t codeLengthTable_[kCodeLengthTableSize];
};

} // namespace torvak
