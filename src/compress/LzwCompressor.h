#pragma once
// Incremental LZW compressor producing the classic compress code stream behind the 8-byte
// stream header (algorithm byte 0x11, parameter byte 0x8D: block mode, 13-bit codes).
//
// Codes of n bits (n = 9..13) are packed least-significant bit first into a group buffer of n
// bytes, which holds exactly eight codes; a full group goes out as a whole. When the width
// grows, or after a clear code, the group is handed out whole even if it is only partly
// filled (its unused bits are 0), so that a decoder switches width at a group boundary.
// Strings are found through an open-addressed hash table of 9001 slots with a secondary
// probe. Once all 8192 codes are taken, the input/output ratio is checked every 4096 input
// bytes; when it got worse since the last check, the table is emptied and the clear code 256
// is sent.
//
// Output leaves through a small queue, so that a call can stop at any byte of output space
// and resume exactly there: the coded bytes never depend on how the caller cuts input or
// output into pieces. The object holds all its state (about 55 KiB) and never allocates.

#include <cstdint>

namespace torvak {

class LzwCompressor {
public:
    LzwCompressor() = default;

    // One call of a stream, with the option word of CsRCompress (only 0x01 first call and
    // 0x08 block-CRC flag are used here).
    //
    // First call (option 0x01) checks, in this order: negative input length CS_E_INPUT_SHORT,
    // negative output length CS_E_OUTPUT_SHORT, a null buffer with a positive length
    // CS_E_NULL_BUFFER, input equal to output CS_E_SAME_BUFFER, output length below 8
    // CS_E_OUTPUT_SHORT, declared length below 1 CS_E_BAD_LENGTH; then writes the header.
    //
    // Input beyond the declared length is not read. Returns CS_END when the whole declared
    // length has been coded and handed out; CS_OUTPUT_FULL when output space ran out (offer
    // the unread input again with fresh output space); CS_NEED_INPUT when all input of the call
    // was used and the declared length is not reached yet; or a negative CsCode. After a
    // negative code every call returns it until a new first call; after CS_END every call
    // returns CS_END with nothing read or written. bytesRead and bytesWritten are always set.
    int Compress(int32_t declaredLength, const uint8_t* in, int32_t inLength, uint8_t* out,
                 int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

private:
    // Stream states:  Idle --first call--> Coding --declared length read--> Ended
    //                 any state --error--> Failed
    enum class State : uint8_t {
        Idle,   // no stream started on this object yet
        Coding, // taking input; the last code and the flush are written when input is complete
        Ended,  // the final code and the partial group are queued or handed out
        Failed, // failCode_ is returned until a new first call
    };

    static constexpr int kHashSize = 9001;
    static constexpr int kQueueSize = 32; // room for two groups of the widest codes

    void Start(int32_t declaredLength);
    int CodeInput(const uint8_t* in, int32_t count, int32_t* used);
    void PutCode(int code);
    void EmitGroup(int count);
    void Drain();
    bool QueueEmpty() const { return queueStart_ == queueEnd_; }
    int Fail(int code);

    State state_ = State::Idle;
    int failCode_ = 0;

    // Stream counters.
    int32_t declared_ = 0;
    int32_t consumed_ = 0;  // input bytes taken so far
    uint32_t produced_ = 0; // output bytes produced so far, header included

    // Code table state.
    int prefix_ = -1; // code of the current string; -1 before the first byte
    int bits_ = 9;    // current code width
    int maxCode_ = 511;
    int freeCode_ = 257;
    bool clearPending_ = false;
    int32_t ratio_ = 0;
    int32_t checkpoint_ = 0;

    // Group buffer: up to eight codes of bits_ bits; bitOffset_ bits are used.
    int bitOffset_ = 0;
    uint8_t group_[16] = {};

    // Bytes produced but not yet handed out, queue_[queueStart_, queueEnd_).
    int queueStart_ = 0;
    int queueEnd_ = 0;
    uint8_t queue_[kQueueSize] = {};

    // Output of the current call.
    uint8_t* out_ = nullptr;
    int32_t outLength_ = 0;
    int32_t outPos_ = 0;

    int32_t hashKeys_[kHashSize];   // (byte << 13) + prefix code, -1 = empty
    uint16_t hashCodes_[kHashSize]; // the code of the string in the parallel key slot
};

} // namespace torvak
