/*
 * Maps hash algorithm names to identifiers, canonical names and digest lengths through one six-row
 * table. It computes digests with OpenSSL EVP contexts for MD5 and the SHA family, and with zlib's
 * crc32 for CRC32. A HashState is used as Init, then any number of Update calls, then Final. Init
 * sets running_ and Final clears it, so Update or Final called out of that order returns false.
 * Reset frees the EVP context, and the destructor runs it too.
 */
#include "manifest/ManifestHash.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <string>

namespace torvak {

namespace {

struct AlgorithmRow {
    HaAlgorithm id;
    const char* name; // canonical name
    size_t letters;   // length of the letter part ("SHA" -> 3)
    uint32_t digestLength;
};

// letters is the length of the prefix before the digits: 2 for MD5 and 3 for all other rows.
constexpr std::array<AlgorithmRow, 6> kAlgorithms = {{
    {HA_MD5, "MD5", 2, 16},
    {HA_SHA1, "SHA1", 3, 20},
    {HA_SHA256, "SHA256", 3, 32},
    {HA_SHA384, "SHA384", 3, 48},
    {HA_SHA512, "SHA512", 3, 64},
    {HA_CRC32, "CRC32", 3, 4},
}};

const AlgorithmRow* Row(HaAlgorithm algorithm) {
    for (const AlgorithmRow& row : kAlgorithms)
        if (row.id == algorithm)
            return &row;
    return nullptr;
}

// True when text equals the canonical name, ignoring letter case.
bool EqualsIgnoringCase(std::string_view text, std::string_view canonical) {
    // Only text is upper-cased, since the canonical names are already in upper case.
    if (text.size() != canonical.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != canonical[i])
            return false;
    return true;
}

const EVP_MD* EvpDigest(HaAlgorithm algorithm) {
    switch (algorithm) {
    case HA_MD5:
        return EVP_md5();
    case HA_SHA1:
        return EVP_sha1();
    case HA_SHA256:
        return EVP_sha256();
    case HA_SHA384:
        return EVP_sha384();
    case HA_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

} // namespace

HaAlgorithm haParseName(std::string_view name) {
    for (const AlgorithmRow& row : kAlgorithms) {
        const std::string_view canonical = row.name;
        if (EqualsIgnoringCase(name, canonical))
            return row.id;
        // The same with one hyphen between the letters and the digits.
        if (name.size() == canonical.size() + 1 && name[row.letters] == '-') {
            std::string joined(name.substr(0, row.letters));
            joined.append(name.substr(row.letters + 1));
            if (EqualsIgnoringCase(joined, canonical))
                return row.id;
        }
    }
    return HA_NONE;
}

const char* haCanonicalName(HaAlgorithm algorithm) {
    const AlgorithmRow* row = Row(algorithm);
    // An unknown algorithm gives an empty name.
    return row != nullptr ? row->name : "";
}

uint32_t haDigestLength(HaAlgorithm algorithm) {
    const AlgorithmRow* row = Row(algorithm);
    // Returns 0 for an algorithm without a row, such as HA_NONE.
    return row != nullptr ? row->digestLength : 0;
}

HashState::~HashState() {
    Reset();
}

void HashState::Reset() {
    if (evp_ != nullptr)
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(evp_));
    evp_ = nullptr;
    algorithm_ = HA_NONE;
    digestLength_ = 0;
    running_ = false;
}

bool HashState::Init(HaAlgorithm algorithm) {
    const AlgorithmRow* row = Row(algorithm);
    if (row == nullptr) {
        Reset();
        return false;
    }
    // CRC32 needs no EVP context, so any context left by an earlier algorithm is freed. The other
    // algorithms reuse an existing EVP context.
    if (algorithm == HA_CRC32) {
        if (evp_ != nullptr)
            EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(evp_));
        evp_ = nullptr;
        crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    } else {
        if (evp_ == nullptr)
            evp_ = EVP_MD_CTX_new();
        if (evp_ == nullptr ||
            EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(evp_), EvpDigest(algorithm), nullptr) != 1) {
            // A failed init leaves the state reset, with running_ false.
            Reset();
            return false;
        }
    }
    algorithm_ = algorithm;
    digestLength_ = row->digestLength;
    running_ = true;
    return true;
}

bool HashState::Update(const void* data, size_t size) {
    if (!running_)
        return false;
    if (size == 0)
        return true;
    if (algorithm_ == HA_CRC32) {
        // zlib takes lengths as unsigned int: feed very large blocks in pieces.
        const auto* bytes = static_cast<const Bytef*>(data);
        while (size > 0) {
            // Pieces of at most 0x40000000 bytes (1 GiB) fit zlib's unsigned int, so a 3 GiB block
            // is hashed as three pieces.
            const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
            crc_ = static_cast<uint32_t>(crc32(crc_, bytes, piece));
            bytes += piece;
            size -= piece;
        }
        return true;
    }
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(evp_), data, size) == 1;
}

bool HashState::Final() {
    if (!running_)
        return false;
    // running_ is cleared before the digest is finished, so a second Final fails even if this one
    // fails.
    running_ = false;
    if (algorithm_ == HA_CRC32) {
        // The CRC is stored most significant byte first in the four digest bytes.
        digest_[0] = static_cast<uint8_t>(crc_ >> 24);
        digest_[1] = static_cast<uint8_t>(crc_ >> 16);
        digest_[2] = static_cast<uint8_t>(crc_ >> 8);
        digest_[3] = static_cast<uint8_t>(crc_);
        return true;
    }
    unsigned int length = 0;
    // Final also fails when the length OpenSSL reports differs from the table's digest length.
    return EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(evp_), digest_, &length) == 1 &&
           length == digestLength_;
}

} // namespace torvak
