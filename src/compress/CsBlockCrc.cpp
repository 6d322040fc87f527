/*
 * Wraps a codec in block-CRC framing, with checksums computed by zlib's crc32. The writer calls
 * the codec, frames each piece it produced as a segment with a length and CRC head, and queues a
 * trailer holding the count and CRC of the uncompressed input taken. Output goes straight into the
 * caller's buffer when there is room, or into an internal buffer that later calls drain. The
 * reader is a state machine that gathers record heads, feeds payloads to the codec, checks each
 * segment's CRC and at the end the trailer. Both keep per-stream state across calls, so each
 * stream must begin with a CS_OPT_FIRST call, which resets it.
 */
#include "compress/CsBlockCrc.h"

#include "compress/CsCodes.h"
#include "compress/CsTrace.h"

#include <cstring>
#include <zlib.h>

namespace torvak {

namespace {

// Bit 31 of a record's first word marks the trailer; a segment head keeps it clear.
constexpr uint32_t kTrailerBit = 0x80000000u;

// Fixed little-endian order, whatever the host, so the records read the same on every platform;
// GetWord below is the exact inverse.
void PutWord(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetWord(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// The early return leaves crc unchanged for an empty piece, even when data is null.
uint32_t CsCrc32(uint32_t crc, const uint8_t* data, uint32_t size) {
    if (size == 0)
        return crc;
    return static_cast<uint32_t>(crc32(crc, data, size));
}

// crc and position advance together, so the trailer's count and CRC always describe the same
// bytes.
void CsChecksumTracker::Add(const uint8_t* data, uint32_t size) {
    crc = CsCrc32(crc, data, size);
    position += size;
}

// ---- writer ----------------------------------------------------------------------------

int32_t CsBlockCrcWriter::Drain(uint8_t* out, int32_t room) {
    // Copies up to room queued bytes out of buffer_ and advances pendingStart_; returns 0 when
    // nothing is queued or room is 0.
    int32_t count = pendingEnd_ - pendingStart_;
    if (count > room)
        count = room;
    if (count > 0) {
        std::memcpy(out, buffer_ + pendingStart_, static_cast<size_t>(count));
        pendingStart_ += count;
    }
    return count;
}

int CsBlockCrcWriter::Compress(CsCodecCall& codec, const uint8_t* in, int32_t inLength,
                               uint8_t* out, int32_t outLength, uint32_t option,
                               uint32_t* bytesRead, uint32_t* bytesWritten) {
    *bytesRead = 0;
    *bytesWritten = 0;
    bool first = (option & CS_OPT_FIRST) != 0;
    if (first) {
        if (outLength < CS_HEADER_SIZE)
            return CS_E_OUTPUT_SHORT;
        if (out == nullptr)
            return CS_E_NULL_BUFFER;
        // Resets every per-stream field, so one writer object can serve stream after stream.
        data_.Reset();
        codecRc_ = 0;
        ended_ = false;
        pendingStart_ = pendingEnd_ = 0;
    }
    if (outLength < 0)
        return CS_E_OUTPUT_SHORT;

    // Queued bytes must leave before the codec runs again, to keep the order. Example: 300 queued
    // and room 100 gives 100 written and CS_OUTPUT_FULL, with the codec not called.
    int32_t written = Drain(out, outLength);
    if (pendingStart_ < pendingEnd_ || ended_) {
        *bytesWritten = static_cast<uint32_t>(written);
        return pendingStart_ < pendingEnd_ ? CS_OUTPUT_FULL : CS_END;
    }
    if (!first && codecRc_ == CS_NEED_INPUT && inLength == 0) {
        // Nothing to do for the codec; the caller's rules decide what a repeated 3 means.
        *bytesWritten = static_cast<uint32_t>(written);
        return CS_NEED_INPUT;
    }

    // Where the codec writes: straight into the caller's output behind room for a segment
    // head (and in front of room for a trailer), or into the internal buffer.
    int32_t headerRoom = first ? CS_HEADER_SIZE : 0;
    int32_t space = outLength - written;
    // Direct needs room for the stream header on a first call, a segment head, kMinPiece bytes and
    // a trailer. Example: a first call with 1048 bytes goes direct; with 1047 it uses the buffer.
    bool direct = space >= headerRoom + kRecordSize + kMinPiece + kRecordSize;
    uint8_t* target = direct ? out + written : buffer_;
    // Both modes keep 16 bytes out of the codec's reach for the segment head and trailer; in
    // buffered mode headerRoom + kMinPiece + 16 fits kBufferSize exactly.
    int32_t codecSpace = direct ? space - 2 * kRecordSize : headerRoom + kMinPiece;
    uint8_t* codecOut = first ? target : target + kRecordSize;

    uint32_t read = 0, produced = 0;
    int rc = codec.Call(in, inLength, codecOut, codecSpace, option, &read, &produced);
    if (rc < 0) {
        *bytesWritten = static_cast<uint32_t>(written);
        return rc;
    }
    codecRc_ = rc;
    data_.Add(in, read);

    // Frame the piece: a stream header on the first call stays in front, unframed.
    int32_t total = 0;
    uint8_t* piece = target + headerRoom + kRecordSize;
    uint32_t pieceSize = produced;
    // On a first call the codec writes the 8-byte stream header at target. The rest moves forward
    // by kRecordSize to make room for the segment head; memmove is used because the ranges
    // overlap. Example: 108 produced gives a 100-byte piece moved from target+8 to target+16.
    if (first) {
        pieceSize =
            produced > static_cast<uint32_t>(CS_HEADER_SIZE) ? produced - CS_HEADER_SIZE : 0;
        if (pieceSize > 0)
            std::memmove(piece, target + CS_HEADER_SIZE, pieceSize);
        total = CS_HEADER_SIZE;
    }
    // A call that produced no piece writes no segment; the segment CRC covers only this piece's
    // coded bytes, starting from 0.
    if (pieceSize > 0) {
        PutWord(piece - kRecordSize, pieceSize);
        PutWord(piece - kRecordSize + 4, CsCrc32(0, piece, pieceSize));
        total += kRecordSize + static_cast<int32_t>(pieceSize);
    }
    // The trailer goes right behind the last piece, in the 8 bytes held back from the codec.
    if (rc == CS_END) {
        PutWord(target + total, kTrailerBit | data_.position);
        PutWord(target + total + 4, data_.crc);
        total += kRecordSize;
        ended_ = true;
    }

    if (direct) {
        written += total;
    } else {
        // Buffered mode: all framed bytes are queued and as many as fit go out now. The rest is
        // reported by CS_OUTPUT_FULL here and on later calls.
        pendingStart_ = 0;
        pendingEnd_ = total;
        written += Drain(out + written, outLength - written);
    }
    *bytesRead = read;
    *bytesWritten = static_cast<uint32_t>(written);
    if (pendingStart_ < pendingEnd_)
        return CS_OUTPUT_FULL;
    return rc;
}

// ---- reader ----------------------------------------------------------------------------

int CsBlockCrcReader::FinishSegment() {
    // Segment bytes not yet received: the caller must bring more input before the CRC can be
    // checked.
    if (segmentLeft_ > 0)
        return CS_NEED_INPUT;
    if (segment_.crc != segmentExpected_) {
        if (CsGetTraceFlags() != 0)
            CsTrace("\n>>ERROR: CsRDecompress: CRC check failed: segment CRC = %8x\n",
                    segment_.crc);
        return CS_E_CRC;
    }
    state_ = State::RecordHead;
    return 0;
}

int CsBlockCrcReader::Decompress(CsCodecCall& codec, const uint8_t* in, int32_t inLength,
                                 uint8_t* out, int32_t outLength, uint32_t option,
                                 uint32_t* bytesRead, uint32_t* bytesWritten) {
    *bytesRead = 0;
    *bytesWritten = 0;
    if (inLength < 0)
        return CS_E_INPUT_SHORT;
    if (outLength < 0)
        return CS_E_OUTPUT_SHORT;
    // The framing copies from the input and into the output itself, before any codec sees
    // them: a missing buffer must stop the call here.
    if ((in == nullptr && inLength > 0) || (out == nullptr && outLength > 0))
        return CS_E_NULL_BUFFER;
    // pos and written add up over every step of the loop; finish reports them through the
    // out-parameters.
    int32_t pos = 0;
    int32_t written = 0;
    auto finish = [&](int rc) {
        *bytesRead = static_cast<uint32_t>(pos);
        *bytesWritten = static_cast<uint32_t>(written);
        return rc;
    };

    if ((option & CS_OPT_FIRST) != 0) {
        // The stream header alone goes to the codec; the segments follow it. The library
        // checks that a first call brings the whole header; this reader relies on it.
        if (inLength < CS_HEADER_SIZE)
            return CS_E_INPUT_SHORT;
        state_ = State::RecordHead;
        codecEnded_ = false;
        headFill_ = 0;
        segmentLeft_ = 0;
        segment_.Reset();
        data_.Reset();
        uint32_t read = 0, produced = 0;
        // Only the header goes to the codec here. A CS_END from it becomes CS_NEED_INPUT when the
        // input ends at the header, because the trailer is still unread.
        int rc = codec.Call(in, CS_HEADER_SIZE, out, outLength, option, &read, &produced);
        if (rc < 0)
            return rc;
        codecRc_ = rc;
        codecEnded_ = rc == CS_END;
        data_.Add(out, produced);
        pos = static_cast<int32_t>(read);
        written = static_cast<int32_t>(produced);
        if (pos == inLength)
            return finish(rc == CS_END ? CS_NEED_INPUT : rc);
    }

    for (;;) {
        switch (state_) {
        case State::Done:
            return finish(CS_END);

        // A record head may arrive split over several calls; head_ and headFill_ keep the partial
        // bytes in between.
        case State::RecordHead: {
            int32_t take = inLength - pos;
            if (take > 8 - headFill_)
                take = 8 - headFill_;
            if (take > 0) {
                std::memcpy(head_ + headFill_, in + pos, static_cast<size_t>(take));
                headFill_ += static_cast<int>(take);
                pos += take;
            }
            if (headFill_ < 8)
                return finish(CS_NEED_INPUT);
            headFill_ = 0;
            uint32_t first = GetWord(head_);
            uint32_t second = GetWord(head_ + 4);
            // A trailer is accepted only once the codec has ended and both the byte count and the
            // CRC match what it produced.
            if ((first & kTrailerBit) != 0) {
                if (!codecEnded_ || (first & ~kTrailerBit) != data_.position ||
                    second != data_.crc) {
                    if (CsGetTraceFlags() != 0)
                        CsTrace("\n>>ERROR: CsRDecompress: CRC check for original data failed: "
                                "data CRC = %8x\n",
                                data_.crc);
                    return finish(CS_E_CRC);
                }
                state_ = State::Done;
                return finish(CS_END);
            }
            segmentLeft_ = first;
            segmentExpected_ = second;
            segment_.Reset();
            // Once the codec has ended, later segments are only read and checked.
            state_ = codecEnded_ ? State::SkipPayload : State::Payload;
            break;
        }

        case State::Payload: {
            int32_t available = inLength - pos;
            if (static_cast<uint32_t>(available) > segmentLeft_)
                available = static_cast<int32_t>(segmentLeft_);
            int32_t space = outLength - written;
            // After CS_OUTPUT_FULL the codec may still hold output and needs no input, so it is
            // called even with nothing available. Without output space the call returns so the
            // caller can supply more. Otherwise, no available input means the segment is finished
            // or needs more bytes.
            if (codecRc_ == CS_OUTPUT_FULL) {
                if (space == 0)
                    return finish(CS_OUTPUT_FULL); // drain the codec with fresh output first
            } else if (available == 0) {
                int rc = FinishSegment();
                if (rc != 0)
                    return finish(rc);
                break;
            }
            uint32_t read = 0, produced = 0;
            int rc = codec.Call(in + pos, available, out + written, space, option & ~CS_OPT_FIRST,
                                &read, &produced);
            if (rc < 0)
                return finish(rc);
            segment_.Add(in + pos, read);
            data_.Add(out + written, produced);
            segmentLeft_ -= read;
            pos += static_cast<int32_t>(read);
            written += static_cast<int32_t>(produced);
            codecRc_ = rc;
            if (rc == CS_END) {
                codecEnded_ = true;
                state_ = State::SkipPayload;
            } else if (read == 0 && produced == 0) {
                return finish(rc); // the codec cannot go on within this call
            }
            break;
        }

        // Takes what input there is, up to the segment's end. FinishSegment then asks for more
        // input or checks the CRC and moves on to the next record head.
        case State::SkipPayload: {
            int32_t take = inLength - pos;
            if (static_cast<uint32_t>(take) > segmentLeft_)
                take = static_cast<int32_t>(segmentLeft_);
            segment_.Add(in + pos, static_cast<uint32_t>(take));
            segmentLeft_ -= static_cast<uint32_t>(take);
            pos += take;
            int rc = FinishSegment();
            if (rc != 0)
                return finish(rc);
            break;
        }
        }
    }
}

} // namespace torvak
