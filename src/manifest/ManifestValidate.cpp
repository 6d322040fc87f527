// Loading and verifying a signed manifest: ManifestValidate in its three forms, the signature
// check, the revocation check against a CRL and the check of the listed files on disk.

#include "manifest/Manifest.h"
#include "manifest/ManifestBase64.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "manifest/ManifestTrace.h"
#include "platform/CodePage.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"

#include <cstring>
#include <memory>
#include <string>

namespace torvak {

namespace {

// Bytes read per ReadFileHandle call while hashing a listed file.
constexpr size_t kLocalReadSize = 65536;

// Holds the encoded content and the signer list so that every return of ValidateManifestSignature
// hands them to the library's delete calls, whether or not they were ever filled.
struct SignatureCheck {
    const CryptoLibrary& library;
    VyrOctetstring* content = nullptr;
    VyrSigRcpInfo* signers = nullptr;
    ~SignatureCheck() {
        library.VyrDELVyrOctetstring(content);
        library.VyrDELSigRcpVyrInfoList(signers);
    }
};

// Holds the decoded CRLs and both decoded certificates for ManifestCheckCrl; CheckCertificate
// fills the certificates through references to these members, so they are released here and not
// there.
struct CrlResources {
    const CryptoLibrary& library;
    VyrCrlArray* crls = nullptr;
    VyrCertificate* signerCertificate = nullptr;
    VyrCertificate* tsaCertificate = nullptr;
    ~CrlResources() {
        library.VyrFreeCertificate(signerCertificate);
        library.VyrFreeCertificate(tsaCertificate);
        library.VyrFreeCrlArray(crls);
    }
};

// The library's text for a failed call, or fallback when it has none.
std::string LibraryTextOr(const CryptoLibrary& library, int code, const char* fallback) {
    std::string text = library.ErrorText(code);
    return text.empty() ? std::string(fallback) : text;
}

// Appends the CRL download address to a headline, e.g. "CRL missing. Download and use CRL from "
// followed by kManifestCrlDownloadAddress.
std::string CrlAddressMessage(const char* headline) {
    return std::string(headline) + kManifestCrlDownloadAddress;
}

// Checks one certificate against the CRLs. 0, or the SMF result with the message recorded;
// outdated is set for a CRL past its next update.
int CheckCertificate(ManifestContext& ctx, const CryptoLibrary& library, const VyrCrlArray* crls,
                     const VyrOctetstring* der, VyrCertificate*& certificate, const char* pse,
                     const char* pin, const char* signingTime, bool tsa, bool& outdated,
                     int& firstRc) {
    int rc = library.VyrCertfromASN1(der->data, der->length, &certificate);
    if (rc != 0) {
        // firstRc keeps only the first library code across the CRL decode and both certificate
        // checks; ManifestCheckCrl stores it once at the end.
        if (firstRc == 0)
            firstRc = rc;
        MANIFEST_RECORD(ctx, "%s",
                        tsa ? "Error in TSA Certificate Decoder"
                            : "Error in Signer Certificate Decode");
        return SMF_EVYRLIB;
    }
    int reason = -1;
    // The signer certificate is checked at its signing time; the TSA certificate gets nullptr for
    // the time.
    rc = library.VyrCheckCertWithCrlArray(certificate, crls, 1, pse, pin, signingTime, &reason);
    if (rc == 0)
        return SMF_OK;
    if (firstRc == 0)
        firstRc = rc;
    if (rc == VYR_API_REVOCATION_CERT_REVOKED) {
        ctx.category = MANIFEST_CATEGORY_ERROR;
        MANIFEST_RECORD(ctx, "%s",
                        tsa ? "Timestamp Certificate revoked" : "Signer Certificate revoked");
        MANIFEST_TRACE(1, "Revocation Reason Code = %d", reason);
        return SMF_ECRL_REVOKED;
    }
    // An outdated CRL does not stop the walk: SMF_OK lets the TSA certificate be checked too, and
    // ManifestCheckCrl reports SMF_ECRL_OUTDATED only when both checks passed.
    if (rc == VYR_API_CRL_OUTDATED) {
        outdated = true;
        return SMF_OK;
    }
    // Any other library failure is a warning carrying the library's text, or a fallback naming
    // which certificate failed.
    ctx.category = MANIFEST_CATEGORY_WARNING;
    MANIFEST_RECORD(ctx, "%s",
                    LibraryTextOr(library, rc,
                                  tsa ? "Error in TSA VyrCheckCertWithCrlArray"
                                      : "Error in Signer VyrCheckCertWithCrlArray")
                        .c_str());
    return SMF_ECRL;
}

// Checks the signer's certificate and, when the signature carries a time stamp, the
// time-stamp authority's certificate against the CRL bytes.
int ManifestCheckCrl(ManifestContext& ctx, const CryptoLibrary& library,
                     const VyrSigRcpInfo* signers, const uint8_t* crl, uint64_t crlLength,
                     const char* pse, const char* pin) {
    const bool timestamped = ctx.signatureFormat == kFormatTimestamped;
    const char* missing = nullptr;
    // Input checks in order: null list, no signer certificate, then, only for the time-stamped
    // format, a missing TSA signer or TSA certificate; the first that applies is a warning with
    // SMF_EINVARG.
    if (signers == nullptr)
        missing = "Invalid (null) signer list.\n";
    else if (signers->certificate == nullptr)
        missing = "No signer information available.\n";
    else if (timestamped && (signers->timestamp_signer == nullptr ||
                             signers->timestamp_signer->certificate == nullptr))
        missing = "No TSA singing information available.\n";
    if (missing != nullptr) {
        ctx.category = MANIFEST_CATEGORY_WARNING;
        MANIFEST_RECORD(ctx, "%s", missing);
        return SMF_EINVARG;
    }
    CrlResources held{library};
    // firstRc starts as the CRL decode code, so a decode failure is the library code stored at the
    // end.
    int firstRc = library.VyrDecodeCrlArray(crl, static_cast<size_t>(crlLength), &held.crls);
    int result = SMF_OK;
    bool outdated = false;
    if (firstRc != 0) {
        MANIFEST_RECORD(ctx, "%s", LibraryTextOr(library, firstRc, "Error in CRL Decode").c_str());
        result = SMF_ECRL;
    }
    if (result == SMF_OK)
        result =
            CheckCertificate(ctx, library, held.crls, signers->certificate, held.signerCertificate,
                             pse, pin, signers->signing_time, false, outdated, firstRc);
    // The TSA certificate is checked only after the signer certificate passed, and only for
    // time-stamped signatures.
    if (result == SMF_OK && timestamped)
        result = CheckCertificate(ctx, library, held.crls, signers->timestamp_signer->certificate,
                                  held.tsaCertificate, pse, pin, nullptr, true, outdated, firstRc);
    if (result == SMF_OK && outdated) {
        MANIFEST_RECORD(ctx, "%s",
                        CrlAddressMessage("CRL outdated. Download and use CRL from ").c_str());
        ctx.category = MANIFEST_CATEGORY_WARNING;
        result = SMF_ECRL_OUTDATED;
    }
    // Records the first library code with SMF_OK as the SMF code; the SMF result is returned and
    // stored by the callers.
    ManifestStoreResult(ctx, SMF_OK, firstRc);
    return result;
}

// Reads the issuer name of a DER certificate. 0 or 9.
int ReadIssuer(ManifestContext& ctx, const CryptoLibrary& library, const VyrOctetstring* der,
               int& rc) {
    VyrCertificate* certificate = nullptr;
    // rc belongs to the caller, so a failed decode or parse code reaches
    // ValidateManifestSignature's rc.
    rc = library.VyrCertfromASN1(der->data, der->length, &certificate);
    if (rc != 0) {
        MANIFEST_RECORD(ctx, "VyrCertfromASN1 failed");
        return SMF_EVYRLIB;
    }
    VyrOctetstring* issuer = nullptr;
    rc = library.VyrParseCertificate(certificate, "ISSUER", &issuer);
    // The certificate is released before rc is judged, so neither path keeps it.
    library.VyrFreeCertificate(certificate);
    if (rc != 0) {
        MANIFEST_RECORD(ctx, "VyrParseCertificate failed");
        return SMF_EVYRLIB;
    }
    // Copies exactly length bytes, so the issuer need not be zero-terminated; null data gives an
    // empty name.
    ctx.issuer = issuer->data != nullptr
                     ? std::string(reinterpret_cast<const char*>(issuer->data), issuer->length)
                     : std::string();
    library.VyrDELVyrOctetstring(issuer);
    return SMF_OK;
}

// Verifies the signature stored in the context text against the header and body bytes and settles
// signer type, category and SMF result. Hard failures go into result; warning outcomes (caller
// key, no time stamp, validation key) wait in pending and become the result only when everything
// else passed.
int ValidateManifestSignature(ManifestContext& ctx, const char* callerPse, const char* pin,
                              const uint8_t* crl, uint64_t crlLength, bool signerNames) {
    const CryptoLibrary& library = ManifestLibrary();
    SignatureCheck held{library};
    // An empty caller PSE counts as none, so the built-in verification key store is used.
    const bool callerKey = callerPse != nullptr && callerPse[0] != '\0';
    const char* pse = callerKey ? callerPse : kManifestVerificationPse;
    int pending = SMF_OK;
    int result = SMF_OK;
    int rc = 0;
    int signerResult = 0;
    bool validationKey = false;

    ctx.signerType = kSignerUnknown;
    if (callerKey) {
        ctx.signerType = kSignerExternal;
        ctx.category = MANIFEST_CATEGORY_WARNING;
        MANIFEST_RECORD(ctx, "The signature was verified with an external key");
        pending = SMF_ESIGNATURE_EXTERNAL;
    } else {
        ctx.signerType = kSignerQimValidation;
    }

    const std::string& format = ctx.signatureFormat;
    // Accepted formats are exactly kFormatTimestamped or any text starting with kFormatPlain; only
    // an exact kFormatPlain gets the no-time-stamp warning.
    if (format.empty() || (format != kFormatTimestamped && format.rfind(kFormatPlain, 0) != 0)) {
        MANIFEST_RECORD(ctx, "The signature format is invalid");
        ctx.category = MANIFEST_CATEGORY_WARNING;
        result = SMF_ESIGNATURE;
    } else if (format == kFormatPlain) {
        ctx.category = MANIFEST_CATEGORY_LOGGABLE_WARNING;
        MANIFEST_RECORD(ctx, "The signature was without time stamp");
        pending = SMF_ESIGNATURE_EXTERNAL;
    }

    if (result == SMF_OK) {
        // The signed content is the first headerLength + bodyLength bytes of the text, i.e. header
        // and body without the signature block.
        rc = library.VyrEncode(format.c_str(), reinterpret_cast<const unsigned char*>(ctx.Text()),
                               static_cast<size_t>(ctx.headerLength + ctx.bodyLength),
                               &held.content);
        if (rc != 0)
            result = SMF_EVYRLIB;
    }
    // Points at the bytes Validate decoded in place at signatureOffset; nothing is copied.
    VyrOctetstring signature;
    signature.data = reinterpret_cast<unsigned char*>(ctx.Text() + ctx.signatureOffset);
    signature.length = ctx.signatureLength;
    if (result == SMF_OK) {
        rc =
            library.VyrVerify(format.c_str(), 1, &signature, held.content, pse, pin, &held.signers);
        // The first signer's own result, which can be non-zero even when rc names only the generic
        // signer error.
        signerResult = held.signers != nullptr ? held.signers->result : 0;
        // The retry with the signing PSE happens only for the built-in key and an unknown signer;
        // the first list is freed before so held owns just one list.
        if (!callerKey && rc == VYR_API_SIGNER_ERRORS && signerResult == VYR_API_UNKNOWN_SIGNER) {
            // Not the built-in verification key: try the validation key.
            library.VyrDELSigRcpVyrInfoList(held.signers);
            held.signers = nullptr;
            rc = library.VyrVerify(format.c_str(), 1, &signature, held.content, kManifestSigningPse,
                                   pin, &held.signers);
            signerResult = held.signers != nullptr ? held.signers->result : 0;
            // Only a successful retry switches pse, so the CRL check then uses the key store that
            // actually verified.
            if (rc == 0) {
                ctx.category = MANIFEST_CATEGORY_LOGGABLE_WARNING;
                ctx.signerType = kSignerQimValidation;
                pending = SMF_ESIGNATURE_VALIDATION;
                pse = kManifestSigningPse;
                validationKey = true;
            }
        }
        // An unknown signer with a caller key is a warning, any other signer failure an error; a
        // non-signer library failure is SMF_EVYRLIB as a warning.
        if (rc != 0) {
            ctx.signerType = kSignerUnknown;
            if (rc == VYR_API_SIGNER_ERRORS) {
                result = SMF_ESIGNATURE;
                ctx.category = signerResult == VYR_API_UNKNOWN_SIGNER && callerKey
                                   ? MANIFEST_CATEGORY_WARNING
                                   : MANIFEST_CATEGORY_ERROR;
            } else {
                result = SMF_EVYRLIB;
                ctx.category = MANIFEST_CATEGORY_WARNING;
            }
        }
    }
    if (result == SMF_OK) {
        // A signature that only the validation key verified keeps "QIM validation".
        if (callerKey)
            ctx.signerType = kSignerExternal;
        else if (!validationKey)
            ctx.signerType = kSignerQimSoftware;
        if (held.signers == nullptr || held.signers->certificate == nullptr) {
            MANIFEST_RECORD(ctx, "No signer information available.\n");
            ctx.category = MANIFEST_CATEGORY_WARNING;
            result = SMF_EVYRLIB;
        } else if (signerNames) {
            ctx.subject = held.signers->id != nullptr ? held.signers->id : "";
            int issuerRc = 0;
            result = ReadIssuer(ctx, library, held.signers->certificate, issuerRc);
            // rc is 0 after a successful verify, so the issuer's library code takes its place for
            // storing.
            if (result != SMF_OK && rc == 0)
                rc = issuerRc;
        }
    }
    // Without CRL bytes, a still OK category becomes a loggable warning, and SMF_ECRL_MISSING is
    // raised only when no warning is pending; e.g. a caller key has already set a warning, so no
    // CRL-missing message follows.
    if (result == SMF_OK && crl != nullptr && crlLength > 0) {
        result = ManifestCheckCrl(ctx, library, held.signers, crl, crlLength, pse, pin);
    } else if (result == SMF_OK) {
        if (ctx.category == MANIFEST_CATEGORY_OK) {
            ctx.category = MANIFEST_CATEGORY_LOGGABLE_WARNING;
            if (pending == SMF_OK) {
                MANIFEST_RECORD(
                    ctx, "%s",
                    CrlAddressMessage("CRL missing. Download and use CRL from ").c_str());
                result = SMF_ECRL_MISSING;
            }
        }
    }
    if (result == SMF_OK) {
        // Even a validation-key signature whose category is still OK is raised to a warning with
        // its own message.
        if (pending == SMF_ESIGNATURE_VALIDATION) {
            if (ctx.category == MANIFEST_CATEGORY_OK)
                ctx.category = MANIFEST_CATEGORY_WARNING;
            MANIFEST_RECORD(ctx, "The signature was verified successfully, but it was used the "
                                 "QIM validation (not productive) key");
        }
        result = pending;
    }

    // Stores on any failure, including a signer code with rc 0, preferring rc as library code;
    // when nothing detailed was recorded, adds the library text (signer code first) or the
    // result's name.
    if (result != SMF_OK || rc != 0 || signerResult != 0) {
        ManifestStoreResult(ctx, result, rc != 0 ? rc : signerResult);
        if (!ctx.detail) {
            if (rc != 0)
                MANIFEST_RECORD(ctx, "%s",
                                library.ErrorText(signerResult != 0 ? signerResult : rc).c_str());
            else
                MANIFEST_RECORD(ctx, "%s", ManifestResultName(result));
        }
    } else {
        // A clean pass resets the category to OK, clearing warnings set along the way.
        ctx.category = MANIFEST_CATEGORY_OK;
    }
    return result;
}

// Digests every listed file in the working directory and compares it with its line.
int CheckLocalFiles(ManifestContext& ctx) {
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kLocalReadSize]);
    HashState hash;
    for (const ManifestLine& line : ctx.lines) {
        const std::string_view name = ctx.LineName(line);
        // int because the %*.*s width and precision take int; the name is not zero-terminated.
        const int nameLength = static_cast<int>(name.size());
        std::string local;
        // Names are UTF-8 in the manifest; when conversion to the local code page fails, the UTF-8
        // bytes are used as they are.
        if (!platform::Utf8ToLocal(name, local))
            local.assign(name);
        const platform::FileHandle handle =
            platform::OpenFileHandle(local, platform::OpenDisposition::OpenExisting, false);
        // The first file that cannot be opened ends the whole check.
        if (handle == platform::kInvalidFileHandle) {
            const int code = platform::LastErrorCode();
            const std::string text = platform::ErrorText(code);
            MANIFEST_RECORD(ctx, "Local File >%*.*s< was not found. System error code %d. %s",
                            nameLength, nameLength, name.data(), code,
                            text.empty() ? " " : text.c_str());
            return SMF_EFILENOTFOUND;
        }
        // hashed follows Init, every read and every Update; any failure, a read error included,
        // ends the loop and is reported as a hash-layer error.
        bool hashed = hash.Init(ctx.fileHash);
        for (;;) {
            uint32_t done = 0;
            if (!hashed || !platform::ReadFileHandle(handle, buffer.get(), kLocalReadSize, done)) {
                hashed = false;
                break;
            }
            // A read of zero bytes marks the end of the file.
            if (done == 0)
                break;
            hashed = hash.Update(buffer.get(), done);
        }
        // Closed before the result is judged, so no later return keeps the handle.
        platform::CloseFileHandle(handle);
        if (!hashed || !hash.Final()) {
            MANIFEST_RECORD(ctx, "Error in haFinal");
            return SMF_EDIGESTLIB;
        }
        uint8_t expected[kHaMaxDigestLength];
        const std::string_view hex = ctx.LineDigest(line);
        // The hex must be exactly twice the digest length, decode cleanly and match byte for byte;
        // e.g. a 32-byte digest needs 64 hex characters. The first mismatch stops the walk with
        // SMF_EDIGEST.
        if (hex.size() != 2 * size_t{hash.DigestLength()} || !DecodeHexDigest(hex, expected) ||
            std::memcmp(expected, hash.Digest(), hash.DigestLength()) != 0) {
            MANIFEST_RECORD(ctx, "Local File >%*.*s< digest is different to manifest", nameLength,
                            nameLength, name.data());
            ctx.category = MANIFEST_CATEGORY_ERROR;
            ctx.smfCode = SMF_EDIGEST;
            return SMF_EDIGEST;
        }
    }
    return SMF_OK;
}

