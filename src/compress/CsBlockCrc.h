#pragma once
// Block-CRC mode of the compressed-stream library: integrity records around the coded data.
//
// A stream in block-CRC mode has bit 0x08 set in its algorithm byte (0x19 LZW, 0x1A Deflate)
// and this layout; all words are 32-bit little-endian:
//
//   stream header      8 bytes, exactly as in normal mode (never framed)
//   segment            length word L (bit 31 clear), CRC-32 of the L bytes that follow,
//                      then L bytes of coded data; repeated, one segment per piece of coded
//                      data that one compressor call produced (calls that produced none
//                      write no segment)
//   trailer            0x80000000 | number of uncompressed bytes, CRC-32 of all
//                      uncompressed bytes
//
// Bit 31 of the first word tells a segment from the trailer, so a reader needs no lookahead.
// The CRC is the standard CRC-32 (reflected polynomial 0xEDB88320, register started at
// 0xFFFFFFFF, result inverted); the CRC of no bytes is 0. Concatenating the payloads of all
// segments gives exactly the coded data of the same stream in normal mode.
//
// The writer reserves 16 bytes of the caller's output space for a segment head and a trailer
// and lets the codec write straight behind them. When the caller offers less than 1024 bytes
// of room for coded data, the codec writes into an internal buffer of 1048 bytes instead,
// which is handed out over as many calls as needed (return code 2 meanwhile).
//
// The reader feeds each segment's payload to the codec, checks each segment's CRC once its
// last byte has passed, skips (but still checks) coded bytes the codec did not need after
// the end of the stream, and at the trailer compares the count and CRC of everything the
// codec produced. A mismatch, a trailer before the codec reached the end of the stream, or
// a trailer count that differs from the bytes produced, gives CS_E_CRC. The reader never
// returns the code 0: it keeps going inside a call until the input is used up (3), the
// output is full (2), the trailer is checked (1) or something fails.

#include <cstdint>

namespace torvak {

// The codec of the current stream, as the framing calls it (declared length already bound).
class CsCodecCall {
public:
    virtual int Call(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                     uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten) = 0;

protected:
    ~CsCodecCall() = default;
};

// Running CRC-32 of a byte sequence and its length.
struct CsChecksumTracker {
    uint32_t crc = 0;      // CRC-32 of the bytes seen so far (0 for none)
    uint32_t position = 0; // number of bytes seen so far

    void Reset() {
        crc = 0;
        position = 0;
    }
    void Add(const uint8_t* data, uint32_t size);
};

// Standard CRC-32 of size bytes continuing from crc (0 to start).
uint32_t CsCrc32(uint32_t crc, const uint8_t* data, uint32_t size);

// Compressor side: frames the codec's output into segments and appends the trailer.
class CsBlockCrcWriter {
public:
    static constexpr int32_t kRecordSize = 8;  // segment head or trailer
    static constexpr int32_t kMinPiece = 1024; // below this much room: internal buffer
    // Stream header, segment head, a piece of kMinPiece bytes and the trailer.
    static constexpr int32_t kBufferSize = 8 + kRecordSize + kMinPiece + kRecordSize;

    // One CsRCompress call in block-CRC mode. Option 0x01 starts a stream (the output must
    // then hold at least 8 bytes: CS_E_OUTPUT_SHORT; a null output CS_E_NULL_BUFFER).
    // Returns the codec's code, except CS_OUTPUT_FULL while framed bytes are still waiting
    // in the internal buffer; CS_END only once the trailer has been handed out.
    int Compress(CsCodecCall& codec, const uint8_t* in, int32_t inLength, uint8_t* out,
                 int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

private:
    int32_t Drain(uint8_t* out, int32_t room);

    CsChecksumTracker data_; // uncompressed bytes taken by the codec
    int codecRc_ = 0;        // last code the codec returned
    bool ended_ = false;     // the codec returned CS_END and the trailer is queued or out
    int32_t pendingStart_ = 0;
    int32_t pendingEnd_ = 0;
    uint8_t buffer_[kBufferSize];
};

// Decompressor side: checks and strips segment heads, segment CRCs and the trailer.
class CsBlockCrcReader {
public:
    // One CsRDecompress call in block-CRC mode. Option 0x01 starts a stream; the caller has
    // checked that the input holds the 8-byte stream header.
    int Decompress(CsCodecCall& codec, const uint8_t* in, int32_t inLength, uint8_t* out,
                   int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

private:
    // Record layer states:
    //   RecordHead --segment--> Payload --codec ended--> SkipPayload --segment done--> RecordHead
    //   Payload --segment done--> RecordHead;  RecordHead --trailer checked--> Done
    enum class State : uint8_t {
        RecordHead,  // collecting the 8 bytes of a segment head or of the trailer
        Payload,     // handing the current segment's bytes to the codec
        SkipPayload, // the codec has ended: the segment's remaining bytes are only checked
        Done,        // trailer checked; every later call returns CS_END
    };

    // Called when the input of the current segment is used up for this call: CS_NEED_INPUT
    // while the segment still has bytes to come; otherwise checks the segment's CRC
    // (CS_E_CRC) and goes on to the next record head (0).
    int FinishSegment();

    State state_ = State::RecordHead;
    int codecRc_ = 0;
    bool codecEnded_ = false;
    int headFill_ = 0;
    uint8_t head_[8] = {};
    uint32_t segmentLeft_ = 0;
    uint32_t segmentExpected_ = 0;
    CsChecksumTracker segment_; // bytes of the current segment seen so far
    CsChecksumTracker data_;    // uncompressed bytes produced
};

} // namespace torvak
