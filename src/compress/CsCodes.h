#pragma once
// Return codes, option bits and stream-header constants of the compressed-stream library.
// Every entry point of the library returns one of these codes; nothing is thrown.

#include <cstdint>

namespace torvak {

enum CsCode : int {
    CS_END = 1,              // declared length consumed/produced, all output handed over
    CS_OUTPUT_FULL = 2,      // call again with fresh output space
    CS_NEED_INPUT = 3,       // call again with more input
    CS_STOPPED_IN_INPUT = 0, // block-CRC mode decompression: call again with the unread rest
    CS_E_NO_OUTPUT = -2,     // "Expect out buffer but not provided."
    CS_E_NO_INPUT = -3,      // "Expect input but not provided." (Deflate)
    CS_E_OUTPUT_SHORT = -10, // first compressor call with < 8 bytes of output; LZW out of space
    CS_E_INPUT_SHORT = -11,  // first decompressor call with < 8 bytes of input; negative length
    CS_E_BAD_LENGTH = -13,   // declared length negative (Deflate) or not positive (LZW)
    CS_E_SAME_BUFFER = -14,  // LZW: input and output are the same buffer
    CS_E_NULL_BUFFER = -15,  // LZW: null input or output buffer
    CS_E_HASH = -19,         // LZW compressor internal hash error
    CS_E_NO_SPACE = -20,     // Deflate decompressor called with neither input nor output space
    CS_E_ALGORITHM = -21,    // unknown algorithm
    CS_E_BLOCK_TYPE = -22,   // Deflate: invalid block type (stored blocks included)
    CS_E_NOT_STREAM = -50,   // bad magic bytes
    CS_E_LZW_BITS = -51,     // LZW: maximum code width above 14
    CS_E_CODE_LENGTHS = -52, // Deflate: invalid or over-subscribed code lengths
    CS_E_TABLE_OVERFLOW = -53,
    CS_E_BAD_CODE = -54, // invalid code, or length repeats running past the end
    CS_E_TOO_MANY_CODES = -55,
    CS_E_CRC = -56,        // block-CRC mode: CRC mismatch
    CS_E_LZW_CODE = -60,   // LZW: invalid code
    CS_E_CRC_BUFFER = -71, // block-CRC mode: internal buffer not initialised
    CS_E_HANDLE = -81,     // invalid handle
    CS_E_MEMORY = -82,
    CS_E_LOCK = -83,
    CS_E_UNLOCK = -84,
    CS_E_NO_HANDLE = -85,
};

// Option word bits.
constexpr uint32_t CS_OPT_FIRST = 0x01;     // first call of a new stream
constexpr uint32_t CS_OPT_ALGORITHM = 0x06; // 0x00 LZW, 0x02 Deflate
constexpr uint32_t CS_OPT_DEFLATE = 0x02;
constexpr uint32_t CS_OPT_BLOCK_CRC = 0x08;

// Stream header: declared length (4 bytes LE), algorithm byte, 0x1F, 0x9D, parameter byte.
constexpr int CS_HEADER_SIZE = 8;
constexpr uint8_t CS_MAGIC_1 = 0x1F;
constexpr uint8_t CS_MAGIC_2 = 0x9D;
constexpr uint8_t CS_ALGO_LZW = 1;
constexpr uint8_t CS_ALGO_DEFLATE = 2;
constexpr uint8_t CS_ALGO_MASK = 0x07;
constexpr uint8_t CS_ALGO_BLOCK_CRC = 0x08;
constexpr uint8_t CS_FORMAT_VERSION = 0x10; // bits 4-7: format version 1
constexpr uint8_t CS_LZW_PARAMETER = 0x8D;  // block mode, maximum code width 13

// Writes the 8-byte stream header into out (which must hold 8 bytes).
// Returns 0, or CS_E_BAD_LENGTH for a negative declared length (nothing written).
int CsWriteHeader(uint8_t* out, int32_t declaredLength, uint8_t algorithmByte, uint8_t parameter);

// Reads the declared length from an 8-byte stream header; CS_E_NOT_STREAM when the magic
// bytes are wrong.
int32_t CsReadHeader(const uint8_t* in);

} // namespace torvak
