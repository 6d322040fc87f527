#pragma once
// Incremental decompressor of LZW streams: the 8-byte stream header (algorithm byte 0x11 or
// 0x19, magic bytes, parameter byte = block-mode flag 0x80 + maximum code width), then the
// classic compress code stream.
//
// Codes of n bits are read least-significant bit first from groups of n bytes. A group is
// abandoned (the rest of its bytes skipped) when the next free code no longer fits n bits, in
// which case the width grows, or after a clear code, which sets it back to 9. The bytes of a
// string are built on a stack from the prefix/suffix tables and popped to the output; the
// caller may hand over input and output in pieces of any size, down to one byte, and the
// decoder resumes exactly where it stopped.
//
// Hostile input: a code that is neither a known string nor the one string being defined, a
// code above 255 where a literal must come (the first code, and the first after a clear), a
// maximum code width above 14, or a header that is not a stream header fails with a negative
// code; the declared length of the header is a hard limit on the output. The tables cover
// the whole 14-bit code space, so every code a decoder accepts is inside them. The object
// holds all its state (about 64 KiB) and never allocates.

#include <cstdint>

namespace torvak {

class LzwDecompressor {
public:
    LzwDecompressor() = default;

    // One call of a stream. Option bit 0x01 starts a new stream: the input must hold the
    // 8-byte header (CS_E_INPUT_SHORT), null buffers with positive lengths give
    // CS_E_NULL_BUFFER, the same buffer for input and output CS_E_SAME_BUFFER, bad magic bytes
    // CS_E_NOT_STREAM, a negative declared length CS_E_BAD_LENGTH, a maximum code width above
    // 14 CS_E_LZW_BITS. A first call with nothing after the header returns CS_NEED_INPUT
    // (CS_OUTPUT_FULL when it had no output space) with 8 bytes read.
    //
    // Returns CS_END as soon as the declared length has been produced (bytes read counts the
    // input used up to there); CS_OUTPUT_FULL when the output space is full and more is to
    // come; CS_NEED_INPUT when all input of the call has been used; CS_E_LZW_CODE for an
    // invalid code; CS_E_INPUT_SHORT / CS_E_OUTPUT_SHORT for negative lengths. After a
    // negative code every call returns it until a new first call; after CS_END every call
    // returns CS_END with nothing read or written. bytesRead and bytesWritten are always set.
    int Decompress(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                   uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

private:
    // Stream states:
    //
    //   Idle --first call--> Literal --code--> Emit <--code-- Code
    //                                           |  --string handed out--> Code
    //                                           +--declared length reached--> Ended
    //   Code --clear code--> Literal
    //   any state --invalid code--> Failed
    enum class State : uint8_t {
        Idle,    // no stream started on this object yet
        Literal, // next code starts a new table (first code, or first after a clear): a byte
        Code,    // next code is a known string or the one being defined
        Emit,    // stack_[0, stackSize_) holds string bytes not yet handed out (top = next)
        Ended,   // the declared length has been produced
        Failed,  // failCode_ is returned until a new first call
    };

    static constexpr int kTableSize = 1 << 14;    // every code of the widest accepted width
    static constexpr int kStackSize = kTableSize; // longer than any string of the table

    int Fail(int code);
    bool ReadCode(int* code);
    int Decode(int code);
    int Run();

    State state_ = State::Idle;
    int failCode_ = 0;
    uint32_t remaining_ = 0; // bytes of the declared length still to be produced

    // Code table.
    int maxBits_ = 13;
    bool blockMode_ = true;
    int maxMaxCode_ = 1 << 13; // codes below this can be assigned
    int bits_ = 9;
    int maxCode_ = 511;
    int freeCode_ = 257;
    bool clearPending_ = false; // width goes back to 9 at the next group
    int previousCode_ = 0;
    int firstByte_ = 0; // first byte of the previous code's string

    // Group being read: groupSize_ bytes in all, groupFill_ of them received, bitOffset_ bits
    // used; skip_ bytes of an abandoned group still have to be passed over.
    int groupSize_ = 0;
    int groupFill_ = 0;
    int bitOffset_ = 0;
    int skip_ = 0;
    uint8_t group_[16 + 4] = {};

    // Buffers of the current call.
    const uint8_t* in_ = nullptr;
    int32_t inLength_ = 0;
    int32_t inPos_ = 0;
    uint8_t* out_ = nullptr;
    int32_t outLength_ = 0;
    int32_t outPos_ = 0;

    int stackSize_ = 0;
    uint16_t prefix_[kTableSize];
    uint8_t suffix_[kTableSize];
    uint8_t stack_[kStackSize];
};

} // namespace torvak
