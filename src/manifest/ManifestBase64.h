#pragma once
// Base64 of the signature block (standard alphabet, "=" padding).

#include <cstddef>
#include <cstdint>

namespace torvak {

// Bytes that Base64EncodeLines writes for size input bytes: the Base64 text broken into lines
// of 64 characters, every line (the last, shorter one included) ended by a line feed.
size_t Base64EncodedLinesSize(size_t size);

// Encodes size bytes into out as lines of 64 characters, each ended by a line feed. Returns
// the number of bytes written, or 0 when capacity is smaller than Base64EncodedLinesSize
// (nothing is written then). An empty input gives 0.
size_t Base64EncodeLines(const uint8_t* data, size_t size, char* out, size_t capacity);

// Decodes leniently: characters outside the alphabet (line breaks and anything else) are
// skipped, and decoding stops at the first "=". out may be the same buffer as text (in place:
// the output never overtakes the input). Returns false when the characters read leave a
// single character of a group (6 bits cannot form a byte); size receives the bytes decoded.
bool Base64DecodeLenient(const char* text, size_t length, uint8_t* out, size_t& size);

} // namespace torvak
