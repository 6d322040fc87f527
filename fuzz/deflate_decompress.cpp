// Fuzz target: the Deflate decompressor on arbitrary stream bytes.
//
// Input: one control byte, then the stream (header included). The stream is decoded twice:
// once offered whole with a small output buffer (1-64 bytes, from the control byte), once
// in pieces of random sizes for both input and output (seeded by the control byte). Checked:
//  - counts stay within what was offered, and the output never exceeds the declared length
//    (the output buffers are exactly their size, so the sanitizer sees any write past them);
//  - a call that returns 2 has written something, one that returns 3 has taken all input;
//  - both runs end with the same code and the same bytes, however the stream was cut;
//  - a stream we accept is valid Deflate: zlib inflates the same bits (after the header and
//    the filler bits) to the same bytes.
#include "compress/CsCodes.h"
#include "compress/DeflateDecompressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using torvak::DeflateDecompressor;

constexpr size_t kMaxOutput = 1 << 22; // stop following a stream after this much output

struct Outcome {
    int rc = 0;
    std::vector<uint8_t> out;
    bool capped = false;
};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "deflate_decompress: %s\n", what);
        std::abort();
    }
}

class Pieces {
public:
    explicit Pieces(uint32_t seed, uint32_t max) : state_(seed * 2654435761u + 1), max_(max) {}
    size_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        uint32_t r = state_ >> 8;
        // Mostly small pieces, sometimes large ones.
        return 1 + ((r & 7) == 0 ? r % (max_ * 64) : r % max_);
    }

private:
    uint32_t state_;
    uint32_t max_;
};

Outcome Decode(DeflateDecompressor& d, const uint8_t* stream, size_t size, Pieces* inPieces,
               Pieces& outPieces, uint32_t declared) {
    Outcome result;
    size_t pos = 0;
    size_t offered = inPieces ? std::min(size, std::max<size_t>(8, inPieces->Next())) : size;
    uint32_t option = torvak::CS_OPT_FIRST;
    for (;;) {
        std::vector<uint8_t> buffer(outPieces.Next());
        uint32_t read = 0, written = 0;
        const size_t avail = offered - pos;
        result.rc = d.Decompress(stream + pos, static_cast<int32_t>(avail), buffer.data(),
                                 static_cast<int32_t>(buffer.size()), option, &read, &written);
        option = 0;
        Check(read <= avail, "read more than offered");
        Check(written <= buffer.size(), "wrote more than the buffer");
        result.out.insert(result.out.end(), buffer.begin(), buffer.begin() + written);
        Check(result.out.size() <= declared || size < 8, "output beyond the declared length");
        pos += read;
        if (result.rc == torvak::CS_OUTPUT_FULL) {
            Check(written > 0, "return code 2 without output");
        } else if (result.rc == torvak::CS_NEED_INPUT) {
            Check(read == avail, "return code 3 with input left");
            if (offered == size)
                break;
            offered = inPieces ? std::min(size, offered + inPieces->Next()) : size;
        } else {
            break;
        }
        if (result.out.size() > kMaxOutput) {
            result.capped = true;
            break;
        }
    }
    return result;
}

// zlib's view of an accepted stream: the bits after the header and the filler bits.
void CheckWithZlib(const uint8_t* stream, size_t size, const std::vector<uint8_t>& expect) {
    const unsigned skip = 2 + (stream[8] & 3);
    std::vector<uint8_t> raw;
    for (size_t i = 8; i < size; ++i) {
        unsigned next = i + 1 < size ? stream[i + 1] : 0;
        raw.push_back(static_cast<uint8_t>((stream[i] | next << 8) >> skip));
    }
    z_stream z{};
    Check(inflateInit2(&z, -15) == Z_OK, "inflateInit2");
    std::vector<uint8_t> out(expect.size() + 1);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    Check(rc == Z_STREAM_END, "zlib rejects a stream we accepted");
    Check(produced == expect.size() && std::equal(expect.begin(), expect.end(), out.begin()),
          "zlib decodes an accepted stream differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;
    uint32_t declared = 0;
    if (streamSize >= 8)
        declared = static_cast<uint32_t>(stream[0] | stream[1] << 8 | stream[2] << 16) |
                   static_cast<uint32_t>(stream[3]) << 24;

    auto decompressor = std::make_unique<DeflateDecompressor>();
    Pieces smallOutput(control, 1 + (control & 63));
    Outcome whole = Decode(*decompressor, stream, streamSize, nullptr, smallOutput, declared);

    Pieces inPieces(control + 1000u, 1 + (control >> 2));
    Pieces outPieces(control + 2000u, 1 + (control & 15) * 40);
    Outcome pieces = Decode(*decompressor, stream, streamSize, &inPieces, outPieces, declared);

    if (!whole.capped && !pieces.capped) {
        Check(whole.rc == pieces.rc, "return code depends on how the stream is cut");
        Check(whole.out == pieces.out, "output depends on how the stream is cut");
        if (whole.rc == torvak::CS_END) {
            Check(whole.out.size() == declared, "ended short of the declared length");
            CheckWithZlib(stream, streamSize, whole.out);
        }
    }
    return 0;
}
