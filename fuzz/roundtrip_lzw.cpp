// Fuzz target: compress arbitrary data with the LZW compressor of the stream library, then
// decompress it, in pieces chosen by the first input byte:
//   bits 0-2 input piece size, bits 3-4 output space per call, bit 5 block-CRC mode.
// The coded data must not depend on the pieces (compared with a one-call run), the stream
// must decompress to the input, and with block-CRC mode off, the stream must be the plain
// one-call stream.
#include "CsPieces.h"
#include "compress/CsLib.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace torvak;

namespace {

int Run(bool compress, int handle, const std::vector<uint8_t>& input, int32_t declared,
        uint32_t option, size_t inPiece, size_t outPiece, std::vector<uint8_t>& result) {
    // The first call always has room for a stream header; a decompression's first call gets
    // the whole header when there is one.
    const Pieces pieces{inPiece, outPiece, outPiece < 8 ? 8 : outPiece,
                        compress ? 0 : static_cast<size_t>(CS_HEADER_SIZE)};
    return RunInPieces(input, pieces, result,
                       [&](bool first, const uint8_t* in, int32_t inLength, uint8_t* out,
                           int32_t outLength, uint32_t* read, uint32_t* written) {
                           if (compress)
                               return CsRCompress(handle, declared, in, inLength, out, outLength,
                                                  first ? option : option & ~CS_OPT_FIRST, read,
                                                  written);
                           return CsRDecompress(handle, in, inLength, out, outLength,
                                                first ? CS_OPT_FIRST : 0, read, written);
                       });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int handle = FuzzHandle();
    if (size < 2)
        return 0;
    uint8_t mode = data[0];
    std::vector<uint8_t> input(data + 1, data + size);
    static const size_t kInPieces[] = {0, 1, 2, 5, 100, 4096, 13, 3};
    static const size_t kOutPieces[] = {1 << 20, 1, 3, 1000};
    size_t inPiece = kInPieces[mode & 7], outPiece = kOutPieces[(mode >> 3) & 3];
    if ((inPiece != 0 && inPiece < 4) || outPiece < 4)
        input.resize(input.size() < 600 ? input.size() : 600); // byte-wise calls are slow
    uint32_t option = CS_OPT_FIRST | ((mode & 0x20) ? CS_OPT_BLOCK_CRC : 0);
    int32_t declared = static_cast<int32_t>(input.size());

    std::vector<uint8_t> plain, stream, back;
    if (Run(true, handle, input, declared, CS_OPT_FIRST, 0, 1 << 20, plain) != CS_END)
        std::abort();
    if (Run(true, handle, input, declared, option, inPiece, outPiece, stream) != CS_END)
        std::abort();
    if (!(option & CS_OPT_BLOCK_CRC) && stream != plain)
        std::abort();
    if (Run(false, handle, stream, 0, 0, inPiece, outPiece, back) != CS_END || back != input)
        std::abort();
    return 0;
}
