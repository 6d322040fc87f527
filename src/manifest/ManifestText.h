#pragma once
// The manifest text: writing the header and the body lines into a context, and reading a
// loaded text back (header, body lines, the signature block and its Base64 window).
//
// Text layout:
//   QIM-MANIFEST\n
//   Version: 1.0\n
//   Hash: SHA256\n
//   Signature: PKCS7-TSTAMP\n                  (",SHA512" follows when the hashes differ)
//   Body: Digest | Name-Length | Name\n
//   \n
//   <hex digest> <4 hex digits name length> <name>\n     (one per regular file)
//   \n                                                    (ends the body; signed up to here)
//   -----BEGIN SIGNATURE-----\n
//   <Base64, 64 characters a line>\n ...
//   -----END SIGNATURE-----                               (no line feed)
//
// The reader checks every length it takes from the text against the text's end: a truncated
// or hostile text is a parse error, never a read past the buffer.

#include "manifest/ManifestContext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvak {

inline constexpr std::string_view kManifestKeyword = "QIM-MANIFEST";
inline constexpr std::string_view kSignatureBegin = "-----BEGIN SIGNATURE-----\n";
inline constexpr std::string_view kSignatureEnd = "-----END SIGNATURE-----";
inline constexpr const char* kFormatTimestamped = "PKCS7-TSTAMP";
inline constexpr const char* kFormatPlain = "PKCS7";

// The six header lines for the context's file hash algorithm, signature format and signature
// hash algorithm (bytes outside ASCII in the latter two written as "#").
std::string FormatManifestHeader(HaAlgorithm fileHash, std::string_view format,
                                 std::string_view signatureHash);

// Bytes of a body line for a digest length and a name length.
inline size_t BodyLineSize(uint32_t digestLength, size_t nameLength) {
    return 2 * size_t{digestLength} + 6 + nameLength + 1;
}

// Writes one body line to out (BodyLineSize bytes): lowercase hex digest, blank, name length
// in four hex digits, blank, name, line feed. The name must not be longer than 65,535 bytes.
void WriteBodyLine(char* out, const uint8_t* digest, uint32_t digestLength, std::string_view name);

// Reads the header of the context's text: the keyword line, then "key: value" lines up to a
// line whose key begins with "Body" and which is followed directly by an empty line. Sets the
// file hash algorithm and digest length ("Hash"), the signature format and hash
// ("Signature"), the header length and the body start. False when the text breaks the pattern
// or names an unknown algorithm.
bool ParseManifestHeader(ManifestContext& ctx);

// Reads the body lines from the body start up to and including the empty line that ends it,
// filling the line list, the entry count and the body length, and finds the signature block
// (the bytes after the body, if any). Needs a parsed header. False when a line breaks the
// pattern or the text ends before the empty line.
bool ParseManifestBody(ManifestContext& ctx);

// The Base64 text of a signature block: the block without its first 26 bytes (BEGIN marker
// and line feed) and its last 24 (line feed and END marker). False when the block is shorter
// than those 50 bytes.
bool SignatureWindow(const ManifestContext& ctx, size_t& offset, size_t& length);

// Decodes hex digits (either letter case) into bytes; false on any other character.
bool DecodeHexDigest(std::string_view hex, uint8_t* out);

// The lowercase hex digits of bytes.
std::string EncodeHex(const uint8_t* bytes, size_t size);

} // namespace torvak
