// Fuzzes the reader of HTTP answers with arbitrary bytes cut into random blocks, as a network
// would deliver them. An answer that is expected to have a body must give the same result
// (progress, code, message, status, content type, and the body unless it failed) in any cut as in
// one block; every answer keeps its bounds (body, kept line length, reason).
//
// Input: byte 0 chooses whether a body is expected (bit 0) and seeds the cut; the rest is
// what the partner sends.

#include "manifest/HttpResponseReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using torvak::HttpResponseReader;

struct Result {
    HttpResponseReader::Progress progress;
    int code;
    std::string error;
    int status;
    std::string contentType;
    std::vector<uint8_t> body;

    bool operator==(const Result& other) const {
        // After a failure the body is whatever had arrived: only the message counts.
        return progress == other.progress && code == other.code && error == other.error &&
               status == other.status && contentType == other.contentType &&
               (progress == HttpResponseReader::Progress::Failed || body == other.body);
    }
};

Result Read(const uint8_t* data, size_t size, bool expectBody, uint32_t seed) {
    HttpResponseReader reader(expectBody);
    auto progress = HttpResponseReader::Progress::More;
    size_t at = 0;
    while (at < size && progress == HttpResponseReader::Progress::More) {
        size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = 1 + (seed >> 16) % 97;
            if (piece > size - at)
                piece = size - at;
        }
        progress = reader.Feed(data + at, piece);
        at += piece;
    }
    if (progress == HttpResponseReader::Progress::More)
        progress = reader.Finish();
    if (reader.Body().size() > torvak::kMaxBodyBytes ||
        reader.Reason().size() > torvak::kMaxReasonBytes ||
        reader.ContentType().value_or("").size() > torvak::kMaxKeptLineBytes)
        std::abort();
    if (progress == HttpResponseReader::Progress::Failed && reader.Error().empty())
        std::abort();
    if (progress == HttpResponseReader::Progress::Complete && reader.StatusCode() != 200)
        std::abort();
    return {progress,
            reader.Code(),
            reader.Error(),
            reader.StatusCode(),
            reader.ContentType().value_or("<none>"),
            reader.Body()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool expectBody = (data[0] & 1) != 0;
    const uint32_t seed = data[0] | 0x100u;
    const Result whole = Read(data + 1, size - 1, expectBody, 0);
    const Result cut = Read(data + 1, size - 1, expectBody, seed);
    if (expectBody && !(whole == cut))
        std::abort();
    return 0;
}
