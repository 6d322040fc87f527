/*
 * Checks a compressor stream by decompressing each piece of its output at once on a second handle.
 * Start takes that handle, Feed is called once per compressor call, and Stop releases the handle.
 * Feed adds the consumed input to input_, buffers the first 8 output bytes as the header, then
 * decompresses the rest into scratch_ and adds the result to output_. At CS_END it compares the
 * byte counts and CRCs of input_ and output_ and traces the outcome.
 */
#include "compress/CsSelfCheck.h"

#include "compress/CsLib.h"
#include "compress/CsTrace.h"

#include <cstring>

namespace torvak {

void CsSelfCheck::Start(int compressHandle) {
    // Releases any handle left by an earlier stream that never reached CS_END.
    Stop();
    compressHandle_ = compressHandle;
    started_ = false;
    failed_ = false;
    lastRc_ = 0;
    headerFill_ = 0;
    input_.Reset();
    output_.Reset();
    int rc = CsGetFreeHandle(&handle_);
    if (rc < 0) {
        // A zero handle keeps every Feed of this stream idle.
        handle_ = 0;
        CsTrace("CsRCompress: handle = %d: early decompress not possible: rc = %d\n",
                compressHandle, rc);
    }
}

void CsSelfCheck::Stop() {
    if (handle_ != 0)
        CsReleaseHandle(handle_);
    handle_ = 0;
}

void CsSelfCheck::Feed(const uint8_t* in, uint32_t inSize, const uint8_t* out, uint32_t outSize,
                       int rc) {
    if (handle_ == 0)
        return;
    if (rc < 0) {
        Stop();
        return;
    }
    input_.Add(in, inSize);
    // The decompressor's first call needs the whole stream header in one piece.
    if (!started_ && !failed_) {
        // Example: with headerFill_ 5 and outSize 10, take is 3, which completes the header and
        // leaves 7 bytes for the loop below.
        uint32_t take = 8 - static_cast<uint32_t>(headerFill_);
        if (take > outSize)
            take = outSize;
        if (take > 0)
            std::memcpy(header_ + headerFill_, out, take);
        headerFill_ += static_cast<int>(take);
        out += take;
        outSize -= take;
        if (headerFill_ == 8) {
            uint32_t read = 0, written = 0;
            lastRc_ = CsRDecompress(handle_, header_, 8, scratch_, sizeof scratch_, CS_OPT_FIRST,
                                    &read, &written);
            started_ = true;
            failed_ = lastRc_ < 0;
            if (!failed_)
                output_.Add(scratch_, written);
        }
    }
    // CS_OUTPUT_FULL means scratch_ filled up, so another call is made even when no output bytes
    // are left.
    while (started_ && !failed_ && lastRc_ != CS_END &&
           (outSize > 0 || lastRc_ == CS_OUTPUT_FULL)) {
        uint32_t read = 0, written = 0;
        lastRc_ = CsRDecompress(handle_, out, static_cast<int32_t>(outSize), scratch_,
                                sizeof scratch_, 0, &read, &written);
        if (lastRc_ < 0) {
            failed_ = true;
            break;
        }
        output_.Add(scratch_, written);
        out += read;
        outSize -= read;
        // A call that neither reads nor writes makes no progress, so the loop stops.
        if (read == 0 && written == 0)
            break;
    }
    if (rc == CS_END) {
        bool ok = !failed_ && lastRc_ == CS_END && output_.position == input_.position &&
                  output_.crc == input_.crc;
        CsTrace("CsRCompress: handle = %d: early decompress on handle %d %s: in %u bytes CRC "
                "%08x, out %u bytes CRC %08x, rc = %d\n",
                compressHandle_, handle_, ok ? "ok" : "FAILED", input_.position, input_.crc,
                output_.position, output_.crc, lastRc_);
        Stop();
    }
}

} // namespace torvak
