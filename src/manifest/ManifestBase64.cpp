/*
 * Encodes bytes as Base64 broken into lines and decodes Base64 leniently. Encoding reads one
 * alphabet string, and decoding uses a 256-entry reverse table built from that string at compile
 * time. Base64EncodeLines checks the capacity against Base64EncodedLinesSize before writing
 * anything, so that size formula must match the line breaks that put inserts. No state is kept
 * between calls.
 */
#include "manifest/ManifestBase64.h"

#include <array>

namespace torvak {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;

// Value of each byte in the alphabet, or -1.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    // Every byte starts as -1, so '=', line feeds and any other byte outside the alphabet are
    // skipped by the decoder.
    std::array<int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

} // namespace

size_t Base64EncodedLinesSize(size_t size) {
    // Example: 50 bytes need 17 groups, which is 68 characters over two lines, so 68 + 2 = 70
    // bytes. An input of 0 bytes gives 0.
    const size_t characters = (size + 2) / 3 * 4;
    return characters + (characters + kLineLength - 1) / kLineLength;
}

size_t Base64EncodeLines(const uint8_t* data, size_t size, char* out, size_t capacity) {
    const size_t needed = Base64EncodedLinesSize(size);
    if (needed > capacity)
        return 0;
    size_t written = 0;
    size_t column = 0;
    auto put = [&](char c) {
        out[written++] = c;
        if (++column == kLineLength) {
            out[written++] = '\n';
            column = 0;
        }
    };
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t group =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | uint32_t{data[i + 2]};
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        put(kAlphabet[(group >> 6) & 63]);
        put(kAlphabet[group & 63]);
    }
    if (i < size) {
        const bool two = i + 1 < size;
        // Example: the single leftover byte 0x4D makes the group 0x4D0000. Two characters are
        // taken from it, followed by "==".
        const uint32_t group = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0);
        put(kAlphabet[(group >> 18) & 63]);
        put(kAlphabet[(group >> 12) & 63]);
        put(two ? kAlphabet[(group >> 6) & 63] : '=');
        put('=');
    }
    if (column != 0)
        out[written++] = '\n';
    return written;
}

bool Base64DecodeLenient(const char* text, size_t length, uint8_t* out, size_t& size) {
    size_t produced = 0;
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // Anything after the first '=' is ignored, even more valid characters.
        if (c == '=')
            break;
        const int8_t value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out[produced++] = static_cast<uint8_t>(group >> 16);
            out[produced++] = static_cast<uint8_t>(group >> 8);
            out[produced++] = static_cast<uint8_t>(group);
            group = 0;
            count = 0;
        }
    }
    // A tail of two or three characters still carries whole bytes.
    if (count == 2) {
        // Two characters hold 12 bits, and the top 8 form one byte. Three characters hold 18 bits,
        // which give two bytes (bits 17..10 and 9..2). The casts drop the higher bits.
        out[produced++] = static_cast<uint8_t>(group >> 4);
    } else if (count == 3) {
        out[produced++] = static_cast<uint8_t>(group >> 10);
        out[produced++] = static_cast<uint8_t>(group >> 2);
    }
    size = produced;
    // A lone leftover character (6 bits) makes this false, but size is still set to the bytes
    // decoded before it.
    return count != 1;
}

} // namespace torvak
