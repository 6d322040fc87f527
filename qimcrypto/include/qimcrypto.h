/*
 * qimcrypto.h - public interface of QIMCRYPTOLIB (libqimcrypto.so / qimcrypto.dll).
 *
 * The library signs data as detached PKCS#7 SignedData, verifies such signatures (signature
 * and trust chain checked separately), embeds and checks RFC 3161 time-stamp tokens, and
 * checks certificates against CRLs. It is a plain C interface; programs load it at run time
 * (dlopen/LoadLibrary) or link it directly.
 *
 * Conventions
 *  - Every entry point returns a VYR return code (int): 0 is success, the other values are
 *    the VYR_* constants below. No entry point ever throws, aborts or prompts on a terminal.
 *  - Memory the library hands out is owned by the caller and released ONLY by the library's
 *    own release functions (VyrDELVyrOctetstring, VyrDELSigRcpVyrInfo,
 *    VyrDELSigRcpVyrInfoList, VyrFreeCertificate, VyrFreeCrlArray). Each of them accepts NULL.
 *  - Input octet strings are never modified and never kept after the call; a caller may build
 *    a VyrOctetstring on its own stack to pass bytes in.
 *  - Output pointers are set to NULL first and only filled on success (VyrVerify also fills
 *    its signer list when it returns VYR_API_SIGNER_ERRORS, see there).
 *  - Text (names, identifiers, times) is NUL-terminated UTF-8.
 *  - Key stores (PSE): a PSE name that names an existing file is that file; otherwise it is
 *    NAME.pse in the directory named by the environment variable QIMCRYPTO_PSE_DIR, else in
 *    the folder pse/ beside the library. A PSE file is PKCS#12 (the PIN is its password) or
 *    PEM (a private key, encrypted with the PIN or not, and certificates in any order).
 *    Signing uses the PSE's key and certificate and includes the chain found in the PSE;
 *    verification trusts every certificate of the PSE given.
 *  - Formats: "PKCS7" (SignedData) and "PKCS7-TSTAMP" (SignedData whose single SignerInfo
 *    carries an RFC 3161 time-stamp token as the unsigned attribute id-aa-timeStampToken).
 *  - Hash names: MD5, SHA1, SHA256, SHA384, SHA512; letter case is ignored and a hyphen may
 *    stand between letters and digits ("sha-256"). MD5 and SHA1 are refused for new
 *    signatures and time-stamp requests (VYR_API_INSECURE_MDALG).
 *  - After a failure, VyrSecTKLastErrorInfo gives a readable text for it (per thread). PINs
 *    never appear in any text.
 */
#ifndef QIMCRYPTO_H
#define QIMCRYPTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(QIMCRYPTO_BUILD)
#define QIMCR_API __declspec(dllexport)
#else
#define QIMCR_API __declspec(dllimport)
#endif
#else
#define QIMCR_API __attribute__((visibility("default")))
#endif

/* ---------------------------------------------------------------------------------------- */
/* Return codes                                                                              */
/* ---------------------------------------------------------------------------------------- */

