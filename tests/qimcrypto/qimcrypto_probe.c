/*
 * qimcrypto_probe: loads libqimcrypto with dlopen and runs one operation through its entry
 * points alone, for the Python tests that hold the results against the openssl command line.
 *
 *   qimcrypto_probe LIB version
 *   qimcrypto_probe LIB sign PSE PIN HASH CONTENT OUT
 *   qimcrypto_probe LIB tsreq SIG HASH OUT
 *   qimcrypto_probe LIB tsadd SIG REQ RESP PSE PIN OUT
 *   qimcrypto_probe LIB verify FORMAT SIG CONTENT PSE PIN [CRLS CHAIN]
 *   qimcrypto_probe LIB crl CERT.der CRLS CHAIN PSE PIN [TIME]
 *   qimcrypto_probe LIB issuer CERT.der
 *   qimcrypto_probe LIB decode KIND FILE        (KIND: signature cert crl tsresp)
 *   qimcrypto_probe LIB missing NAME            (is NAME exported?)
 *
 * PIN "-" stands for none. Prints "key=value" lines: rc, the signer's result, identifiers,
 * times, and after a failure "text=" with the library's error text. Exit status 0 when the
 * operation ran (whatever its verdict), 2 for usage or loading problems.
 */
#include "qimcrypto.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Library handle opened by main. Every entry point is looked up through it, and it stays open
   until main closes it after qimcr_done. */
static void* gLib;

/* Looks up an exported symbol by name. A missing one ends the process with status 2, the same
   status as usage and loading problems. */
static void* Need(const char* name) {
    void* symbol = dlsym(gLib, name);
    if (symbol == NULL) {
        fprintf(stderr, "entry point %s missing\n", name);
        exit(2);
    }
    return symbol;
}

/* ENTRY(VyrSign) becomes ((VyrSign_fn)Need("VyrSign")): the looked-up address is cast to the
   matching _fn pointer type, and the lookup happens again on every use. */
#define ENTRY(name) ((name##_fn)Need(#name))

/* A PIN argument of "-" becomes NULL, meaning no PIN. */
static const char* Pin(const char* arg) {
    return strcmp(arg, "-") == 0 ? NULL : arg;
}

/* Reads the whole file into a malloc buffer that starts at 4096 bytes and doubles whenever it
   fills. For a 10000-byte file: 4096 bytes fill it, it grows to 8192; 4096 more fill that, it
   grows to 16384; then 1808 bytes are read and the next fread returns 0. The caller frees data. */
static VyrOctetstring ReadFile(const char* path) {
    VyrOctetstring bytes = {0, NULL};
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        fprintf(stderr, "cannot open %s\n", path);
        exit(2);
    }
    size_t capacity = 4096;
    bytes.data = malloc(capacity);
    size_t got;
    while (bytes.data != NULL &&
           (got = fread(bytes.data + bytes.length, 1, capacity - bytes.length, f)) > 0) {
        bytes.length += got;
        if (bytes.length == capacity) {
            capacity *= 2;
            bytes.data = realloc(bytes.data, capacity);
        }
    }
    fclose(f);
    if (bytes.data == NULL) {
        exit(2);
    }
    return bytes;
}

/* Writes every byte or exits with status 2 on an open failure or a short write. */
static void WriteFile(const char* path, const VyrOctetstring* bytes) {
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(bytes->data, 1, bytes->length, f) != bytes->length) {
        fprintf(stderr, "cannot write %s\n", path);
        exit(2);
    }
    fclose(f);
}

/* Prints rc and, after a failure, the library's text for it (code is rc or the signer's
 * result when rc is 5). */
static void Report(int rc, int code) {
    printf("rc=%d\n", rc);
    if (rc == 0) {
        return;
    }
    VyrOctetstring* shortText = NULL;
    VyrOctetstring* detail = NULL;
    /* Asks the library for the text of code. The detailed text is printed when present, otherwise
       the short one, and both returned strings are handed back to the library afterwards. */
    if (ENTRY(VyrSecTKLastErrorInfo)(code, &shortText, &detail) == 0) {
        printf("text=%s\n",
               detail != NULL ? (const char*)detail->data : (const char*)shortText->data);
    }
    ENTRY(VyrDELVyrOctetstring)(shortText);
    ENTRY(VyrDELVyrOctetstring)(detail);
}

/* Prints one signer record as prefixed key=value lines. A missing id or time prints empty, and a
   missing certificate prints length 0. */
