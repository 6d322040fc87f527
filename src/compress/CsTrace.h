#pragma once
// Tracing of the compressed-stream library.
//
// A process-wide trace-flags word (0 at start) selects what is traced:
//   16     the wrappers CsCompr, CsDecompr and CsInitDecompr log each call and its result;
//   bit 0  CsRCompress and CsRDecompress log every call (handle, option, lengths, CRCs, code);
//   bit 1  the compressor decompresses each piece it produces at once on a second handle and
//          checks the result against its input ("early decompress" self-check);
//   bit 2  hex dumps (20 bytes a line) of the bytes each call wrote.
// Any non-zero value also traces the error lines of the handle-level entry points and makes
// the Deflate compressor write a filler count of 0.
//
// Trace text goes to a function the caller installs, or by default to the file "cstrace.trc"
// in the working directory, created on the first trace text. With the flags at 0 nothing is
// written and no file is created. All functions here are thread-safe.

#include <cstddef>
#include <cstdint>

namespace torvak {

constexpr uint32_t CS_TRACE_WRAPPERS = 16;    // the whole word equals 16: wrapper lines only
constexpr uint32_t CS_TRACE_CALLS = 0x01;     // log every handle-level call
constexpr uint32_t CS_TRACE_SELFCHECK = 0x02; // early-decompress self-check of the compressor
constexpr uint32_t CS_TRACE_HEXDUMP = 0x04;   // hex dumps of the bytes written

// Receives trace text. A piece is not necessarily a whole line: the wrappers write the part
// before a call and the part after it separately. Called under the trace lock, so it is never
// entered twice at once.
using CsTraceHook = void (*)(const char* text);

// Sets / returns the trace-flags word.
void CsSetTraceFlags(uint32_t flags);
uint32_t CsGetTraceFlags();

// Installs the function that receives trace text; nullptr restores the default file
// "cstrace.trc".
void CsSetTraceHook(CsTraceHook hook);

// Writes formatted trace text (printf format) to the hook or the trace file. Callers check
// the flags first; this function writes unconditionally. Text longer than 1023 bytes is cut.
void CsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a hex dump of data, 20 bytes a line.
void CsTraceHex(const uint8_t* data, size_t size);

} // namespace torvak
