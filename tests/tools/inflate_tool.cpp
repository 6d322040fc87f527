// Runs the Deflate decompressor over a stream read from standard input and writes the
// decoded bytes to standard output, feeding input and output space in pieces as told:
//
//   inflate_tool [--in N | --in-random SEED:MAX] [--out N | --out-random SEED:MAX] [--trace]
//
// --in N gives N more bytes of input after each call that asks for input (the first call
// always gets at least the 8 header bytes); --out N offers N bytes of output space per call;
// the -random forms draw each piece size from 1..MAX with a fixed seed. Without options the
// whole input and a 64 KiB output buffer are offered. --trace writes "<rc> <read> <written>"
// per call to standard error. The last line on standard error is always
// "result <rc> read <bytes consumed> of <input size>"; the exit status is 0 when the stream
// ended with return code 1, else 1.
#include "compress/DeflateDecompressor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Piece sizes: fixed, or drawn from 1..max by a small deterministic generator.
struct Pieces {
    uint32_t fixed = 0;
    uint32_t max = 0;
    uint64_t state = 0;

    uint32_t Next() {
        if (fixed)
            return fixed;
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return 1 + static_cast<uint32_t>((state >> 33) % max);
    }
};

bool ParsePieces(const char* text, bool random, Pieces& pieces) {
    char* end = nullptr;
    if (!random) {
        pieces.fixed = static_cast<uint32_t>(std::strtoul(text, &end, 10));
        return *end == '\0' && pieces.fixed > 0;
    }
    pieces.state = std::strtoull(text, &end, 10);
    if (*end != ':')
        return false;
    pieces.max = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
    return *end == '\0' && pieces.max > 0;
}

} // namespace

int main(int argc, char** argv) {
    Pieces inPieces{.fixed = 0x7FFFFFFF};
    Pieces outPieces{.fixed = 65536};
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool ok = true;
        if (arg == "--trace")
            trace = true;
        else if ((arg == "--in" || arg == "--in-random") && i + 1 < argc)
            ok = ParsePieces(argv[++i], arg == "--in-random", inPieces = Pieces{});
        else if ((arg == "--out" || arg == "--out-random") && i + 1 < argc)
            ok = ParsePieces(argv[++i], arg == "--out-random", outPieces = Pieces{});
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: inflate_tool [--in N | --in-random SEED:MAX] "
                                 "[--out N | --out-random SEED:MAX] [--trace]\n");
            return 2;
        }
    }

    std::vector<uint8_t> input((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
    const size_t size = input.size();
    auto decompressor = std::make_unique<torvak::DeflateDecompressor>();
    std::vector<uint8_t> output;

    size_t pos = 0;
    size_t offered = std::min<size_t>(size, std::max<uint32_t>(8, inPieces.Next()));
    uint32_t option = 0x01;
    int rc = 0;
    for (;;) {
        uint32_t space = outPieces.Next();
        if (output.size() < space)
            output.resize(space);
        uint32_t read = 0;
        uint32_t written = 0;
        rc = decompressor->Decompress(input.data() + pos, static_cast<int32_t>(offered - pos),
                                      output.data(), static_cast<int32_t>(space), option, &read,
                                      &written);
        option = 0;
        if (trace)
            std::fprintf(stderr, "%d %u %u\n", rc, read, written);
        if (read > offered - pos || written > space) {
            std::fprintf(stderr, "counts out of range\n");
            return 3;
        }
        std::fwrite(output.data(), 1, written, stdout);
        pos += read;
        if (rc == 3) {
            if (offered == size)
                break; // truncated stream
            offered = std::min<size_t>(size, offered + inPieces.Next());
        } else if (rc == 2) {
            if (written == 0) {
                std::fprintf(stderr, "no progress on return code 2\n");
                return 3;
            }
        } else {
            break;
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "result %d read %zu of %zu\n", rc, pos, size);
    return rc == 1 ? 0 : 1;
}