static void PrintSigner(const char* prefix, const VyrSigRcpInfo* info) {
    printf("%sresult=%d\n", prefix, info->result);
    printf("%sid=%s\n", prefix, info->id != NULL ? info->id : "");
    printf("%stime=%s\n", prefix, info->signing_time != NULL ? info->signing_time : "");
    printf("%scert=%zu\n", prefix, info->certificate != NULL ? info->certificate->length : 0);
}

/* Decodes the DER certificate and checks it against the CRLs at time when. reason starts at -2, so
   the output shows whether the check set it, and it is printed only when decoding succeeded. */
static int CheckCert(const VyrOctetstring* der, VyrCrlArray* crls, int chain, const char* pse,
                     const char* pin, const char* when, const char* prefix) {
    VyrCertificate* cert = NULL;
    int rc = ENTRY(VyrCertfromASN1)(der->data, der->length, &cert);
    if (rc == 0) {
        int reason = -2;
        rc = ENTRY(VyrCheckCertWithCrlArray)(cert, crls, chain, pse, pin, when, &reason);
        printf("%sreason=%d\n", prefix, reason);
    }
    /* The prefix is printed just before Report's line, giving keys such as signer.crl.rc. */
    printf("%s", prefix);
    Report(rc, rc);
    ENTRY(VyrFreeCertificate)(cert);
    return rc;
}

/* a[1] is PSE, a[2] PIN, a[3] HASH, a[4] CONTENT and a[5] OUT. The content is encoded as PKCS7, a
   signer record is made and put into a list, and only then is VyrSign called. Each step runs only
   if the one before returned 0. */
static int Sign(char** a) {
    VyrOctetstring content = ReadFile(a[4]);
    VyrOctetstring* encoded = NULL;
    VyrSigRcpInfo* list = NULL;
    VyrSigRcpInfo* signer = NULL;
    VyrOctetstring* signature = NULL;
    int rc = ENTRY(VyrEncode)("PKCS7", content.data, content.length, &encoded);
    if (rc == 0) {
        rc = ENTRY(VyrNEWSigRcpVyrInfo)("<implicit>", a[1], Pin(a[2]), 28, &signer);
    }
    if (rc == 0) {
        rc = ENTRY(VyrINSSigRcpVyrInfo)(&list, signer);
    }
    if (rc == 0) {
        rc = ENTRY(VyrSign)("PKCS7", a[3], 1, 1, encoded, list, &signature);
        /* The signer's result is printed whatever VyrSign returned, because an rc of 5 puts the
           verdict in that result. */
        printf("result=%d\n", list->result);
    }
    Report(rc, rc == 5 ? list->result : rc);
    if (rc == 0) {
        /* The signature file is written only on full success. */
        WriteFile(a[5], signature);
    }
    ENTRY(VyrDELVyrOctetstring)(signature);
    ENTRY(VyrDELSigRcpVyrInfoList)(list);
    ENTRY(VyrDELVyrOctetstring)(encoded);
    free(content.data);
    /* Returns 0 whatever rc was, since the exit status tells only that the operation ran. */
    return 0;
}

/* a[1] is the signature file, a[2] HASH and a[3] OUT. The request built from the signature is
   written only when rc is 0. */
static int TsReq(char** a) {
    VyrOctetstring signature = ReadFile(a[1]);
    VyrOctetstring* request = NULL;
    int rc = ENTRY(VyrGetTimeStampReq)("PKCS7", a[2], 1, &signature, &request);
    Report(rc, rc);
    if (rc == 0) {
        WriteFile(a[3], request);
    }
    ENTRY(VyrDELVyrOctetstring)(request);
    free(signature.data);
    return 0;
}

/* a[1] to a[3] are the signature, request and response files, a[4] PSE, a[5] PIN and a[6] OUT. On
   success the time-stamp authority is printed under the tsa. prefix and the stamped signature is
   written. */
static int TsAdd(char** a) {
    VyrOctetstring signature = ReadFile(a[1]);
    VyrOctetstring request = ReadFile(a[2]);
    VyrOctetstring response = ReadFile(a[3]);
    VyrOctetstring* stamped = NULL;
    VyrSigRcpInfo* tsa = NULL;
    int rc = ENTRY(VyrAddTimeStampResp)("PKCS7", &signature, &request, &response, a[4], Pin(a[5]),
                                        &stamped, &tsa);
    Report(rc, rc);
    if (rc == 0) {
        PrintSigner("tsa.", tsa);
        WriteFile(a[6], stamped);
    }
    ENTRY(VyrDELVyrOctetstring)(stamped);
    ENTRY(VyrDELSigRcpVyrInfo)(tsa);
    free(signature.data);
    free(request.data);
    free(response.data);
    return 0;
}

