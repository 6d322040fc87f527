#pragma once
// The time-stamp step of signing: a request that carries a signature to a time-stamp
// authority and brings it back with the authority's RFC 3161 token embedded.
//
// ManifestSign hands the request to the installed time-stamp client, SmfUtilTimestampRequest
// unless another one is installed. With no client installed (nullptr) no request can be set
// up, and ManifestSign stops with "TSA initialization method failed " (result 9) after the
// signature was made.

#include "manifest/CryptoLibrary.h"
#include "manifest/ManifestContext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvak {

struct TimestampRequest {
    const CryptoLibrary* library = nullptr; // the cryptographic library's entry points
    const uint8_t* signature = nullptr;     // the PKCS#7 signature without time stamp
    size_t signatureLength = 0;
    const char* format = nullptr;   // "PKCS7"
    const char* hashName = nullptr; // the signature hash algorithm's name
    const char* pse = nullptr;      // key store and PIN of the signer
    const char* pin = nullptr;
    const char* tsaUrl = nullptr;   // the authority
    const char* proxyUrl = nullptr; // an HTTP proxy, or null

    std::vector<uint8_t> result; // the signature with the token embedded
    int errorCode = 0;           // 0: no error
    std::string errorText;       // the client's messages, newest first
};

// Runs one request: fills result, or errorCode and errorText.
using TimestampClient = void (*)(TimestampRequest& request);

// Installs the client ManifestSign uses (nullptr: none). Returns the previous one.
TimestampClient ManifestSetTimestampClient(TimestampClient client);

// The installed client, or nullptr.
TimestampClient ManifestTimestampClient();

// The last steps of signing, for a signature that already carries its time stamp: appends
// the BEGIN marker, the Base64 lines and the END marker (no line feed after it). 0, 16 (no
// memory), 13 (Base64), 5 (the text holds a zero byte).
int ManifestAppendSignatureBlock(ManifestContext& ctx, const uint8_t* signature, size_t size);

// Hands the finished text out as ManifestSign does with out and outLength: copies it when
// *outLength holds it, answers a size query (*outLength == 0), or records a too small or
// null buffer (3).
int ManifestDeliverText(ManifestContext& ctx, char* out, uint64_t* outLength);

} // namespace torvak
