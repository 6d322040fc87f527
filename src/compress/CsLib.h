#pragma once
// Public interface of the compressed-stream library.
//
// A compressed stream is an 8-byte stream header (declared length, algorithm byte, magic
// bytes 0x1F 0x9D, algorithm parameter; see CsCodes.h) followed by coded data, LZW or
// Deflate. The library turns a known number of input bytes into one such stream and back,
// incrementally: the caller feeds input and drains output in pieces of any size and calls
// again as long as the return code asks for it (CsCodes.h lists every code):
//
//   first call with option 0x01 and the first input;
//   CS_NEED_INPUT (3)  -> call again (without 0x01) with more input;
//   CS_OUTPUT_FULL (2) -> call again with fresh output space, offering the unread input again;
//   CS_END (1)         -> the stream is complete; a negative code -> the stream has failed
//                         and every later call on it returns that code until a new 0x01 call.
//
// Two rules hold for both directions: a call with no output space after a call that returned
// 2 gives CS_E_NO_OUTPUT (-2); a Deflate call with no input after a call that returned 3 that
// would return 3 again gives CS_E_NO_INPUT (-3).
//
// Stream state lives in contexts addressed by handles 300..799 (a table of 500 slots guarded
// by one lock). Handle 300 is the compressor and handle 301 the decompressor of the wrappers
// CsCompr / CsDecompr / CsInitDecompr; other code that wants streams of its own (for example
// one per thread) takes a handle with CsGetFreeHandle and gives it back with CsReleaseHandle.
// Each context creates the codec objects it needs on first use and keeps them: no call
// allocates once a context has run a stream of that kind. Nothing in the library is shared
// between handles except the table itself and the trace settings, so different handles may be
// driven by different threads at the same time; one handle by one thread at a time.
//
// Block-CRC mode (option 0x08 when compressing, recorded in the stream header) adds segment
// records with CRC-32 values and a trailer; CsBlockCrc.h describes the layout.
//
// The library never throws, prints or exits; with tracing on (CsTrace.h) it writes trace text.

#include "compress/CsCodes.h"
#include "compress/CsTrace.h"

#include <cstdint>

namespace torvak {

constexpr int CS_FIRST_HANDLE = 300;
constexpr int CS_HANDLE_COUNT = 500;
constexpr int CS_COMPRESS_HANDLE = 300;
constexpr int CS_DECOMPRESS_HANDLE = 301;

// Compresses through handle 300. Option 0x01 first marks the handle in use (creating its
// context on first use; CS_E_MEMORY when that fails). Option bits: 0x01 first call, 0x06
// algorithm (0x00 LZW, 0x02 Deflate, others CS_E_ALGORITHM), 0x08 block-CRC mode, 0xF0 the
// Deflate level (option values 16..159 give level option >> 4, any other value level 2).
// sourceFile/sourceLine only appear in the trace.
int CsCompr(int32_t declaredLength, const uint8_t* in, int32_t inLength, uint8_t* out,
            int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten,
            const char* sourceFile, int sourceLine);

// Decompresses through handle 301; option 0x01 marks the handle in use and starts a stream
// (the input must then hold at least the 8-byte header). Algorithm and mode come from the
// stream header.
int CsDecompr(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, uint32_t option,
              uint32_t* bytesRead, uint32_t* bytesWritten, const char* sourceFile, int sourceLine);

// Starts a decompression on handle 301 from the 8 header bytes at in, without output
// space: checks the header and resets the context. Returns 0 or a negative code. The next
// call is CsDecompr without option 0x01, with the data after the header.
int CsInitDecompr(const uint8_t* in, const char* sourceFile, int sourceLine);

// Handle-level entry points. The handle must be in use (CS_E_HANDLE otherwise). bytesRead /
// bytesWritten may be null; they are set on every call that does not fail.
int CsRCompress(int handle, int32_t declaredLength, const uint8_t* in, int32_t inLength,
                uint8_t* out, int32_t outLength, uint32_t option, uint32_t* bytesRead,
                uint32_t* bytesWritten);
int CsRDecompress(int handle, const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                  uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten);

// Marks a handle in use, creating its context on first use. Returns 0, CS_E_HANDLE outside
// 300..799, CS_E_MEMORY, or CS_E_LOCK.
int CsMarkHandleInUse(int handle);

// Finds the first handle from 302 on that is not in use, marks it in use and stores it in
// *handle. Returns 0, CS_E_NO_HANDLE when all are taken, CS_E_MEMORY, or CS_E_LOCK.
int CsGetFreeHandle(int* handle);

// Gives a handle back: clears its in-use mark and, for handles from 302 on, frees its
// context when it is seldom used (its slot's use count is below 10, or below 1/128 of all
// streams opened once more than 256 have been, or the slot before it has no context).
// Returns 0 or CS_E_HANDLE / CS_E_LOCK.
int CsReleaseHandle(int handle);

// Sets the place of the next compressed stream started on handle (option 0x01) in a sequence
// of streams: a Deflate stream draws its filler bits as the number-th stream (from 0) of a new
// context would, so the bytes of a stream depend on its number only, not on the handle or on
// what the handle compressed before. Used once, by the next stream; without it a handle's
// streams follow on from each other. The handle need not be in use (its context is created
// when missing). Returns 0, CS_E_HANDLE outside 300..799, CS_E_MEMORY, or CS_E_LOCK.
int CsSetStreamNumber(int handle, uint64_t number);

// Counters of the handle table, for tests and diagnostics.
struct CsHandleStats {
    uint64_t streamsOpened; // handle markings since the process started
    uint32_t handlesInUse;  // handles marked in use now
    uint32_t useCount;      // markings of the handle asked about
    bool hasContext;        // the handle's context exists
    uint32_t contextBytes;  // bytes held by the handle's context and its codec objects
};
int CsGetHandleStats(int handle, CsHandleStats* stats);

} // namespace torvak
