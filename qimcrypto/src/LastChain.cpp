/*
 * Keeps one process-wide certificate list behind a mutex: RememberLastChain replaces it, LastChain
 * hands out copies, ForgetLastChain empties it.
 */
#include "LastChain.h"

#include <mutex>

namespace qimcr {

namespace {

std::mutex gLock;
CertList gCerts;

} // namespace

void RememberLastChain(CertList certs) {
    std::lock_guard<std::mutex> hold(gLock);
    gCerts = std::move(certs);
}

CertList LastChain() {
    std::lock_guard<std::mutex> hold(gLock);
    CertList copy;
    for (const auto& cert : gCerts) {
        // The extra reference lets the copy outlive a later replace or clear.
        X509_up_ref(cert.get());
        copy.emplace_back(cert.get());
    }
    return copy;
}

void ForgetLastChain() {
    std::lock_guard<std::mutex> hold(gLock);
    gCerts.clear();
}

} // namespace qimcr
