/*
 * Drives one stream through the library's resumable compress or decompress call in chosen piece
 * sizes, and builds seeded test data. Drive does the looping for both: each call's return code is
 * recorded, the bytes written are appended, and the position advances by the bytes read.
 * CompressOn and DecompressOn differ only in the call they wrap and in which side of the first
 * call is widened to CS_HEADER_SIZE: output room when compressing, input offered when
 * decompressing. The data builders use std::mt19937, so the same seed always gives the same bytes.
 */
#include "support/CsStreamRunner.h"

#include "compress/CsLib.h"

#include <algorithm>
#include <random>
#include <string>

namespace torvak::test {

namespace {

template <class CallFn>
CsRunResult Drive(const std::vector<uint8_t>& input, size_t inChunk, size_t outChunk,
                  size_t firstIn, size_t firstOut, CallFn call) {
    CsRunResult result;
    // One buffer, reused for every call, sized to the larger of the two output rooms plus one, so
    // both the widened first room and the later rooms fit.
    std::vector<uint8_t> buffer(std::max<size_t>(outChunk, firstOut) + 1);
    size_t pos = 0;
    int idle = 0;
    for (bool first = true;; first = false) {
        size_t left = input.size() - pos;
        // With 10000 input bytes and an inChunk of 4096, the calls offer 4096, 4096 and then 1808,
        // provided each call reads everything it is offered.
        size_t offer = inChunk == 0 ? left : std::min(inChunk, left);
        size_t room = outChunk;
        if (first) {
            // On the first call, offer is at least firstIn (capped by what is left) and room at
            // least firstOut.
            offer = std::max(offer, std::min(firstIn, left));
            room = std::max(room, firstOut);
        }
        uint32_t read = 0, written = 0;
        int rc = call(input.data() + pos, static_cast<int32_t>(offer), buffer.data(),
                      static_cast<int32_t>(room), first, &read, &written);
        result.codes.push_back(rc);
        result.rc = rc;
        // A negative code stops the run at once, and that call's output is not kept.
        if (rc < 0)
            return result;
        result.out.insert(result.out.end(), buffer.data(), buffer.data() + written);
        pos += read;
        if (rc == CS_END || (rc == CS_NEED_INPUT && pos == input.size()))
            return result; // done, or the input is used up without completing the stream
        // idle counts calls in a row that neither read nor wrote. Any progress resets it, and the
        // third idle call in a row ends the run.
        idle = read == 0 && written == 0 ? idle + 1 : 0;
        if (idle > 2)
            return result;
    }
}

} // namespace

CsRunResult CompressOn(int handle, const std::vector<uint8_t>& data, uint32_t option,
                       size_t inChunk, size_t outChunk) {
    return Drive(data, inChunk, outChunk, 0, CS_HEADER_SIZE,
                 [&](const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                     bool first, uint32_t* read, uint32_t* written) {
                     // The total input size is passed on every call, and CS_OPT_FIRST is cleared
                     // from the option word after the first call.
                     return CsRCompress(handle, static_cast<int32_t>(data.size()), in, inLength,
                                        out, outLength, first ? option : option & ~CS_OPT_FIRST,
                                        read, written);
                 });
}

CsRunResult DecompressOn(int handle, const std::vector<uint8_t>& stream, size_t inChunk,
                         size_t outChunk) {
    return Drive(stream, inChunk, outChunk, CS_HEADER_SIZE, 0,
                 [&](const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                     bool first, uint32_t* read, uint32_t* written) {
                     // Only the first call passes CS_OPT_FIRST.
                     return CsRDecompress(handle, in, inLength, out, outLength,
                                          first ? CS_OPT_FIRST : 0, read, written);
                 });
}

std::vector<uint8_t> TextData(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "archive ", "of ",    "stream ", "and ",
                                         "chunk ",  "data ",    "to ",    "a ",      "block ",
                                         "header ", "is ",      "code\n", "with ",   "table "};
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    while (data.size() < size) {
        // Each word is picked by the seeded generator. The final resize cuts the last word so the
        // data is exactly size bytes.
        std::string word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
        data.insert(data.end(), word.begin(), word.end());
    }
    data.resize(size);
    return data;
}

std::vector<uint8_t> RandomData(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (auto& byte : data)
        byte = static_cast<uint8_t>(random());
    return data;
}

std::vector<uint8_t> RunData(size_t size, uint8_t value) {
    return std::vector<uint8_t>(size, value);
}

std::vector<uint8_t> MixedData(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    while (data.size() < size) {
        // Stretches are 1000 to 20999 bytes long. Each one is text or random bytes, and each gets
        // its own seed drawn from this generator, so the whole mix depends only on seed.
        size_t stretch = 1000 + random() % 20000;
        std::vector<uint8_t> part =
            random() % 2 ? TextData(stretch, random()) : RandomData(stretch, random());
        data.insert(data.end(), part.begin(), part.end());
    }
    data.resize(size);
    return data;
}

} // namespace torvak::test
