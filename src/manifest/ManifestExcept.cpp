/*
 * Builds the message text and the exit number for the signature and manifest exceptions. Headline
 * fills a printf-style headline into a 512-byte buffer, which cuts it to 511 characters before the
 * detail text, of any length, is appended. The signature exception always uses kExitSignature
 * together with the name of the cryptographic code. The manifest exception picks its number and
 * headline by switching on the manifest result code. Its constructor runs that selection twice,
 * once for the text and once for the number, both from the same codes.
 */
#include "manifest/ManifestExcept.h"

#include "base/ExitCodes.h"
#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"

#include <cstdio>

namespace torvak {

namespace {

// Fills a headline format with the number and up to two names, into at most 511 characters.
std::string Headline(const char* format, int number, const char* name1 = "",
                     const char* name2 = "") {
    // snprintf truncates the output and always ends it with a zero within the 512 bytes.
    char buffer[512];
    // The formats take %d first, then as many %s as they have; extra arguments are ignored.
    std::snprintf(buffer, sizeof buffer, format, number, name1, name2);
    return buffer;
}

} // namespace

CInvalSignatureExcept::CInvalSignatureExcept(const std::string& detail, int vyrCode)
    : CExcept(Complete{},
              Headline("TORVAK: error in signature verification (error %d). VYR-RC: %s \nDetail: ",
                       kExitSignature, VyrCodeName(vyrCode).c_str()) +
                  detail,
              kExitSignature) {}

namespace {

struct ManifestHeadline {
    int number;
    std::string text;
};

ManifestHeadline MakeManifestHeadline(int smfCode, int vyrCode) {
    // When both codes are zero, or their sum is at or below zero, the headline is generic with no
    // number filled in, though the exit number is still kExitManifest.
    if (smfCode + vyrCode <= 0)
        return {kExitManifest, "TORVAK: error in processing the signed manifest file. \nDetail: "};
    // The name is looked up once and printed only by the revocation, unknown-signer and default
    // headlines.
    const std::string vyrName = VyrCodeName(vyrCode);
    switch (smfCode) {
    case SMF_EDIGEST:
        return {kExitDigest,
                Headline("TORVAK: invalid digest of archive file(s) (error %d). \nDetail: ",
                         kExitDigest)};
    case SMF_ELIBRARY:
        return {kExitCryptoLibrary,
                Headline("TORVAK: error in loading the cryptographic library (error %d). "
                         "\nDetail: ",
                         kExitCryptoLibrary)};
    case SMF_EFILENOTFOUND:
        return {kExitFileNotSigned,
                Headline("TORVAK: at least one file was not signed (error %d). \nDetail: ",
                         kExitFileNotSigned)};
    case SMF_EBODY_NOT_EQUAL:
        return {kExitManifestDiffers,
                Headline("TORVAK: external manifest differs to internal content (error %d). "
                         "\nDetail: ",
                         kExitManifestDiffers)};
    // All four revocation results share one exit number and one headline.
    case SMF_ECRL:
    case SMF_ECRL_REVOKED:
    case SMF_ECRL_MISSING:
    case SMF_ECRL_OUTDATED:
        return {kExitRevocation,
                Headline("TORVAK: error during certificate revocation check (error %d). "
                         "VYR-RC: %s \nDetail: ",
                         kExitRevocation, vyrName.c_str())};
    // External and validation signers get a warning headline but the same exit number as a failed
    // verification.
    case SMF_ESIGNATURE_EXTERNAL:
    case SMF_ESIGNATURE_VALIDATION:
        return {kExitSignature,
                Headline("TORVAK: warning in signature verification (error %d). \nDetail: ",
                         kExitSignature)};
    case SMF_ESIGNATURE_UNKNOWN:
        return {kExitSignature,
                Headline("TORVAK: error in signature verification (error %d). VYR-RC: %s "
                         "\nDetail: ",
                         kExitSignature, vyrName.c_str())};
    // Any code not listed shows both the manifest result's name and the cryptographic code's name.
    default:
        return {kExitManifest,
                Headline("TORVAK: error in processing the signed manifest file (error %d). "
                         "SMF-RC: %s VYR-RC: %s \nDetail: ",
                         kExitManifest, ManifestResultName(smfCode), vyrName.c_str())};
    }
}

ManifestHeadline ManifestHeadlineWithDetail(const std::string& detail, int smfCode, int vyrCode) {
    ManifestHeadline headline = MakeManifestHeadline(smfCode, vyrCode);
    headline.text += detail;
    return headline;
}

} // namespace

CInvalManifestExcept::CInvalManifestExcept(const std::string& detail, int smfCode, int vyrCode)
    : CExcept(Complete{}, ManifestHeadlineWithDetail(detail, smfCode, vyrCode).text,
              MakeManifestHeadline(smfCode, vyrCode).number) {}

} // namespace torvak
