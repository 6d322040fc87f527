#include "manifest/ManifestExcept.h"

#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"

#include <cstdio>

namespace torvak {

namespace {

// Fills a headline format with the number and up to two names, into at most 511 characters.
std::string Headline(const char* format, int number, const char* name1 = "",
                     const char* name2 = "") {
    char buffer[512];
    // The formats take %d first, then as many %s as they have; extra arguments are ignored.
    std::snprintf(buffer, sizeof buffer, format, number, name1, name2);
    return buffer;
}

} // namespace

CInvalSignatureExcept::CInvalSignatureExcept(const std::string& detail, int vyrCode)
    : CExcept(Complete{},
              Headline("TORVAK: error in signature verification (error %d). VYR-RC: %s \nDetail: ",
                       60, VyrCodeName(vyrCode).c_str()) +
                  detail,
              60) {}

namespace {

struct ManifestHeadline {
    int number;
    std::string text;
};

ManifestHeadline MakeManifestHeadline(int smfCode, int vyrCode) {
    if (smfCode + vyrCode <= 0)
        return {54, "TORVAK: error in processing the signed manifest file. \nDetail: "};
    const std::string vyrName = VyrCodeName(vyrCode);
    switch (smfCode) {
    case SMF_EDIGEST:
        return {57,
                Headline("TORVAK: invalid digest of archive file(s) (error %d). \nDetail: ", 57)};
    case SMF_ELIBRARY:
        return {56, Headline("TORVAK: error in loading the cryptographic library (error %d). "
                             "\nDetail: ",
                             56)};
    case SMF_EFILENOTFOUND:
        return {58,
                Headline("TORVAK: at least one file was not signed (error %d). \nDetail: ", 58)};
    case SMF_EBODY_NOT_EQUAL:
        return {55, Headline("TORVAK: external manifest differs to internal content (error %d). "
                             "\nDetail: ",
                             55)};
    case SMF_ECRL:
    case SMF_ECRL_REVOKED:
    case SMF_ECRL_MISSING:
    case SMF_ECRL_OUTDATED:
        return {61, Headline("TORVAK: error during certificate revocation check (error %d). "
                             "VYR-RC: %s \nDetail: ",
                             61, vyrName.c_str())};
    case SMF_ESIGNATURE_EXTERNAL:
    case SMF_ESIGNATURE_VALIDATION:
        return {60,
                Headline("TORVAK: warning in signature verification (error %d). \nDetail: ", 60)};
    case SMF_ESIGNATURE_UNKNOWN:
        return {60, Headline("TORVAK: error in signature verification (error %d). VYR-RC: %s "
                             "\nDetail: ",
                             60, vyrName.c_str())};
    default:
        return {54, Headline("TORVAK: error in processing the signed manifest file (error %d). "
                             "SMF-RC: %s VYR-RC: %s \nDetail: ",
                             54, ManifestResultName(smfCode), vyrName.c_str())};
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