static int Verify(int argc, char** a) {
    VyrOctetstring signature = ReadFile(a[2]);
    VyrOctetstring content = ReadFile(a[3]);
    VyrOctetstring* encoded = NULL;
    VyrSigRcpInfo* signers = NULL;
    /* FORMAT (a[1]) is used both to encode the content and to verify the signature. */
    int rc = ENTRY(VyrEncode)(a[1], content.data, content.length, &encoded);
    if (rc == 0) {
        rc = ENTRY(VyrVerify)(a[1], 1, &signature, encoded, a[4], Pin(a[5]), &signers);
    }
    /* Signer records are printed whenever the library returned them, including after a failed
       verdict. */
    if (signers != NULL) {
        PrintSigner("", signers);
        if (signers->timestamp_signer != NULL) {
            PrintSigner("tsa.", signers->timestamp_signer);
        }
    }
    /* The signers check lets an rc of 5 without a list fall back to the text for rc itself. */
    Report(rc, rc == 5 && signers != NULL ? signers->result : rc);
    /* The CRL check as a verifier does it: right after the verification, for the signer's
     * and the time-stamp authority's certificates. */
    if (rc == 0 && argc > 7) {
        /* Runs only when verification passed and CRLS and CHAIN were given (n of 8). a[7] is
           turned into an integer with atoi. The signer's certificate is checked at its signing
           time. */
        VyrOctetstring crlBytes = ReadFile(a[6]);
        VyrCrlArray* crls = NULL;
        int crc = ENTRY(VyrDecodeCrlArray)(crlBytes.data, crlBytes.length, &crls);
        printf("crl.decode=%d\n", crc);
        if (crc == 0) {
            CheckCert(signers->certificate, crls, atoi(a[7]), a[4], Pin(a[5]),
                      signers->signing_time, "signer.crl.");
            if (signers->timestamp_signer != NULL &&
                signers->timestamp_signer->certificate != NULL) {
                /* The time-stamp authority's certificate is checked with a NULL time. */
                CheckCert(signers->timestamp_signer->certificate, crls, atoi(a[7]), a[4], Pin(a[5]),
                          NULL, "tsa.crl.");
            }
        }
        /* The CRL array is freed whether or not decoding succeeded. */
        ENTRY(VyrFreeCrlArray)(crls);
        free(crlBytes.data);
    }
    ENTRY(VyrDELSigRcpVyrInfoList)(signers);
    ENTRY(VyrDELVyrOctetstring)(encoded);
    free(signature.data);
    free(content.data);
    return 0;
}

/* a[1] is the certificate DER, a[2] the CRLs, a[3] CHAIN, a[4] PSE, a[5] PIN and a[6] an optional
   TIME. A CRL decoding failure is reported under the decode. prefix instead of running the check. */
static int Crl(int argc, char** a) {
    VyrOctetstring der = ReadFile(a[1]);
    VyrOctetstring crlBytes = ReadFile(a[2]);
    VyrCrlArray* crls = NULL;
    int rc = ENTRY(VyrDecodeCrlArray)(crlBytes.data, crlBytes.length, &crls);
    if (rc != 0) {
        printf("decode.");
        Report(rc, rc);
    } else {
        CheckCert(&der, crls, atoi(a[3]), a[4], Pin(a[5]), argc > 6 ? a[6] : NULL, "");
    }
    ENTRY(VyrFreeCrlArray)(crls);
    free(der.data);
    free(crlBytes.data);
    return 0;
}

/* Decodes the certificate and prints the text the library returns for its ISSUER field. */
static int Issuer(char** a) {
    VyrOctetstring der = ReadFile(a[1]);
    VyrCertificate* cert = NULL;
    VyrOctetstring* issuer = NULL;
    int rc = ENTRY(VyrCertfromASN1)(der.data, der.length, &cert);
    if (rc == 0) {
        rc = ENTRY(VyrParseCertificate)(cert, "ISSUER", &issuer);
    }
    Report(rc, rc);
    if (rc == 0) {
        printf("issuer=%s\n", (const char*)issuer->data);
    }
    ENTRY(VyrDELVyrOctetstring)(issuer);
    ENTRY(VyrFreeCertificate)(cert);
    free(der.data);
    return 0;
}

