/*
 * Builds and reads the manifest text held in a context. FormatManifestHeader and WriteBodyLine
 * produce the header and fixed-width body lines. ParseManifestHeader must succeed before
 * ParseManifestBody, which needs its parse state and digest length to walk the body lines and mark
 * where the signature block begins. SignatureWindow then locates the Base64 text inside that
 * block, and the hex helpers convert digests between bytes and digits.
 */
#include "manifest/ManifestText.h"

#include <cstring>

namespace torvak {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes from 0x80 up each become one '#', so a two-byte UTF-8 character turns into "##".
void AppendAscii(std::string& out, std::string_view text) {
    for (const char c : text)
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '#');
}

// The line that starts at pos (without its line feed), or false when the text ends first.
bool NextLine(std::string_view text, size_t pos, std::string_view& line) {
    // A final line with no line feed is never returned, so a header that runs to the end of the
    // text fails to parse.
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
        return false;
    line = text.substr(pos, end - pos);
    return true;
}

} // namespace

std::string FormatManifestHeader(HaAlgorithm fileHash, std::string_view format,
                                 std::string_view signatureHash) {
    std::string header;
    header.reserve(128);
    header.append(kManifestKeyword).append("\nVersion: 1.0\nHash: ");
    header.append(haCanonicalName(fileHash));
    header.append("\nSignature: ");
    AppendAscii(header, format);
    // The comparison is by exact text. With file hash SHA256, a signature hash of "SHA256" writes
    // "Signature: PKCS7-TSTAMP", while "SHA512" writes "Signature: PKCS7-TSTAMP,SHA512".
    if (signatureHash != haCanonicalName(fileHash)) {
        header.push_back(',');
        AppendAscii(header, signatureHash);
    }
    header.append("\nBody: Digest | Name-Length | Name\n\n");
    return header;
}

void WriteBodyLine(char* out, const uint8_t* digest, uint32_t digestLength, std::string_view name) {
    for (uint32_t i = 0; i < digestLength; ++i) {
        *out++ = kHexDigits[digest[i] >> 4];
        *out++ = kHexDigits[digest[i] & 15];
    }
    // The length is written as four hex digits: a 300-byte name gives "012c". Only the low 16 bits
    // are written.
    const size_t length = name.size();
    *out++ = ' ';
    *out++ = kHexDigits[(length >> 12) & 15];
    *out++ = kHexDigits[(length >> 8) & 15];
    *out++ = kHexDigits[(length >> 4) & 15];
    *out++ = kHexDigits[length & 15];
    *out++ = ' ';
    std::memcpy(out, name.data(), length);
    out[length] = '\n';
}

bool ParseManifestHeader(ManifestContext& ctx) {
    const std::string_view text = ctx.TextView();
    ctx.parseState = MANIFEST_PARSE_NONE;
    std::string_view line;
    if (!NextLine(text, 0, line) || line != kManifestKeyword)
        return false;
    size_t pos = line.size() + 1;

    // The file hash starts as the context's own, so a header without a "Hash" line keeps it.
    HaAlgorithm fileHash = ctx.fileHash;
    std::string format;
    HaAlgorithm signatureHash = HA_NONE;
    for (;;) {
        if (!NextLine(text, pos, line))
            return false;
        const size_t colon = line.find(':');
        // Each line needs a colon followed by a space and at least that space; "Hash:SHA256" or a
        // bare "Hash:" fails the whole header. Keys that match no branch, such as "Version", are
        // skipped.
        if (colon == std::string_view::npos || colon + 1 >= line.size() || line[colon + 1] != ' ')
            return false;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 2);
        pos += line.size() + 1;
        if (key == "Hash") {
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            fileHash = haParseName(value);
            if (fileHash == HA_NONE)
                return false;
        } else if (key == "Signature") {
            if (value.rfind(kFormatTimestamped, 0) == 0)
                format = kFormatTimestamped;
            else if (value.rfind(kFormatPlain, 0) == 0)
                format = kFormatPlain;
            else
                format.clear();
            // The comma search starts at index 1. "PKCS7-TSTAMP,SHA512" yields SHA512 from after
            // the comma at index 12. A later "Signature" line without a comma resets the hash to
            // none.
            const size_t comma = value.size() > 1 ? value.find(',', 1) : std::string_view::npos;
            if (comma != std::string_view::npos) {
                signatureHash = haParseName(value.substr(comma + 1));
                if (signatureHash == HA_NONE)
                    return false;
            } else {
                signatureHash = HA_NONE;
            }
        } else if (key.rfind("Body", 0) == 0 && pos < text.size() && text[pos] == '\n') {
            // A "Body" line ends the header only when the next byte is the empty line's feed;
            // otherwise it is skipped like any unknown key. pos then points to the first body
            // line.
            ++pos;
            break;
        }
    }
    if (fileHash == HA_NONE)
        return false;
    ctx.fileHash = fileHash;
    ctx.digestLength = haDigestLength(fileHash);
    ctx.signatureFormat = format;
    // With no hash named in "Signature", the signature hash is the file hash's canonical name.
    ctx.signatureHash = haCanonicalName(signatureHash != HA_NONE ? signatureHash : fileHash);
    ctx.headerLength = pos;
    ctx.bodyStart = pos;
    ctx.parseState = MANIFEST_PARSE_HEADER;
    return true;
}

