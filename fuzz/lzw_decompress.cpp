// Fuzz target: arbitrary data through the LZW decompressor of the stream library.
//
// The first input byte chooses how the rest is used:
//   bit 7        the rest is a whole stream, header included; otherwise a header is built
//                from the next three bytes (declared length: 2 bytes, parameter byte, used
//                only with bit 6, else 0x8D) and the rest are the codes
//   bit 5        built header: block-CRC mode (algorithm byte 0x19)
//   bits 0-2     input piece size per call; bits 3-4 output space per call
// Each stream is decoded in one go and in pieces. Both must agree: the same final code, the
// same bytes when the stream ended or ran out of input; and neither may produce more than
// the declared length. Sanitizers catch any access outside the buffers. A whole stream may
// name any algorithm in its header, so the framework's header checks, block-CRC records and
// the Deflate decoder are reached too.
#include "CsPieces.h"
#include "compress/CsLib.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace torvak;

namespace {

struct Outcome {
    int rc = 0;
    std::vector<uint8_t> out;
};

Outcome Decode(int handle, const std::vector<uint8_t>& stream, size_t inPiece, size_t outPiece) {
    Outcome outcome;
    outcome.rc = RunInPieces(stream, {inPiece, outPiece, outPiece, CS_HEADER_SIZE}, outcome.out,
                             [handle](bool first, const uint8_t* in, int32_t inLength, uint8_t* out,
                                      int32_t outLength, uint32_t* read, uint32_t* written) {
                                 return CsRDecompress(handle, in, inLength, out, outLength,
                                                      first ? CS_OPT_FIRST : 0, read, written);
                             });
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int handle = FuzzHandle();
    if (size < 1)
        return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    std::vector<uint8_t> stream;
    if (mode & 0x80) {
        stream.assign(data, data + size);
    } else {
        if (size < 3)
            return 0;
        uint8_t algorithm = (mode & 0x20) ? 0x19 : 0x11;
        uint8_t parameter = (mode & 0x40) ? data[2] : 0x8D;
        stream = {data[0], data[1], 0, 0, algorithm, 0x1F, 0x9D, parameter};
        stream.insert(stream.end(), data + 3, data + size);
    }
    uint32_t declared = 0;
    if (stream.size() >= 8)
        declared =
            stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<uint32_t>(stream[3]) << 24;
    if (declared > (1u << 20) && declared < 0x80000000u)
        return 0; // keep each run short: a few codes may stand for megabytes
    static const size_t kInPieces[] = {0, 1, 2, 3, 7, 64, 1000, 9};
    static const size_t kOutPieces[] = {1 << 17, 1, 5, 333};

    Outcome whole = Decode(handle, stream, 0, 1 << 17);
    Outcome pieces = Decode(handle, stream, kInPieces[mode & 7], kOutPieces[(mode >> 3) & 3]);
    if (whole.out.size() > declared || pieces.out.size() > declared)
        std::abort();
    if (whole.rc < 0 || pieces.rc < 0) {
        // A failure may be found on a different call, but it must be found, and be the same.
        if (whole.rc != pieces.rc)
            std::abort();
    } else if (whole.rc != pieces.rc || whole.out != pieces.out) {
        std::abort();
    }
    return 0;
}
