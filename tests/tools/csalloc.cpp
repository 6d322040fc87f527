// csalloc: counts heap allocations made by the compressed-stream library, to show that a
// context allocates only when it first runs a kind of stream and never per call.
//
//   csalloc
//
// For each kind of stream (LZW / Deflate, compress / decompress, normal / block-CRC mode) it
// takes a fresh handle, runs one stream in small pieces and counts the bytes allocated (the
// context and the codec objects it creates), then runs three more streams of that kind on
// the same handle, again in pieces, and counts the allocations they make. Output, one line
// per kind:
//
//   <kind> first-stream-bytes=<n> later-allocations=<n> context-bytes=<n>
//
// context-bytes is what CsGetHandleStats reports for the handle afterwards (all kinds run on
// their own handle). Exit status 0, or 1 when a stream fails.

#include "compress/CsLib.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> allocatedBytes{0};

void* Allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

using namespace torvak;

namespace {

// Runs one stream in pieces of 1000 bytes in and 700 bytes out into a fixed buffer; returns
// the code of the last call. Nothing here allocates while counting.
int RunStream(int handle, bool compress, const uint8_t* in, size_t inSize, uint32_t option,
              uint8_t* out, size_t outCapacity, size_t* outSize) {
    size_t pos = 0, produced = 0;
    for (bool first = true;; first = false) {
        size_t offer = inSize - pos < 1000 ? inSize - pos : 1000;
        if (!compress && first && offer < 8)
            offer = 8;
        size_t room = outCapacity - produced < 700 ? outCapacity - produced : 700;
        uint32_t read = 0, written = 0;
        int rc = compress ? CsRCompress(handle, static_cast<int32_t>(inSize), in + pos,
                                        static_cast<int32_t>(offer), out + produced,
                                        static_cast<int32_t>(room),
                                        first ? option : option & ~CS_OPT_FIRST, &read, &written)
                          : CsRDecompress(handle, in + pos, static_cast<int32_t>(offer),
                                          out + produced, static_cast<int32_t>(room),
                                          first ? CS_OPT_FIRST : 0, &read, &written);
        pos += read;
        produced += written;
        if (rc != CS_NEED_INPUT && rc != CS_OUTPUT_FULL) {
            *outSize = produced;
            return rc;
        }
    }
}

} // namespace

int main() {
    std::vector<uint8_t> data(60000);
    uint32_t seed = 1;
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Text-like: a small alphabet with runs, so that both codecs find matches.
        data[i] = static_cast<uint8_t>(i % 700 < 350 ? "abcdefgh "[(seed >> 16) % 9] : seed >> 24);
    }
    std::vector<uint8_t> stream(200000), back(200000);
    struct Kind {
        const char* name;
        uint32_t option;
    } kinds[] = {
        {"lzw", 0x01}, {"deflate", 0x23}, {"lzw-blockcrc", 0x09}, {"deflate-blockcrc", 0x2B}};
    int status = 0;
    for (const Kind& kind : kinds) {
        for (bool compress : {true, false}) {
            // Make the compressed stream first (on another handle, not counted).
            size_t streamSize = 0;
            int maker = 0;
            if (CsGetFreeHandle(&maker) != 0 ||
                RunStream(maker, true, data.data(), data.size(), kind.option, stream.data(),
                          stream.size(), &streamSize) != CS_END)
                return 1;

            int handle = 0;
            allocatedBytes = 0;
            allocations = 0;
            counting = true;
            if (CsGetFreeHandle(&handle) != 0)
                return 1;
            size_t size = 0;
            int rc = compress ? RunStream(handle, true, data.data(), data.size(), kind.option,
                                          back.data(), back.size(), &size)
                              : RunStream(handle, false, stream.data(), streamSize, 0, back.data(),
                                          back.size(), &size);
            uint64_t firstBytes = allocatedBytes;
            allocations = 0;
            for (int round = 0; round < 3 && rc == CS_END; ++round)
                rc = compress ? RunStream(handle, true, data.data(), data.size(), kind.option,
                                          back.data(), back.size(), &size)
                              : RunStream(handle, false, stream.data(), streamSize, 0, back.data(),
                                          back.size(), &size);
            counting = false;
            uint64_t later = allocations;
            CsHandleStats stats{};
            CsGetHandleStats(handle, &stats);
            std::printf("%s-%s first-stream-bytes=%llu later-allocations=%llu context-bytes=%u\n",
                        kind.name, compress ? "compress" : "decompress",
                        static_cast<unsigned long long>(firstBytes),
                        static_cast<unsigned long long>(later), stats.contextBytes);
            if (rc != CS_END)
                status = 1;
            CsReleaseHandle(handle);
            CsReleaseHandle(maker);
        }
    }
    return status;
}
