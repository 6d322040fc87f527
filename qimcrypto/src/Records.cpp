/*
 * Allocates and frees the C records given to callers, using calloc, malloc and free. Bytes and
 * strings are copied in, and secret contents are wiped before release. FreeInfo releases each
 * owned field and recurses into the time-stamp signer record.
 */
#include "Records.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qimcr {

VyrOctetstring* NewOctets(const void* bytes, size_t length) {
    auto* octets = static_cast<VyrOctetstring*>(std::calloc(1, sizeof(VyrOctetstring)));
    // A length of SIZE_MAX is refused because length + 1 would wrap to 0.
    if (octets == nullptr || length == SIZE_MAX) {
        std::free(octets);
        throw std::bad_alloc();
    }
    octets->data = static_cast<unsigned char*>(std::malloc(length + 1));
    if (octets->data == nullptr) {
        std::free(octets);
        throw std::bad_alloc();
    }
    if (length > 0) {
        std::memcpy(octets->data, bytes, length);
    }
    // The extra NUL lets callers read text data as a C string; length does not count it.
    octets->data[length] = 0;
    octets->length = length;
    return octets;
}

void FreeOctets(VyrOctetstring* octets) noexcept {
    if (octets == nullptr) {
        return;
    }
    if (octets->data != nullptr) {
        // Wipes only the length bytes, not the trailing NUL.
        OPENSSL_cleanse(octets->data, octets->length);
        std::free(octets->data);
    }
    std::free(octets);
}

char* DupText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

namespace {

void FreeText(char* text, bool wipe) noexcept {
    if (text != nullptr && wipe) {
        OPENSSL_cleanse(text, std::strlen(text));
    }
    std::free(text);
}

} // namespace

VyrSigRcpInfo* NewInfo() {
    auto* info = static_cast<VyrSigRcpInfo*>(std::calloc(1, sizeof(VyrSigRcpInfo)));
    if (info == nullptr) {
        throw std::bad_alloc();
    }
    // Starts with the not-processed result until a real result is set.
    info->result = VYR_API_UNDEFINED_RESULT;
    return info;
}

void FreeInfo(VyrSigRcpInfo* info) noexcept {
    if (info == nullptr) {
        return;
    }
    FreeText(info->id, false);
    FreeText(info->pse_name, false);
    // Only the PIN is wiped; the other strings are simply freed.
    FreeText(info->pin, true);
    FreeText(info->signing_time, false);
    FreeOctets(info->certificate);
    // Recursion follows timestamp_signer only; the next link is left to the caller.
    FreeInfo(info->timestamp_signer);
    std::free(info);
}

} // namespace qimcr
