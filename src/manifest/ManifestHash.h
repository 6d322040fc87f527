#pragma once
// The hash layer of the manifest: the digest algorithms a manifest can name, their canonical
// names and digest lengths, and a running digest of one file.
//
// MD5, SHA-1 and the SHA-2 digests come from OpenSSL's EVP interface (it uses the processor's
// SHA extensions where they exist); CRC32 is the standard CRC-32 (reflected polynomial
// 0xEDB88320, preset and final inversion), its value written high byte first.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvak {

// Identifiers of the file and signature hash algorithms; 0 means none or unknown.
enum HaAlgorithm : uint32_t {
    HA_NONE = 0,
    HA_MD5 = 1,
    HA_SHA1 = 2,
    HA_SHA256 = 3,
    HA_SHA384 = 4,
    HA_SHA512 = 5,
    HA_CRC32 = 6,
};

// The longest digest of any algorithm (SHA512).
inline constexpr uint32_t kHaMaxDigestLength = 64;

// Reads an algorithm name: letter case is ignored, one hyphen may stand between the letters
// and the digits, and the whole name must be one of MD5, SHA1, SHA256, SHA384, SHA512, CRC32
// in that form ("sha-256" and "SHA256" are SHA256; "SHA2560", "SHA1256", "SHA 256" and
// "SHA--256" are nothing). Returns HA_NONE for anything else.
HaAlgorithm haParseName(std::string_view name);

// The canonical name ("SHA256"), or "" for HA_NONE and unknown values.
const char* haCanonicalName(HaAlgorithm algorithm);

// The digest length in bytes (32 for SHA256), 0 for HA_NONE and unknown values.
uint32_t haDigestLength(HaAlgorithm algorithm);

// A running digest of one algorithm. Not copyable; the OpenSSL state it owns is freed by the
// destructor or by Reset.
class HashState {
public:
    HashState() = default;
    ~HashState();
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;

    // Starts a digest. False when the algorithm is unknown or the digest cannot be set up;
    // the state is then reset.
    bool Init(HaAlgorithm algorithm);

    // Adds bytes. False when the state is not started or the digest fails.
    bool Update(const void* data, size_t size);

    // Finishes the digest into Digest(). False when the state is not started or the digest
    // fails. The state can be started again with Init.
    bool Final();

    // Frees the running state; Algorithm() becomes HA_NONE.
    void Reset();

    HaAlgorithm Algorithm() const { return algorithm_; }
    uint32_t DigestLength() const { return digestLength_; }
    // The digest of the last Final (DigestLength() bytes).
    const uint8_t* Digest() const { return digest_; }

private:
    HaAlgorithm algorithm_ = HA_NONE;
    uint32_t digestLength_ = 0;
    bool running_ = false;
    void* evp_ = nullptr; // EVP_MD_CTX of the EVP algorithms
    uint32_t crc_ = 0;    // running CRC-32 (zlib convention: already inverted)
    uint8_t digest_[kHaMaxDigestLength] = {};
};

} // namespace torvak
