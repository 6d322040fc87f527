#pragma once
// "Early decompress" self-check of the compressor, a tracing aid (trace flag bit 1): every
// piece of coded data a compressor call produces is decompressed at once on a second handle
// taken from the free-handle search, and at the end of the stream the count and CRC-32 of
// the decompressed bytes are compared with those of the compressor's input. The outcome goes
// to the trace only; the compressor's return codes never change because of it.

#include "compress/CsBlockCrc.h"

#include <cstdint>

namespace torvak {

class CsSelfCheck {
public:
    // Begins checking a new stream on handle compressHandle (named in the trace); takes a
    // free handle, or traces why it cannot and stays idle for this stream.
    void Start(int compressHandle);

    // One compressor call: the input it consumed, the bytes it wrote and its return code.
    // Ends the check (and gives the handle back) on CS_END or a negative code.
    void Feed(const uint8_t* in, uint32_t inSize, const uint8_t* out, uint32_t outSize, int rc);

    // Gives the second handle back, if one is held.
    void Stop();

private:
    int compressHandle_ = 0;
    int handle_ = 0; // second handle, 0 when idle
    bool started_ = false;
    bool failed_ = false;
    int lastRc_ = 0;
    int headerFill_ = 0;
    uint8_t header_[8] = {};
    CsChecksumTracker input_;
    CsChecksumTracker output_;
    uint8_t scratch_[4096];
};

} // namespace torvak
