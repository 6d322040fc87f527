// cstool: runs the compressed-stream library over standard input and output, for the
// oracle tests.
//
//   cstool compress-lzw      [options] < data   > stream
//   cstool compress-deflate  [options] < data   > stream
//   cstool decompress        [options] < stream > data
//
// Options:
//   --level N       Deflate level 1..9 (option word (N << 4) | 0x03); default: option 0x23
//   --option X      the option word of the first compression call (decimal or 0x..);
//                   overrides the algorithm and level chosen by the command
//   --block-crc     compression in block-CRC mode (option bit 0x08)
//   --in-chunk N    offer at most N bytes of input per call (default: everything left)
//   --out-chunk N   offer N bytes of output space per call (default 65536); the first call
//                   always gets at least 8 (a compressor needs room for the stream header)
//   --init          decompression: start with CsInitDecompr on the 8 header bytes
//   --codes         write "rc read written" for every call to standard error
//   --trace N       set the library's trace flags to N (trace text goes to standard error)
//
// The whole input is read first (a compressed stream's declared length is its size).
// Exit status 0 when the stream ended with code 1; otherwise "cstool: rc = N" on standard
// error and status 2 (status 1 for usage errors).

#include "compress/CsLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace torvak;

namespace {

struct Options {
    std::string command;
    uint32_t option = 0;
    bool optionGiven = false;
    int level = 0;
    bool blockCrc = false;
    size_t inChunk = 0; // 0: everything left
    size_t outChunk = 65536;
    bool init = false;
    bool codes = false;
};

int Usage() {
    std::fputs("usage: cstool compress-lzw|compress-deflate|decompress [--level N] [--option X]"
               " [--block-crc] [--in-chunk N] [--out-chunk N] [--init] [--codes] [--trace N]\n",
               stderr);
    return 1;
}

std::vector<uint8_t> ReadAll(std::FILE* file) {
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    return data;
}

void TraceToStderr(const char* text) {
    std::fputs(text, stderr);
}

int Fail(int rc) {
    std::fprintf(stderr, "cstool: rc = %d\n", rc);
    return 2;
}

int Run(const Options& options, const std::vector<uint8_t>& input) {
    bool compress = options.command != "decompress";
    std::vector<uint8_t> out(options.outChunk < 8 ? 8 : options.outChunk);
    size_t pos = 0;
    bool first = true;
    int idleCalls = 0;
    for (;;) {
        size_t left = input.size() - pos;
        size_t offer = options.inChunk == 0 || options.inChunk > left ? left : options.inChunk;
        size_t room = options.outChunk;
        uint32_t read = 0, written = 0;
        int rc;
        if (compress) {
            uint32_t option = options.option & (first ? ~0u : ~CS_OPT_FIRST);
            if (first)
                room = out.size();
            rc = CsCompr(static_cast<int32_t>(input.size()), input.data() + pos,
                         static_cast<int32_t>(offer), out.data(), static_cast<int32_t>(room),
                         option, &read, &written, __FILE__, __LINE__);
        } else if (first && options.init) {
            if (input.size() < 8)
                return Fail(CS_E_INPUT_SHORT);
            rc = CsInitDecompr(input.data(), __FILE__, __LINE__);
            read = 8;
            if (rc == 0)
                rc = CS_NEED_INPUT;
        } else {
            if (first && offer < 8)
                offer = left < 8 ? left : 8; // the header comes in one piece
            rc = CsDecompr(input.data() + pos, static_cast<int32_t>(offer), out.data(),
                           static_cast<int32_t>(room), first ? CS_OPT_FIRST : 0, &read, &written,
                           __FILE__, __LINE__);
        }
        first = false;
        if (options.codes)
            std::fprintf(stderr, "%d %u %u\n", rc, rc < 0 ? 0 : read, rc < 0 ? 0 : written);
        if (rc < 0)
            return Fail(rc);
        std::fwrite(out.data(), 1, written, stdout);
        pos += read;
        if (rc == CS_END)
            return 0;
        // A stream that makes no progress although it was given what it asked for is broken.
        idleCalls = read == 0 && written == 0 ? idleCalls + 1 : 0;
        if (idleCalls > 2)
            return Fail(rc);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    Options options;
    options.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> unsigned long {
            if (i + 1 >= argc)
                std::exit(Usage());
            return std::strtoul(argv[++i], nullptr, 0);
        };
        if (arg == "--level")
            options.level = static_cast<int>(value());
        else if (arg == "--option")
            options.option = static_cast<uint32_t>(value()), options.optionGiven = true;
        else if (arg == "--block-crc")
            options.blockCrc = true;
        else if (arg == "--in-chunk")
            options.inChunk = value();
        else if (arg == "--out-chunk")
            options.outChunk = value();
        else if (arg == "--init")
            options.init = true;
        else if (arg == "--codes")
            options.codes = true;
        else if (arg == "--trace") {
            CsSetTraceHook(TraceToStderr);
            CsSetTraceFlags(static_cast<uint32_t>(value()));
        } else
            return Usage();
    }
    if (options.outChunk == 0)
        return Usage();
    if (!options.optionGiven) {
        if (options.command == "compress-lzw")
            options.option = CS_OPT_FIRST;
        else if (options.command == "compress-deflate")
            options.option =
                options.level == 0 ? 0x23u : static_cast<uint32_t>(options.level << 4) | 0x03u;
        else if (options.command != "decompress")
            return Usage();
    }
    if (options.blockCrc)
        options.option |= CS_OPT_BLOCK_CRC;
    options.option |= CS_OPT_FIRST;
    return Run(options, ReadAll(stdin));
}