bool ParseManifestBody(ManifestContext& ctx) {
    // The body parse refuses to run before a successful header parse. A failed body parse leaves
    // the state at HEADER, so it can be retried.
    if (ctx.parseState == MANIFEST_PARSE_NONE || ctx.digestLength == 0)
        return false;
    const std::string_view text = ctx.TextView();
    const size_t size = text.size();
    const size_t digits = 2 * static_cast<size_t>(ctx.digestLength);
    ctx.lines.clear();
    ctx.entryCount = 0;
    ctx.hasSignatureBlock = false;
    ctx.signatureStart = 0;
    ctx.parseState = MANIFEST_PARSE_HEADER;
    size_t pos = ctx.bodyStart;
    for (;;) {
        if (pos >= size)
            return false;
        if (text[pos] == '\n') {
            ++pos;
            break;
        }
        // digest, blank, four hex digits, blank: then the name and one line-end byte.
        if (size - pos < digits + 6 || text[pos + digits] != ' ' || text[pos + digits + 5] != ' ')
            return false;
        // For SHA256, the digest takes 64 characters, with blanks at offsets 64 and 69, the length
        // digits at offsets 65 to 68, and the name starting at offset 70. The digest characters
        // themselves are not checked here.
        uint32_t nameLength = 0;
        for (size_t i = 1; i <= 4; ++i) {
            const int value = HexValue(text[pos + digits + i]);
            if (value < 0)
                return false;
            nameLength = nameLength * 16 + static_cast<uint32_t>(value);
        }
        const size_t nameOffset = pos + digits + 6;
        // The name and one more byte must fit before the text's end. Both sides are compared as
        // remaining counts, so the check cannot overflow.
        if (size - nameOffset < size_t{nameLength} + 1)
            return false;
        ManifestLine line;
        line.lineOffset = pos;
        line.nameOffset = nameOffset;
        line.nameLength = nameLength;
        line.digestDigits = static_cast<uint32_t>(digits);
        ctx.lines.push_back(line);
        ++ctx.entryCount;
        pos = nameOffset + nameLength + 1; // the line-end byte is skipped unexamined
    }
    // The body length includes the closing empty line, and any bytes after it count as the
    // signature block.
    ctx.bodyLength = pos - ctx.bodyStart;
    if (pos < size) {
        ctx.hasSignatureBlock = true;
        ctx.signatureStart = pos;
    }
    ctx.parseState = MANIFEST_PARSE_BODY;
    return true;
}

bool SignatureWindow(const ManifestContext& ctx, size_t& offset, size_t& length) {
    constexpr size_t kFront = kSignatureBegin.size();  // 26
    constexpr size_t kBack = kSignatureEnd.size() + 1; // 24
    if (!ctx.hasSignatureBlock || ctx.textLength < ctx.signatureStart)
        return false;
    // For a 100-byte block, the window starts 26 bytes into it and is 50 bytes long. A block
    // shorter than 50 bytes has no window.
    const size_t block = static_cast<size_t>(ctx.textLength) - ctx.signatureStart;
    if (block < kFront + kBack)
        return false;
    offset = ctx.signatureStart + kFront;
    length = block - kFront - kBack;
    return true;
}

bool DecodeHexDigest(std::string_view hex, uint8_t* out) {
    // out must hold hex.size() / 2 bytes. If a bad digit is found, the bytes before it have
    // already been written.
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

std::string EncodeHex(const uint8_t* bytes, size_t size) {
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kHexDigits[bytes[i] >> 4]);
        hex.push_back(kHexDigits[bytes[i] & 15]);
    }
    return hex;
}

} // namespace torvak
