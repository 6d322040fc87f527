#pragma once
// Argument handling shared by the codec entry points: the optional byte counts and the
// checks every call makes before it touches a buffer.

#include "compress/CsCodes.h"

#include <cstdint>

namespace torvak {

// Points a count the caller passed as null at spare, and clears the count. Returns where
// the count is to be written.
inline uint32_t* CsClearedCount(uint32_t* count, uint32_t& spare) {
    uint32_t* target = count != nullptr ? count : &spare;
    *target = 0;
    return target;
}

// The argument checks of a codec call, in this order: CS_E_INPUT_SHORT when inLength is below
// minInLength (0, or the header size for the call that starts a decompression),
// CS_E_OUTPUT_SHORT when outLength is negative, CS_E_NULL_BUFFER when a buffer with a positive
// length is null, CS_E_SAME_BUFFER when input and output are the same buffer; otherwise 0.
inline int CsCheckArguments(const uint8_t* in, int32_t inLength, int32_t minInLength,
                            const uint8_t* out, int32_t outLength) {
    if (inLength < minInLength)
        return CS_E_INPUT_SHORT;
    if (outLength < 0)
        return CS_E_OUTPUT_SHORT;
    if ((in == nullptr && inLength > 0) || (out == nullptr && outLength > 0))
        return CS_E_NULL_BUFFER;
    if (in != nullptr && static_cast<const void*>(in) == static_cast<const void*>(out))
        return CS_E_SAME_BUFFER;
    return 0;
}

} // namespace torvak
