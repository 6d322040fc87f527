// Test tool: runs the Deflate stream compressor over standard input and writes the stream
// to standard output, feeding it in pieces of a chosen size.
//
//   deflate_tool [-l LEVEL] [-O OPTION] [-i IN_PIECE] [-o OUT_PIECE] [-d DECLARED] [-z] [-k K] [-v]
//
//   -l  level 1-9 (option word 0x03 | LEVEL << 4); -O gives the option word directly
//   -i  input bytes offered per call (default: all)
//   -o  output space per call (default 65536; the first call gets at least 8 bytes)
//   -d  declared length (default: the input size)
//   -z  filler count 0 (as with tracing on)
//   -k  run K empty streams on the same compressor first (their output is discarded)
//   -v  one line per call on standard error: "rc READ WRITTEN"
//
// Exit status 0 when the stream ended with 1; 2 with the code on standard error otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compress/DeflateCompressor.h"

int main(int argc, char** argv) {
    uint32_t option = 0x23;
    size_t inPiece = 0;
    size_t outPiece = 65536;
    long long declared = -1;
    bool zeroFiller = false;
    bool verbose = false;
    long long skipStreams = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> long long {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", a.c_str());
                std::exit(64);
            }
            return std::strtoll(argv[++i], nullptr, 0);
        };
        if (a == "-l")
            option = 0x03 | static_cast<uint32_t>(next()) << 4;
        else if (a == "-O")
            option = static_cast<uint32_t>(next());
        else if (a == "-i")
            inPiece = static_cast<size_t>(next());
        else if (a == "-o")
            outPiece = static_cast<size_t>(next());
        else if (a == "-d")
            declared = next();
        else if (a == "-z")
            zeroFiller = true;
        else if (a == "-k")
            skipStreams = next();
        else if (a == "-v")
            verbose = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 64;
        }
    }

    std::vector<uint8_t> input((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
    if (declared < 0)
        declared = static_cast<long long>(input.size());
    if (inPiece == 0)
        inPiece = input.size() ? input.size() : 1;

    auto compressor = std::make_unique<torvak::DeflateCompressor>();
    compressor->SetZeroFiller(zeroFiller);
    std::vector<uint8_t> out(std::max<size_t>(outPiece, 16));
    for (long long k = 0; k < skipStreams; ++k) {
        uint8_t empty[16];
        uint32_t read = 0, written = 0;
        if (compressor->Compress(0, nullptr, 0, empty, sizeof empty, 0x23, &read, &written) != 1) {
            std::fprintf(stderr, "empty stream did not end\n");
            return 2;
        }
    }
    std::vector<uint8_t> stream;
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t n = std::min(inPiece, input.size() - pos);
        uint32_t read = 0, written = 0;
        size_t room = first ? std::max<size_t>(outPiece, 8) : outPiece;
        int rc = compressor->Compress(
            static_cast<int32_t>(declared), input.data() + pos, static_cast<int32_t>(n), out.data(),
            static_cast<int32_t>(room), first ? option : option & ~1u, &read, &written);
        first = false;
        if (verbose)
            std::fprintf(stderr, "%d %u %u\n", rc, read, written);
        if (rc < 0) {
            std::fprintf(stderr, "rc %d\n", rc);
            return 2;
        }
        if (read > n || written > room) {
            std::fprintf(stderr, "bad counts %u %u\n", read, written);
            return 2;
        }
        pos += read;
        stream.insert(stream.end(), out.begin(), out.begin() + written);
        if (rc == 1)
            break;
        if (rc == 3 && pos == input.size()) {
            std::fprintf(stderr, "input ended before the declared length\n");
            return 2;
        }
    }
    std::fwrite(stream.data(), 1, stream.size(), stdout);
    return 0;
}
