// Stand-ins of the cryptographic library for the manifest library's loading tests: each
// exports only qimcr_get_version, with a version record chosen by FAKE_CRYPTO_VARIANT:
//   1  patch level 34 (below the required 35)
//   2  no product name (not the expected library)
//   3  an acceptable record, but none of the other entry points
#include "qimcrypto.h"

namespace {

constexpr QIMCR_VERSION kRecord = {
    9,                                                       // major
    0,                                                       // minor
    0,                                                       // release
    FAKE_CRYPTO_VARIANT == 1 ? 34u : 35u,                    // patch
    "2026-01-01",                                            // build
    sizeof(QIMCR_VERSION),                                   // record_size
    0,                                                       // flags
    "none",                                                  // vendor
    FAKE_CRYPTO_VARIANT == 2 ? nullptr : QIMCR_PRODUCT_NAME, // product
};

} // namespace

extern "C" QIMCR_API int qimcr_get_version(const QIMCR_VERSION** record) {
    if (record == nullptr)
        return VYR_API_INVALID_FUNCARGS;
    *record = &kRecord;
    return VYR_API_OK;
}
