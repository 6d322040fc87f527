#include "Ossl.h"

#include <new>

namespace qimcr {

X509StackPtr ToStack(const CertList& list) {
    X509StackPtr stack(sk_X509_new_null());
    if (!stack) {
        throw std::bad_alloc();
    }
    for (const auto& cert : list) {
        if (!X509_up_ref(cert.get())) {
            throw std::bad_alloc();
        }
        if (!sk_X509_push(stack.get(), cert.get())) {
            X509_free(cert.get());
            throw std::bad_alloc();
        }
    }
    return stack;
}

CertList FromStack(const STACK_OF(X509) * stack) {
    CertList list;
    for (int i = 0; i < sk_X509_num(stack); ++i) {
        X509* cert = sk_X509_value(stack, i);
        if (!X509_up_ref(cert)) {
            throw std::bad_alloc();
        }
        list.emplace_back(cert);
    }
    return list;
}

StorePtr MakeTrustStore(const CertList& anchors) {
    StorePtr store(X509_STORE_new());
    if (!store) {
        throw std::bad_alloc();
    }
    // Every certificate given is an anchor, also one that is not self-signed.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    for (const auto& cert : anchors) {
        // A certificate present twice is not an error worth failing for.
        X509_STORE_add_cert(store.get(), cert.get());
    }
    return store;
}

} // namespace qimcr
