// Fuzzes the backup-stream reader with arbitrary input cut into arbitrary pieces. Checks that
// it never reads outside the input, that every delivered piece lies within the offsets the
// stream may address, and that the way the input is cut changes nothing: the status and the
// delivered bytes are the same as when the whole input is fed at once.
//
// Input: the first byte chooses the piece length (1 + byte % 64), the rest is the stream.

#include "platform/BackupStreamParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using torvak::platform::BackupStreamParser;

struct Result {
    BackupStreamParser::Status feed = BackupStreamParser::Status::Ok;
    BackupStreamParser::Status finish = BackupStreamParser::Status::Ok;
    std::vector<uint64_t> offsets; // offset of every delivered byte, in order
    uint64_t checksum = 0;         // of the delivered bytes and their offsets
};

Result Parse(const uint8_t* data, size_t size, size_t piece) {
    Result result;
    BackupStreamParser parser([&](uint64_t offset, const uint8_t* bytes, size_t length) {
        if (offset > (1ull << 63) || length > (1ull << 63) - offset)
            std::abort();
        for (size_t i = 0; i < length; ++i) {
            result.offsets.push_back(offset + i);
            result.checksum = result.checksum * 1000003 + bytes[i] + (offset + i);
        }
        if (length == 0)
            result.checksum = result.checksum * 31 + offset;
        return true;
    });
    for (size_t pos = 0; pos < size; pos += piece) {
        size_t n = size - pos < piece ? size - pos : piece;
        result.feed = parser.Feed(data + pos, n);
    }
    result.finish = parser.Finish();
    if (parser.Consumed() > size)
        std::abort();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    // A copy of exactly the stream bytes, so that any read past them is caught.
    std::vector<uint8_t> stream(data + 1, data + size);
    const Result split = Parse(stream.data(), stream.size(), piece);
    const Result whole = Parse(stream.data(), stream.size(), stream.size() + 1);
    if (split.finish != whole.finish || split.offsets != whole.offsets ||
        split.checksum != whole.checksum)
        std::abort();
    return 0;
}
