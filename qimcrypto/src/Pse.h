#pragma once
// Key stores (PSE): where a PSE name leads, and reading a PKCS#12 or PEM file into a key and
// certificates. Nothing ever prompts: a PIN that is missing or wrong is a failure (25).

#include "Ossl.h"

#include <string>

namespace qimcr {

struct Pse {
    PkeyPtr key;    // null for a PSE of certificates only
    X509Ptr cert;   // the certificate of the key (null without key)
    CertList certs; // every certificate of the file, cert included
};

// The file a PSE name stands for: the name itself when it names an existing file, else
// NAME.pse in $QIMCRYPTO_PSE_DIR, else in pse/ beside the library. Fails with 23 when that
// file does not exist, 17 for a null or empty name.
std::string ResolvePsePath(const char* name);

// Reads the PSE. pin may be null. Fails with 23 (not found), 24 (unreadable or not a PSE),
// 25 (wrong or missing PIN).
Pse LoadPse(const char* name, const char* pin);

// Releases the legacy provider if a PKCS#12 file made it load.
void ReleaseLegacyProvider();

// The certificates of the chain from cert up to a self-signed one, taken from pool, in order
// (cert itself not included).
CertList ChainFrom(X509* cert, const CertList& pool);

} // namespace qimcr