int Validate(ManifestContext& ctx, const char* text, uint64_t length, const char* pse,
             const char* pin, const uint8_t* crl, uint64_t crlLength, bool checkLocalFiles,
             bool signerNames) {
    if (text == nullptr || length == 0) {
        MANIFEST_RECORD(ctx, "No signed manifest file passed ");
        ctx.category = MANIFEST_CATEGORY_ERROR;
        return SMF_EINVARG;
    }
    if (!ctx.Load(std::string_view(text, static_cast<size_t>(length)))) {
        MANIFEST_RECORD(ctx, "Error in allocation memory for manifest file");
        ctx.category = MANIFEST_CATEGORY_WARNING;
        return SMF_EINTERNAL;
    }
    // The reading state is reset before parsing, so a reused context starts with no entries and no
    // signature block.
    ctx.mode = MANIFEST_MODE_READING;
    ctx.parseState = MANIFEST_PARSE_NONE;
    ctx.entryCount = 0;
    ctx.hasSignatureBlock = false;
    if (!ParseManifestHeader(ctx) || !ParseManifestBody(ctx)) {
        MANIFEST_RECORD(ctx, "Error in manifest parser");
        ctx.category = MANIFEST_CATEGORY_ERROR;
        return SMF_EPARSE;
    }
    size_t offset = 0;
    size_t window = 0;
    // Yields where the Base64 text of the signature block starts and how long it is.
    if (!SignatureWindow(ctx, offset, window)) {
        MANIFEST_RECORD(ctx, "The manifest has no signature block (no signed manifest)");
        ctx.category = MANIFEST_CATEGORY_ERROR;
        return SMF_EPARSE;
    }
    size_t decoded = 0;
    // Decodes in place over the Base64 text, which works because decoding never writes more bytes
    // than it reads; an empty result counts as a failure.
    if (!Base64DecodeLenient(ctx.Text() + offset, window,
                             reinterpret_cast<uint8_t*>(ctx.Text() + offset), decoded) ||
        decoded == 0) {
        MANIFEST_RECORD(ctx, "Error in Base64 Decoder");
        return SMF_EDECODE;
    }
    ctx.signatureOffset = offset;
    ctx.signatureLength = decoded;

    int result = ValidateManifestSignature(ctx, pse, pin, crl, crlLength, signerNames);
    if (result != SMF_OK) {
        MANIFEST_TRACE(1, "ValidateManifestSignature failed with %s\n", ManifestResultName(result));
        // A failed signature check still goes on to the file check when asked, unless its category
        // is error; e.g. SMF_ECRL_MISSING as a loggable warning still checks the files.
        if (!checkLocalFiles || ctx.category == MANIFEST_CATEGORY_ERROR)
            return result;
    }
    if (checkLocalFiles) {
        // The body is parsed again before its lines are walked.
        const int local = ParseManifestBody(ctx) ? CheckLocalFiles(ctx) : SMF_EPARSE;
        // A file failure replaces any signature result and forces the error category.
        if (local != SMF_OK) {
            ctx.category = MANIFEST_CATEGORY_ERROR;
            result = local;
        }
    }
    return result;
}

} // namespace

int ManifestValidate(ManifestContext* context, const char* text, uint64_t length, const char* pse,
                     const char* pin, const uint8_t* crl, uint64_t crlLength, bool checkLocalFiles,
                     bool signerNames) {
    ManifestContext& ctx = ResolveContext(context);
    // The final result goes through ManifestStoreResult, whose return is what the caller gets.
    return ManifestStoreResult(
        ctx, Validate(ctx, text, length, pse, pin, crl, crlLength, checkLocalFiles, signerNames));
}

int ManifestValidateSigned(ManifestContext* ctx, const char* text, uint64_t length, const char* pse,
                           const char* pin, const uint8_t* crl, uint64_t crlLength) {
    // Signature only: signer names are read, files on disk are not checked.
    return ManifestValidate(ctx, text, length, pse, pin, crl, crlLength, false, true);
}

int ManifestValidateLocal(ManifestContext* ctx, const char* text, uint64_t length, const char* pse,
                          const char* pin, const uint8_t* crl, uint64_t crlLength) {
    // Signature plus the listed files in the working directory, with signer names read.
    return ManifestValidate(ctx, text, length, pse, pin, crl, crlLength, true, true);
}

} // namespace torvak
