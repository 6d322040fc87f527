/* A stand-in for the cryptographic library with a version record and nothing else, for the
 * loader's tests: FAKE_PATCH sets the patch level, FAKE_NO_PRODUCT leaves the product
 * pointer null (a record that does not pass the check). */
#include "qimcrypto.h"

static const QIMCR_VERSION kRecord = {8, 0, 0, FAKE_PATCH, "fake", sizeof(QIMCR_VERSION), 0, "fake",
#ifdef FAKE_NO_PRODUCT
                                      0
#else
                                      QIMCR_PRODUCT_NAME
#endif
};

QIMCR_API int qimcr_get_version(const QIMCR_VERSION** record) {
    *record = &kRecord;
    return 0;
}
