#pragma once
// What the stream-library fuzz targets share: a handle of their own, and the loop that feeds a
// stream to the library call by call in pieces of a chosen size and checks each call's counts.

#include "compress/CsLib.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace torvak {

// A free handle, taken on the first call and kept for the process. Aborts when none is free.
inline int FuzzHandle() {
    static const int handle = [] {
        int h = 0;
        if (CsGetFreeHandle(&h) != 0)
            std::abort();
        return h;
    }();
    return handle;
}

// How a stream is cut into calls.
struct Pieces {
    size_t in;       // input bytes per call; 0: all that is left
    size_t out;      // output space per call after the first
    size_t firstOut; // output space of the first call
    size_t firstIn;  // input of the first call is raised to this much when available
};

// Calls call(first, in, inLength, out, outLength, &read, &written) (a CsRCompress or
// CsRDecompress call) over input in pieces and appends what each call writes to result.
// Returns the first negative code, CS_END, or CS_NEED_INPUT once all input is taken. Aborts
// when a call reports more read or written than it was given, or when calls make no progress.
template <typename Call>
int RunInPieces(const std::vector<uint8_t>& input, const Pieces& pieces,
                std::vector<uint8_t>& result, Call call) {
    std::vector<uint8_t> buffer(pieces.firstOut > pieces.out ? pieces.firstOut : pieces.out);
    size_t pos = 0;
    int idle = 0;
    for (bool first = true;; first = false) {
        size_t left = input.size() - pos;
        size_t offer = pieces.in == 0 || pieces.in > left ? left : pieces.in;
        if (first && offer < pieces.firstIn)
            offer = left < pieces.firstIn ? left : pieces.firstIn;
        size_t room = first ? pieces.firstOut : pieces.out;
        uint32_t read = 0, written = 0;
        int rc = call(first, input.data() + pos, static_cast<int32_t>(offer), buffer.data(),
                      static_cast<int32_t>(room), &read, &written);
        if (rc < 0)
            return rc;
        if (read > offer || written > room)
            std::abort();
        result.insert(result.end(), buffer.begin(), buffer.begin() + written);
        pos += read;
        if (rc == CS_END || (rc == CS_NEED_INPUT && pos == input.size()))
            return rc;
        idle = read == 0 && written == 0 ? idle + 1 : 0;
        if (idle > 2)
            std::abort(); // the library asked for something it was given and did nothing
    }
}

} // namespace torvak