enum {
    VYR_API_OK = 0,
    VYR_API_INVALID_FORMAT = 2, /* format name not "PKCS7" / "PKCS7-TSTAMP" */
    VYR_API_NODATA = 3,         /* empty input where data is needed */
    VYR_API_NOMEMORY = 4,
    VYR_API_SIGNER_ERRORS = 5,  /* see the signer's own result */
    VYR_API_INVALID_MDALG = 10, /* unknown hash name */
    VYR_API_ENCODE_FAILED = 11,
    VYR_API_DECODE_FAILED = 12,
    VYR_API_UNKNOWN_SECTK_ERROR = 13,
    VYR_API_SECTK_FUNCTION_NOT_AVAIL = 16, /* never returned by the library itself; callers that
                                            * load it use it for an entry point it lacks */
    VYR_API_INVALID_FUNCARGS = 17,         /* NULL where an argument is needed, bad flag value */
    VYR_API_INTERNAL_BUG = 18,
    VYR_API_INSECURE_MDALG = 19,   /* MD5 or SHA1 asked for a new signature */
    VYR_API_CERT_EXPIRED = 20,     /* signer certificate outside its validity */
    VYR_API_UNKNOWN_SIGNER = 22,   /* signer not trusted by the PSE */
    VYR_API_UNKNOWN_PROFILE = 23,  /* PSE not found */
    VYR_API_INVALID_PROFILE = 24,  /* PSE file unreadable or without what is needed */
    VYR_API_INVALID_PASSWORD = 25, /* wrong or missing PIN */
    VYR_API_NOCERTIFICATE = 26,    /* the PSE has no certificate for its key */
    VYR_API_SIGNER_NOT_OK = 27,    /* signature value or content digest wrong */
    VYR_API_UNDEFINED_RESULT = 28, /* signer entry not processed (initial result) */
    VYR_API_REVOCATION_CERT_REVOKED = 31,
    VYR_API_BAD_CERT = 40,           /* certificate cannot be decoded */
    VYR_API_BAD_CRLSIGNER_CERT = 41, /* CRL issuer certificate not trusted by the PSE */
    VYR_API_BAD_CRL = 42,            /* CRL bytes cannot be decoded */
    VYR_API_NO_CRL_FOR_CERT = 43,    /* no CRL of the certificate's issuer was given */
    VYR_API_CRL_OUTDATED = 44,       /* nextUpdate in the past (no revocation found) */
    VYR_API_CRL_SIGNATURE_NOT_VERIFIED = 49,
    VYR_AUX_NOSIGRCPINFO = 53,          /* empty signer list */
    VYR_API_CHAINBUILD_ERROR = 81,      /* the signer's chain is invalid (other than trust) */
    VYR_API_ERROR_DECODING_PKCS7 = 256, /* signature bytes are not PKCS#7 */
    VYR_API_ERROR_DECODING_TSTAMP_REQ = 320,
    VYR_API_ERROR_DECODING_TSTAMP_RESP = 321,
    VYR_API_ERROR_DECODING_TSTOKEN = 322,
    VYR_API_ERROR_DECODING_TSTINFO = 323,
    VYR_API_MISSING_TSTOKEN = 324,   /* response granted without a token */
    VYR_API_BAD_TSTOKEN = 325,       /* token signature or content wrong */
    VYR_API_BAD_TSTINFO = 326,       /* imprint or nonce does not match */
    VYR_API_WRONG_TSTAMP_RESP = 327, /* status not granted */
    VYR_API_PKCS7_NO_SIGNEDDATA = 328,
    VYR_API_PKCS7_BAD_SIGNEDDATA = 329,
    VYR_API_BAD_TSA_CERT = 330, /* TSA chain not trusted or TSA certificate unfit */
    VYR_API_SIGNER_CERT_EXPIRED_BEFORE_TSTAMP = 331,
    VYR_API_PKCS7_SD_BAD_SIGNERINFO = 332,
    VYR_API_TSTAMP_FROM_THE_FUTURE = 333,
    VYR_API_TSTAMP_ONLY_WITH_SINGLE_SIGNER = 334,
    VYR_API_PKCS7_WITHOUT_TSTAMP = 335, /* "PKCS7-TSTAMP" signature without token */
    VYR_API_TSTAMP_NOT_FRESH = 336,
    VYR_API_TSTAMP_OUTSIDE_TSA_CERT_VALIDITY = 337
};

/* ---------------------------------------------------------------------------------------- */
/* Data types                                                                                */
/* ---------------------------------------------------------------------------------------- */

/* Bytes with their length. When the library hands one out, data is followed by one extra NUL
 * byte (not counted in length), so texts returned this way can be used as C strings. */
typedef struct VyrOctetstring {
    size_t length;
    unsigned char* data;
} VyrOctetstring;

/* One signer (or, for VyrAddTimeStampResp and the timestamp_signer member, one time-stamp
 * authority). Made by VyrNEWSigRcpVyrInfo for signing; made by VyrVerify and
 * VyrAddTimeStampResp as results. All pointers are owned by the record and released with it.
 * Callers read the members; only VyrINSSigRcpVyrInfo links records (member next). */
typedef struct VyrSigRcpInfo {
    struct VyrSigRcpInfo* next;  /* next record of the list, or NULL */
    char* id;                    /* signer identifier: "<implicit>" as given for signing; the
                                  * certificate's subject ("CN=..., O=..., C=..") as a result */
    char* pse_name;              /* signing input: PSE name (NULL: none given) */
    char* pin;                   /* signing input: PIN (NULL: none); wiped when released */
    int result;                  /* this signer's VYR code: 28 until processed, 0 when good */
    char* signing_time;          /* result: UTC "YYYYMMDDhhmmssZ": the token's time when a
                                  * time stamp was verified, else the signed signingTime
                                  * attribute; NULL when unknown */
    VyrOctetstring* certificate; /* result: the signer's (or TSA's) certificate, DER; or NULL */
    struct VyrSigRcpInfo* timestamp_signer; /* result of VyrVerify for "PKCS7-TSTAMP": the
                                             * time-stamp authority of the token (id, result,
                                             * signing_time = token time, certificate); else NULL */
} VyrSigRcpInfo;

