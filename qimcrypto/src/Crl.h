#pragma once
// CRLs: decoding (DER, PEM, PKCS#7 bags) and checking a certificate against them.

#include "Ossl.h"

#include <string>
#include <vector>

struct VyrCrlArray {
    std::vector<qimcr::X509CrlPtr> crls;
    qimcr::CertList certs; // carried by PKCS#7 bags: candidate CRL issuers
};

namespace qimcr {

// Decodes bytes; fails with 3 (no bytes) or 42 (nothing usable).
std::unique_ptr<VyrCrlArray> DecodeCrls(const unsigned char* bytes, size_t length);

// Checks cert (and with chain its CA certificates below the anchors); the codes of
// VyrCheckCertWithCrlArray in qimcrypto.h. Throws VyrFailure for PSE problems.
int CheckWithCrls(X509* cert, const VyrCrlArray& crls, bool chain, const char* pseName,
                  const char* pin, const char* signingTime, int& reason);

} // namespace qimcr
