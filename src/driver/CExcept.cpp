/*
 * Builds the message text and error number of each CExcept-family error object, and records that
 * number as the process exit code on the ArchiveTool singleton while the object is constructed.
 * The general constructor reads the system error code first. It then appends " (error N). " and,
 * when asked and the code is non-zero, the system's text for that code. The KeepExitCode form
 * leaves the exit code alone, and the Complete form takes a finished text. Signature and manifest
 * errors build their headline from a printf-style format, choosing number and wording from the
 * manifest and verifier result codes.
 */
#include "driver/CExcept.h"

#include "driver/ArchiveTool.h"
#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"
#include "platform/SystemError.h"

#include <cstdio>

namespace torvak {

namespace {

// Appended after every message built with a suffix. For number 6 it gives " (error 6). ", so an
// open failure reads "TORVAK: error opening a.orx (error 6). " followed by any system text.
std::string Suffix(int number) {
    return " (error " + std::to_string(number) + "). ";
}

// Fills a headline format with the number and up to two names, into at most 511 characters.
std::string Headline(const char* format, int number, const char* name1 = "",
                     const char* name2 = "") {
    // Longer output is cut by snprintf at 511 characters plus the terminator. Names are passed as
    // arguments, never as the format, so a % in a name is printed as it stands.
    char buffer[512];
    // The formats take %d first, then as many %s as they have; extra arguments are ignored.
    std::snprintf(buffer, sizeof buffer, format, number, name1, name2);
    return buffer;
}

} // namespace

// Maps the bool form onto the Append modes: true adds the system text after the suffix, false
// stops at the suffix.
CExcept::CExcept(const std::string& text, int number, bool withSystemText)
    : CExcept(text, number, withSystemText ? Append::SuffixAndSystemText : Append::Suffix) {}

// Uses number 100 with suffix and system text, so the exit code becomes 100.
CExcept::CExcept(const std::string& text) : CExcept(text, 100, Append::SuffixAndSystemText) {}

CExcept::CExcept(const std::string& text, int number, Append append) {
    // The system text belongs to the failure being reported: read it before anything else
    // can change the error code.
    const int systemCode = platform::LastErrorCode();
    m_text = text;
    m_number = number;
    // Set before the append choice, so every object built through this constructor,
    // Append::Nothing included, sets the exit code, and a later error object replaces an earlier
    // one's value.
    ArchiveTool::Instance().SetExitCode(number);
    if (append == Append::Nothing)
        return;
    m_text += Suffix(number);
    // With a system code of 0, nothing follows the suffix.
    if (append == Append::SuffixAndSystemText && systemCode != 0)
        m_text += platform::ErrorText(systemCode);
}

// The exit code stays as it was, and the text is used as given, with no suffix.
CExcept::CExcept(KeepExitCode, const std::string& text, int number)
    : m_text(text), m_number(number) {}

// For texts that already carry their number, such as the signature and manifest headlines: no
// suffix is added, but the exit code is set.
CExcept::CExcept(Complete, const std::string& text, int number) : m_text(text), m_number(number) {
    ArchiveTool::Instance().SetExitCode(number);
}

COpenExcept::COpenExcept(const std::string& name)
    : CExcept("TORVAK: error opening " + name, 6, Append::SuffixAndSystemText) {}

CReadExcept::CReadExcept(const std::string& name)
    : CExcept("TORVAK: error reading from " + name, 5, Append::Suffix) {}

CWriteExcept::CWriteExcept(const std::string& name)
    : CExcept("TORVAK: error writing to " + name, 4, Append::SuffixAndSystemText) {}

// The number is the system code plus 100; for example, a system code of 2 gives number and exit
// code 102.
CChgDirExcept::CChgDirExcept(const std::string& directory)
    : CExcept("TORVAK: can not change to dir " + directory, platform::LastErrorCode() + 100,
              Append::SuffixAndSystemText) {}

CGetCwdExcept::CGetCwdExcept()
    : CExcept("TORVAK: can not get working directory ", 17, Append::SuffixAndSystemText) {}

CChgDateExcept::CChgDateExcept(const std::string& name)
    : CExcept("TORVAK: can not change date for " + name, 14, Append::SuffixAndSystemText) {}

CChgModExcept::CChgModExcept(const std::string& name)
    : CExcept("TORVAK: can not set permissions for " + name, 13, Append::SuffixAndSystemText) {}

CCreateDirExcept::CCreateDirExcept(const std::string& name)
    : CExcept("TORVAK: can not create directory " + name, 3, Append::SuffixAndSystemText) {}

// Numbered like CChgDirExcept: the system code plus 100.
CStatExcept::CStatExcept(const std::string& name)
    : CExcept("TORVAK: stat() failed for " + name, platform::LastErrorCode() + 100,
              Append::SuffixAndSystemText) {}

CAccessExcept::CAccessExcept(const std::string& name)
    : CExcept("TORVAK: access() failed for " + name, platform::LastErrorCode() + 100,
              Append::SuffixAndSystemText) {}

CSetFileAttrExcept::CSetFileAttrExcept(const std::string& name)
    : CExcept("TORVAK: setting file attributes failed for" + name, 48,
              Append::SuffixAndSystemText) {}

CGetFilePosExcept::CGetFilePosExcept()
    : CExcept("TORVAK: could not get position of file pointer.", 51, Append::SuffixAndSystemText) {}

CSetFilePointerExcept::CSetFilePointerExcept()
    : CExcept("TORVAK: could not set position of file pointer.", 52, Append::SuffixAndSystemText) {}

// Append::Nothing keeps the text as given, but the exit code is still set to 50.
CInvalidHandle::CInvalidHandle()
    : CExcept("TORVAK: invalid file handle specified", 50, Append::Nothing) {}

CAddPrivilegeExcept::CAddPrivilegeExcept(const std::string& errorText)
    : CExcept("TORVAK: adding privileges failed." + errorText, 49, Append::Nothing) {}

CDiskSpaceExcept::CDiskSpaceExcept(const std::string& name)
    : CExcept("TORVAK: error determining disk space for " + name, 30, Append::Nothing) {}

// An empty name selects the wording for a failed conversion from UTF-8; any other name is reported
// as failing to convert to UTF-8.
CConversionExcept::CConversionExcept(const std::string& name)
    : CExcept(name.empty() ? std::string("TORVAK: could not convert from UTF8 string")
                           : "TORVAK: could not convert " + name + " to UTF8.",
              47, Append::Nothing) {}

CUnsupportedArchiveException::CUnsupportedArchiveException(const std::string& text)
    : CExcept("TORVAK: unsupported archive: " + text, 1, Append::Nothing) {}

CDecompExcept::CDecompExcept(const std::string& name)
    : CExcept("TORVAK: error decompressing " + name, 11, Append::Nothing) {}

CChecksumExcept::CChecksumExcept(const std::string& name)
    : CExcept("TORVAK: checksum error in " + name, 12, Append::Nothing) {}

// With number 0 and KeepExitCode, the exit code set before this object stays in effect.
CInvalExcept::CInvalExcept(const std::string& archiveName)
    : CExcept(KeepExitCode{}, "TORVAK: invalid archive " + archiveName, 0) {}

// The headline carries number 60 and the verifier code's name. The detail is appended after the
// snprintf, so it is not cut at 511 characters.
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

// Chooses number and headline from the manifest code and the verifier code. When their sum is 0 or
// less (for example, both 0), the fixed number-54 text without codes is used. Otherwise the switch
// on smfCode decides, and only the revocation, unknown-signature and default cases print the
// verifier code's name.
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
    // All four revocation codes share number 61.
    case SMF_ECRL:
    case SMF_ECRL_REVOKED:
    case SMF_ECRL_MISSING:
    case SMF_ECRL_OUTDATED:
        return {61, Headline("TORVAK: error during certificate revocation check (error %d). "
                             "VYR-RC: %s \nDetail: ",
                             61, vyrName.c_str())};
    // These two codes are worded as a warning, yet they carry number 60 like the error case and
    // still set the exit code through the Complete constructor.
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

// Joins the chosen headline with the detail and leaves the chosen number unchanged.
ManifestHeadline ManifestHeadlineWithDetail(const std::string& detail, int smfCode, int vyrCode) {
    ManifestHeadline headline = MakeManifestHeadline(smfCode, vyrCode);
    headline.text += detail;
    return headline;
}

} // namespace

// Text and number come from two calls with the same codes, so they agree; the number becomes the
// exit code through the Complete constructor.
CInvalManifestExcept::CInvalManifestExcept(const std::string& detail, int smfCode, int vyrCode)
    : CExcept(Complete{}, ManifestHeadlineWithDetail(detail, smfCode, vyrCode).text,
              MakeManifestHeadline(smfCode, vyrCode).number) {}

} // namespace torvak