/* A decoded certificate (opaque). */
typedef struct VyrCertificate VyrCertificate;

/* Decoded CRLs, with the certificates a PKCS#7 CRL bag carried (opaque). */
typedef struct VyrCrlArray VyrCrlArray;

/* The library's version record, a static object of the library (never freed). The layout is
 * fixed: programs read it by byte offset. */
typedef struct QIMCR_VERSION {
    uint32_t major;       /* offset  0 */
    uint32_t minor;       /* offset  4 */
    uint32_t release;     /* offset  8 */
    uint32_t patch;       /* offset 12: patch level */
    char build[24];       /* offset 16: build date "YYYY-MM-DD", NUL-padded */
    uint32_t record_size; /* offset 40: sizeof(QIMCR_VERSION) (64) */
    uint32_t flags;       /* offset 44: 0 */
    const char* vendor;   /* offset 48: text naming the OpenSSL build underneath */
    const char* product;  /* offset 56: "QIMCRYPTOLIB" (never NULL) */
} QIMCR_VERSION;

#define QIMCR_PRODUCT_NAME "QIMCRYPTOLIB"

/* ---------------------------------------------------------------------------------------- */
/* Library                                                                                   */
/* ---------------------------------------------------------------------------------------- */

/* Sets *record to the library's static version record. 17 when record is NULL. */
QIMCR_API int qimcr_get_version(const QIMCR_VERSION** record);

/* Prepares the library (OpenSSL, random generator). Optional: every entry point initialises
 * on first use. Safe to call more than once. */
QIMCR_API int qimcr_init(void);

/* Releases what the library keeps between calls (OpenSSL's legacy provider when an old
 * PKCS#12 file needed it, the chain of the last verified signature). Entry points may still
 * be called afterwards. */
QIMCR_API int qimcr_done(void);

/* Readable text for the last failure of the calling thread that returned rc. *short_text
 * gets the one-line description of rc; *detail_text (either pointer may be NULL) gets the
 * description followed by what the library and OpenSSL reported for that failure, or NULL
 * when nothing more is known (or the last failure had another code). Both are released with
 * VyrDELVyrOctetstring. Returns 0, or 17 when both pointers are NULL. */
QIMCR_API int VyrSecTKLastErrorInfo(int rc, VyrOctetstring** short_text,
                                    VyrOctetstring** detail_text);

/* ---------------------------------------------------------------------------------------- */
/* Octet strings and signer lists                                                            */
/* ---------------------------------------------------------------------------------------- */

/* Wraps content for the given format ("PKCS7" or "PKCS7-TSTAMP": a copy of the bytes) into a
 * new octet string *out. length 0 is allowed (content may then be NULL). */
QIMCR_API int VyrEncode(const char* format, const unsigned char* content, size_t length,
                        VyrOctetstring** out);

/* Releases an octet string the library handed out (data is wiped first). */
QIMCR_API int VyrDELVyrOctetstring(VyrOctetstring* octets);

/* Makes a signer record for signing: id (e.g. "<implicit>"; may be NULL), PSE name and PIN
 * (each may be NULL), and the initial result (28). The strings are copied. */
QIMCR_API int VyrNEWSigRcpVyrInfo(const char* id, const char* pse_name, const char* pin, int result,
                                  VyrSigRcpInfo** info);

/* Appends info at the end of the list *list (which may be NULL: a new list). The list takes
 * ownership of info; release the whole list with VyrDELSigRcpVyrInfoList. */
QIMCR_API int VyrINSSigRcpVyrInfo(VyrSigRcpInfo** list, VyrSigRcpInfo* info);

/* Releases one record (and its timestamp_signer), not the records after it. */
QIMCR_API int VyrDELSigRcpVyrInfo(VyrSigRcpInfo* info);

/* Releases a record and every record linked after it. */
QIMCR_API int VyrDELSigRcpVyrInfoList(VyrSigRcpInfo* list);

/* ---------------------------------------------------------------------------------------- */
/* Signing and verification                                                                  */
/* ---------------------------------------------------------------------------------------- */

