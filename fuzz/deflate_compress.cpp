// Fuzz target for the Deflate stream compressor. The first two bytes choose the level, the
// piece sizes of input and output per call and whether the declared length cuts the input;
// the rest is the data. Checks, aborting on any difference:
//   - fed in pieces, the stream equals the one-call stream (same filler);
//   - the one-call stream equals the reference transcription of the algorithm;
//   - the stream inflates with zlib to the data after realignment behind the filler, and
//     ends with zero padding and one 0x00 byte;
//   - with random filler bits, the stream still inflates.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../tests/compress/DeflateReference.h"
#include "compress/DeflateCompressor.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "deflate_compress: %s\n", what);
        std::abort();
    }
}

Bytes CompressPieces(torvak::DeflateCompressor& c, const uint8_t* data, size_t size,
                     int32_t declared, uint32_t option, size_t inPiece, size_t outPiece) {
    Bytes stream;
    Bytes out(std::max<size_t>(outPiece, 8));
    size_t pos = 0;
    for (int call = 0;; ++call) {
        size_t n = std::min(inPiece, size - pos);
        size_t room = call == 0 ? std::max<size_t>(outPiece, 8) : outPiece;
        uint32_t read = 0, written = 0;
        int rc = c.Compress(declared, data + pos, static_cast<int32_t>(n), out.data(),
                            static_cast<int32_t>(room), call == 0 ? option : option & ~1u, &read,
                            &written);
        Check(rc > 0 && read <= n && written <= room, "bad return or counts");
        pos += read;
        stream.insert(stream.end(), out.begin(), out.begin() + written);
        if (rc == 1)
            break;
        Check(!(rc == 3 && n == 0), "wants input beyond the data");
        Check(call < 50'000'000, "does not finish");
    }
    Check(pos == static_cast<size_t>(declared), "input not consumed up to the declared length");
    return stream;
}

// Inflates the coded data behind the header and filler with zlib; returns false on error.
bool Inflate(const Bytes& stream, Bytes& result) {
    if (stream.size() < 10)
        return false;
    unsigned skip = 2 + (stream[8] & 3);
    Bytes raw;
    for (size_t i = 8; i < stream.size(); ++i) {
        unsigned next = i + 1 < stream.size() ? stream[i + 1] : 0;
        raw.push_back(static_cast<uint8_t>((stream[i] >> skip) | (next << (8 - skip))));
    }
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    result.assign(1 << 20, 0);
    zs.next_in = raw.data();
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = result.data();
    zs.avail_out = static_cast<uInt>(result.size());
    int rc = inflate(&zs, Z_FINISH);
    result.resize(zs.total_out);
    // Only zero bits (the padding and the 0x00 byte) may follow the final block.
    bool tailZero =
        std::all_of(zs.next_in, zs.next_in + zs.avail_in, [](uint8_t b) { return b == 0; });
    bool ok = rc == Z_STREAM_END && zs.avail_in >= 1 && zs.avail_in <= 2 && tailZero;
    inflateEnd(&zs);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300000)
        return 0;
    static const size_t inPieces[] = {1, 2, 7, 262, 263, 4096, 65536, 1u << 30};
    static const size_t outPieces[] = {1, 3, 8, 100, 4096, 70000, 1u << 20, 1u << 20};
    const int level = 1 + data[0] % 9;
    const uint32_t option = 0x03 | static_cast<uint32_t>(level) << 4;
    const size_t inPiece = inPieces[data[1] & 7];
    const size_t outPiece = outPieces[(data[1] >> 3) & 7];
    const bool cut = (data[1] & 0x40) != 0;
    data += 2;
    size -= 2;
    const int32_t declared = static_cast<int32_t>(cut ? size / 2 : size);

    auto c = std::make_unique<torvak::DeflateCompressor>();
    c->SetZeroFiller(true);
    const Bytes whole = CompressPieces(*c, data, size, declared, option, 1u << 30, 1u << 20);
    const Bytes pieces = CompressPieces(*c, data, size, declared, option, inPiece, outPiece);
    Check(whole == pieces, "stream depends on the piece sizes");

    const Bytes expected =
        torvak::test::DeflateReference::Compress(data, static_cast<size_t>(declared), level, 0, 0);
    Check(whole == expected, "stream differs from the reference transcription");

    Bytes inflated;
    Check(Inflate(whole, inflated), "zlib cannot inflate the stream");
    Check(inflated.size() == static_cast<size_t>(declared) &&
              std::equal(inflated.begin(), inflated.end(), data),
          "inflated data differs");

    c->SetZeroFiller(false);
    const Bytes filled = CompressPieces(*c, data, size, declared, option, inPiece, 1u << 20);
    Check(Inflate(filled, inflated), "zlib cannot inflate the stream with filler");
    Check(inflated.size() == static_cast<size_t>(declared) &&
              std::equal(inflated.begin(), inflated.end(), data),
          "inflated data differs (filler)");
    return 0;
}