/* Hands a file to one decoding entry point, for garbage, truncated and oversized input. */
static int Decode(char** a) {
    /* a[1] is KIND, a[2] FILE and a[3] the PSE. For a time-stamp response, a[4] and a[5] are also
       read as the signature and the request. */
    VyrOctetstring bytes = ReadFile(a[2]);
    int rc;
    if (strcmp(a[1], "signature") == 0) {
        /* A fixed three-byte content stands in as the signed data, so only the decoding of the
           signature file decides the result. */
        VyrOctetstring content = {3, (unsigned char*)"abc"};
        VyrSigRcpInfo* signers = NULL;
        rc = ENTRY(VyrVerify)("PKCS7-TSTAMP", 1, &bytes, &content, a[3], NULL, &signers);
        ENTRY(VyrDELSigRcpVyrInfoList)(signers);
    } else if (strcmp(a[1], "cert") == 0) {
        VyrCertificate* cert = NULL;
        rc = ENTRY(VyrCertfromASN1)(bytes.data, bytes.length, &cert);
        ENTRY(VyrFreeCertificate)(cert);
    } else if (strcmp(a[1], "crl") == 0) {
        VyrCrlArray* crls = NULL;
        rc = ENTRY(VyrDecodeCrlArray)(bytes.data, bytes.length, &crls);
        ENTRY(VyrFreeCrlArray)(crls);
    } else {
        /* Any KIND not matched above is handled as a time-stamp response, with FILE as the
           response. */
        VyrOctetstring signature = ReadFile(a[4]);
        VyrOctetstring request = ReadFile(a[5]);
        VyrOctetstring* stamped = NULL;
        rc = ENTRY(VyrAddTimeStampResp)("PKCS7", &signature, &request, &bytes, a[3], NULL, &stamped,
                                        NULL);
        ENTRY(VyrDELVyrOctetstring)(stamped);
        free(signature.data);
        free(request.data);
    }
    Report(rc, rc);
    free(bytes.data);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: qimcrypto_probe LIB OPERATION ...\n");
        return 2;
    }
    /* RTLD_NOW resolves all of the library's symbols at load time, so an unresolved dependency
       fails here with status 2. RTLD_LOCAL keeps those symbols from being used to resolve later
       loads. */
    gLib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (gLib == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    const char* op = argv[2];
    char** a = argv + 2; /* a[0] is the operation, a[1] its first argument */
    /* n counts the operation and its arguments: "LIB sign PSE PIN HASH CONTENT OUT" gives an argc
       of 8 and an n of 6. */
    const int n = argc - 2;
    /* Stays 2 for an unknown operation or a wrong argument count. */
    int status = 2;
    if (strcmp(op, "version") == 0) {
        const QIMCR_VERSION* v = NULL;
        int rc = ENTRY(qimcr_get_version)(&v);
        printf("rc=%d\n", rc);
        if (rc == 0) {
            printf("version=%u.%u.%u patch=%u size=%u product=%s\n", v->major, v->minor, v->release,
                   v->patch, v->record_size, v->product);
        }
        status = 0;
    } else if (strcmp(op, "sign") == 0 && n == 6) {
        status = Sign(a);
    } else if (strcmp(op, "tsreq") == 0 && n == 4) {
        status = TsReq(a);
    } else if (strcmp(op, "tsadd") == 0 && n == 7) {
        status = TsAdd(a);
    } else if (strcmp(op, "verify") == 0 && (n == 6 || n == 8)) {
        /* n is passed as argc, so Verify's argc > 7 means CRLS and CHAIN were given. */
        status = Verify(n, a);
    } else if (strcmp(op, "crl") == 0 && (n == 6 || n == 7)) {
        status = Crl(n, a);
    } else if (strcmp(op, "issuer") == 0 && n == 2) {
        status = Issuer(a);
    } else if (strcmp(op, "decode") == 0 && n >= 4) {
        status = Decode(a);
    } else if (strcmp(op, "missing") == 0 && n == 2) {
        /* Uses dlsym directly rather than Need, so an absent name prints 0 instead of exiting. */
        printf("exported=%d\n", dlsym(gLib, a[1]) != NULL);
        status = 0;
    } else {
        fprintf(stderr, "unknown operation or wrong argument count\n");
    }
    /* qimcr_done is called even after a usage error, before the library is unloaded. */
    ENTRY(qimcr_done)();
    dlclose(gLib);
    return status;
}