/* Signs content with the first signer of the list (the only one used) and returns the DER
 * PKCS#7 SignedData in *signature. format must be "PKCS7" (the time stamp is added later with
 * VyrAddTimeStampResp). hash_name: the digest (SHA256, SHA384, SHA512; MD5/SHA1 give 19).
 * include_certs 1: the signer certificate and its chain from the PSE go into the signature.
 * detached 1: the content is not included. On success the signer's result becomes 0.
 * Failures: 2, 10, 17, 19, 53, and 5 with the signer's result set to 23 (PSE not found),
 * 24 (PSE unusable), 25 (wrong or missing PIN), 26 (no certificate for the key) or 20 (the
 * signer certificate is not valid now). */
QIMCR_API int VyrSign(const char* format, const char* hash_name, int include_certs, int detached,
                      const VyrOctetstring* content, VyrSigRcpInfo* signers,
                      VyrOctetstring** signature);

/* Verifies a signature made over content. detached 1: content is given separately (0: it is
 * inside the signature and content may be NULL). Trust anchors are the certificates of the
 * PSE (PIN as for signing; a PEM PSE of certificates needs none).
 *
 * The signature value and the trust chain are checked separately. For "PKCS7-TSTAMP" the
 * token must be present and valid (imprint = hash of the signature value, its signature and
 * its TSA chain against the same anchors), and the signer's chain is validated at the token's
 * time; for "PKCS7" it is validated now.
 *
 * Returns 0 with *signers = one record (id, signing_time, certificate, result 0, and for
 * "PKCS7-TSTAMP" its timestamp_signer). Returns 5 with *signers filled the same way (as far
 * as known) and the signer's result set to: 27 signature or content digest wrong, 22 signer
 * not trusted, 20 signer certificate expired or not yet valid, 81 other chain failure, 335 no
 * token, 325 token invalid, 326 token for other data, 330 TSA certificate not trusted or
 * unfit, 331 signer certificate expired at the token's time, 333 token from the future, 334
 * more than one signer with "PKCS7-TSTAMP". Other failures, *signers = NULL: 2, 17, 23, 24,
 * 25, 256 (not DER PKCS#7), 328 (not SignedData), 329 (no signer), 10 (unknown digest).
 * The chain of the last verified signature is remembered for VyrCheckCertWithCrlArray. */
QIMCR_API int VyrVerify(const char* format, int detached, const VyrOctetstring* signature,
                        const VyrOctetstring* content, const char* pse_name, const char* pin,
                        VyrSigRcpInfo** signers);

/* ---------------------------------------------------------------------------------------- */
/* Certificates                                                                              */
/* ---------------------------------------------------------------------------------------- */

/* Decodes a DER certificate. 40 when the bytes are not exactly one certificate. */
QIMCR_API int VyrCertfromASN1(const unsigned char* der, size_t length, VyrCertificate** cert);

/* One field of a certificate as text in *value: "ISSUER" and "SUBJECT" ("CN=..., O=...,
 * C=.."), "SERIAL" (hexadecimal), "NOTBEFORE" and "NOTAFTER" ("YYYYMMDDhhmmssZ"). Field names
 * ignore letter case. 17 for an unknown field. Release *value with VyrDELVyrOctetstring. */
QIMCR_API int VyrParseCertificate(const VyrCertificate* cert, const char* field,
                                  VyrOctetstring** value);

QIMCR_API int VyrFreeCertificate(VyrCertificate* cert);

/* ---------------------------------------------------------------------------------------- */
/* CRLs                                                                                      */
/* ---------------------------------------------------------------------------------------- */

/* Decodes CRL bytes: one DER CRL, PEM text with one or more CRLs, or a PKCS#7 (SignedData)
 * bag of CRLs in DER or PEM, whose certificates are kept as candidate CRL issuers. 42 when
 * nothing usable is found, 3 for no bytes. */
QIMCR_API int VyrDecodeCrlArray(const unsigned char* bytes, size_t length, VyrCrlArray** crls);

QIMCR_API int VyrFreeCrlArray(VyrCrlArray* crls);

/* Checks cert against the CRLs. chain 0: the certificate alone; 1: also every CA certificate
 * of its chain below the trust anchor (each needs a CRL of its issuer). Each CRL used must be
 * signed by its issuer, found among the PSE's certificates, the certificates of the CRL bag
 * and the chain of the last signature VyrVerify checked, and that issuer must chain to the
 * PSE's certificates. signing_time ("YYYYMMDDhhmmssZ", or NULL for now) is the time at which
 * those chains are validated. revocation_reason (may be NULL) receives the CRL reason code of
 * a revoked certificate (-1 when none was given or nothing is revoked).
 * Returns 0 when nothing is revoked and every CRL is current; 31 when a certificate is
 * revoked, even by an outdated CRL; 44 when not revoked but a CRL used is past nextUpdate;
 * 43 no CRL for a certificate; 49 CRL signature wrong or its issuer not found; 41 the CRL
 * issuer is not trusted by the PSE; 23, 24, 25 as for VyrVerify; 17 bad arguments. */
