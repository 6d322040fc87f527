#pragma once
// The C records the library hands out (octet strings, signer records): made with the C
// allocator so that they can be released from any caller through the library's own release
// functions, wiped before they are freed.

#include "qimcrypto.h"

#include <string>

namespace qimcr {

// New octet string with a copy of bytes and a NUL byte after them; throws bad_alloc.
VyrOctetstring* NewOctets(const void* bytes, size_t length);
inline VyrOctetstring* NewOctets(const std::string& bytes) {
    return NewOctets(bytes.data(), bytes.size());
}
void FreeOctets(VyrOctetstring* octets) noexcept;

// Copy of a C string (null stays null); throws bad_alloc.
char* DupText(const char* text);
inline char* DupText(const std::string& text) {
    return DupText(text.c_str());
}

// New zeroed signer record with result 28; throws bad_alloc.
VyrSigRcpInfo* NewInfo();
// Releases one record, its strings, certificate and time-stamp signer (not next).
void FreeInfo(VyrSigRcpInfo* info) noexcept;

// Owns a signer record until released to the caller.
struct InfoHolder {
    VyrSigRcpInfo* info = nullptr;
    InfoHolder() = default;
    explicit InfoHolder(VyrSigRcpInfo* i) : info(i) {}
    InfoHolder(const InfoHolder&) = delete;
    InfoHolder& operator=(const InfoHolder&) = delete;
    ~InfoHolder() { FreeInfo(info); }
    VyrSigRcpInfo* release() {
        VyrSigRcpInfo* i = info;
        info = nullptr;
        return i;
    }
};

// Owns an octet string until released to the caller.
struct OctetsHolder {
    VyrOctetstring* octets = nullptr;
    explicit OctetsHolder(VyrOctetstring* o) : octets(o) {}
    OctetsHolder(const OctetsHolder&) = delete;
    OctetsHolder& operator=(const OctetsHolder&) = delete;
    ~OctetsHolder() { FreeOctets(octets); }
    VyrOctetstring* release() {
        VyrOctetstring* o = octets;
        octets = nullptr;
        return o;
    }
};

} // namespace qimcr
