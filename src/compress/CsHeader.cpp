/*
 * Packs and unpacks the 8-byte stream header: the declared length little-endian in bytes 0-3, then
 * the algorithm byte, the two magic bytes and the parameter byte.
 */
#include "compress/CsCodes.h"

namespace torvak {

int CsWriteHeader(uint8_t* out, int32_t declaredLength, uint8_t algorithmByte, uint8_t parameter) {
    if (declaredLength < 0)
        return CS_E_BAD_LENGTH;
    uint32_t length = static_cast<uint32_t>(declaredLength);
    // A declared length of 300 (0x12C) is written as 2C 01 00 00.
    out[0] = static_cast<uint8_t>(length);
    out[1] = static_cast<uint8_t>(length >> 8);
    out[2] = static_cast<uint8_t>(length >> 16);
    out[3] = static_cast<uint8_t>(length >> 24);
    out[4] = algorithmByte;
    out[5] = CS_MAGIC_1;
    out[6] = CS_MAGIC_2;
    out[7] = parameter;
    return 0;
}

int32_t CsReadHeader(const uint8_t* in) {
    // Only bytes 5 and 6 are checked; the algorithm and parameter bytes are left to the caller.
    if (in[5] != CS_MAGIC_1 || in[6] != CS_MAGIC_2)
        return CS_E_NOT_STREAM;
    uint32_t length = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                      static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    return static_cast<int32_t>(length);
}

} // namespace torvak