QIMCR_API int VyrCheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls,
                                       int chain, const char* pse_name, const char* pin,
                                       const char* signing_time, int* revocation_reason);

/* ---------------------------------------------------------------------------------------- */
/* RFC 3161 time stamps                                                                      */
/* ---------------------------------------------------------------------------------------- */

/* Builds a DER TimeStampReq whose message imprint is the hash (hash_name) of the signature
 * value of the single SignerInfo of signature (format "PKCS7"), with a random 64-bit nonce
 * and certReq = cert_req. Failures: 2, 10, 17, 19, 256, 328, 329, 334. */
QIMCR_API int VyrGetTimeStampReq(const char* format, const char* hash_name, int cert_req,
                                 const VyrOctetstring* signature, VyrOctetstring** request);

/* Checks a DER TimeStampResp against the request made for signature (status granted, nonce,
 * imprint, token signature and TSA chain against the PSE's certificates, TSA certificate fit
 * for time stamping) and returns the signature with the token embedded as the unsigned
 * attribute id-aa-timeStampToken of its SignerInfo (signed attributes keep their bytes).
 * *tsa_signer (may be NULL) gets a record for the TSA: id, result 0, signing_time = token
 * time, certificate. Failures: 17, 23, 24, 25, 256, 320 (request), 321 (response), 322, 323,
 * 324, 325, 326, 327, 330, 334. */
QIMCR_API int VyrAddTimeStampResp(const char* format, const VyrOctetstring* signature,
                                  const VyrOctetstring* request, const VyrOctetstring* response,
                                  const char* pse_name, const char* pin,
                                  VyrOctetstring** signature_out, VyrSigRcpInfo** tsa_signer);

/* ---------------------------------------------------------------------------------------- */
/* Pointer types for programs that resolve the entry points by name at run time.            */
/* ---------------------------------------------------------------------------------------- */

typedef int (*qimcr_get_version_fn)(const QIMCR_VERSION**);
typedef int (*qimcr_init_fn)(void);
typedef int (*qimcr_done_fn)(void);
typedef int (*VyrSecTKLastErrorInfo_fn)(int, VyrOctetstring**, VyrOctetstring**);
typedef int (*VyrEncode_fn)(const char*, const unsigned char*, size_t, VyrOctetstring**);
typedef int (*VyrDELVyrOctetstring_fn)(VyrOctetstring*);
typedef int (*VyrNEWSigRcpVyrInfo_fn)(const char*, const char*, const char*, int, VyrSigRcpInfo**);
typedef int (*VyrINSSigRcpVyrInfo_fn)(VyrSigRcpInfo**, VyrSigRcpInfo*);
typedef int (*VyrDELSigRcpVyrInfo_fn)(VyrSigRcpInfo*);
typedef int (*VyrDELSigRcpVyrInfoList_fn)(VyrSigRcpInfo*);
typedef int (*VyrSign_fn)(const char*, const char*, int, int, const VyrOctetstring*, VyrSigRcpInfo*,
                          VyrOctetstring**);
typedef int (*VyrVerify_fn)(const char*, int, const VyrOctetstring*, const VyrOctetstring*,
                            const char*, const char*, VyrSigRcpInfo**);
typedef int (*VyrCertfromASN1_fn)(const unsigned char*, size_t, VyrCertificate**);
typedef int (*VyrParseCertificate_fn)(const VyrCertificate*, const char*, VyrOctetstring**);
typedef int (*VyrFreeCertificate_fn)(VyrCertificate*);
typedef int (*VyrDecodeCrlArray_fn)(const unsigned char*, size_t, VyrCrlArray**);
typedef int (*VyrFreeCrlArray_fn)(VyrCrlArray*);
typedef int (*VyrCheckCertWithCrlArray_fn)(const VyrCertificate*, const VyrCrlArray*, int,
                                           const char*, const char*, const char*, int*);
typedef int (*VyrGetTimeStampReq_fn)(const char*, const char*, int, const VyrOctetstring*,
                                     VyrOctetstring**);
typedef int (*VyrAddTimeStampResp_fn)(const char*, const VyrOctetstring*, const VyrOctetstring*,
                                      const VyrOctetstring*, const char*, const char*,
                                      VyrOctetstring**, VyrSigRcpInfo**);

#ifdef __cplusplus
}
#endif

#endif /* QIMCRYPTO_H */
