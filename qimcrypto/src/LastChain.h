#pragma once
// The certificates of the signature verified last (its chain and what it carried), kept for a
// later CRL check that is given only a certificate. Process-wide, guarded by a lock.

#include "Ossl.h"

namespace qimcr {

void RememberLastChain(CertList certs);
CertList LastChain();
void ForgetLastChain();

} // namespace qimcr
