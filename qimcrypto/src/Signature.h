#pragma once
// Making and verifying detached PKCS#7 signatures (the work behind VyrSign and VyrVerify; the
// argument rules and codes are those of qimcrypto.h). Throw VyrFailure; return 0 or 5.

#include "qimcrypto.h"

namespace qimcr {

int SignContent(const char* format, const char* hashName, int includeCerts, int detached,
                const VyrOctetstring* content, VyrSigRcpInfo* signers, VyrOctetstring** signature);

int VerifySignature(const char* format, int detached, const VyrOctetstring* signature,
                    const VyrOctetstring* content, const char* pseName, const char* pin,
                    VyrSigRcpInfo** signers);

} // namespace qimcr
