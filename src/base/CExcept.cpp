/*
 * Builds the message text and error number of each error object. Every constructor ends in one of
 * three base forms. The Append form adds the " (error N). " suffix, plus the system's message when
 * the system code is not zero. The KeepExitCode and Complete forms take the text whole. Subclasses
 * only choose the prefix, the number and the Append mode, and pass names through PrintableName.
 */
#include "base/CExcept.h"

#include "base/ExitCodes.h"
#include "base/NameUtils.h"

#include "platform/SystemError.h"

namespace torvak {

namespace {

// With number 6 the suffix reads " (error 6). "; the trailing blank separates it from any system
// text that follows.
std::string Suffix(int number) {
    return " (error " + std::to_string(number) + "). ";
}

} // namespace

// withSystemText only picks the Append mode. The default systemCode is read when the object is
// built, so it is the calling thread's errno at that point.
CExcept::CExcept(const std::string& text, int number, bool withSystemText, int systemCode)
    : CExcept(text, number, withSystemText ? Append::SuffixAndSystemText : Append::Suffix,
              systemCode) {}

// Without a number the error counts as internal, and it always tries to add the text of the last
// system error.
CExcept::CExcept(const std::string& text)
    : CExcept(text, kExitInternal, Append::SuffixAndSystemText, platform::LastErrorCode()) {}

CExcept::CExcept(const std::string& text, int number, Append append, int systemCode) {
    m_text = text;
    m_number = number;
    // Nothing leaves the text untouched. Suffix never adds system text, even when the code is not
    // zero.
    if (append == Append::Nothing)
        return;
    m_text += Suffix(number);
    // A zero code means there is no system error, so no text is looked up and "TORVAK: x (error
    // 6). " stays as it is.
    if (append == Append::SuffixAndSystemText && systemCode != 0)
        m_text += platform::ErrorText(systemCode);
}

// No suffix is added here, so this message carries no number. The flag tells the reporter to keep
// the exit code.
CExcept::CExcept(KeepExitCode, const std::string& text, int number)
    : m_text(text), m_number(number), m_setsExitCode(false) {}

CExcept::CExcept(Complete, const std::string& text, int number) : m_text(text), m_number(number) {}

COpenExcept::COpenExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: error opening " + PrintableName(name), kExitOpen,
              Append::SuffixAndSystemText, systemCode) {}

// Always suffix only, with code 0, so the message of a read failure never depends on errno.
CReadExcept::CReadExcept(const std::string& name)
    : CExcept("TORVAK: error reading from " + PrintableName(name), kExitRead, Append::Suffix, 0) {}

CWriteExcept::CWriteExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: error writing to " + PrintableName(name), kExitWrite,
              Append::SuffixAndSystemText, systemCode) {}

// The number, and so the exit code, follows the system error: kExitRuntimeErrorBase plus the code.
// With the 100 the header names, code 2 gives 102.
CChgDirExcept::CChgDirExcept(const std::string& directory, int systemCode)
    : CExcept("TORVAK: can not change to dir " + PrintableName(directory),
              kExitRuntimeErrorBase + systemCode, Append::SuffixAndSystemText, systemCode) {}

CGetCwdExcept::CGetCwdExcept(int systemCode)
    : CExcept("TORVAK: can not get working directory ", kExitGetWorkingDirectory,
              Append::SuffixAndSystemText, systemCode) {}

CChgDateExcept::CChgDateExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: can not change date for " + PrintableName(name), kExitChangeDate,
              Append::SuffixAndSystemText, systemCode) {}

CChgModExcept::CChgModExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: can not set permissions for " + PrintableName(name), kExitChangeMode,
              Append::SuffixAndSystemText, systemCode) {}

CCreateDirExcept::CCreateDirExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: can not create directory " + PrintableName(name), kExitCreateDirectory,
              Append::SuffixAndSystemText, systemCode) {}

// As in CChgDirExcept, the number varies with the system code.
CStatExcept::CStatExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: stat() failed for " + PrintableName(name),
              kExitRuntimeErrorBase + systemCode, Append::SuffixAndSystemText, systemCode) {}

CAccessExcept::CAccessExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: access() failed for " + PrintableName(name),
              kExitRuntimeErrorBase + systemCode, Append::SuffixAndSystemText, systemCode) {}

CSetFileAttrExcept::CSetFileAttrExcept(const std::string& name, int systemCode)
    : CExcept("TORVAK: setting file attributes failed for" + PrintableName(name),
              kExitSetFileAttributes, Append::SuffixAndSystemText, systemCode) {}

CGetFilePosExcept::CGetFilePosExcept(int systemCode)
    : CExcept("TORVAK: could not get position of file pointer.", kExitGetFilePosition,
              Append::SuffixAndSystemText, systemCode) {}

CSetFilePointerExcept::CSetFilePointerExcept(int systemCode)
    : CExcept("TORVAK: could not set position of file pointer.", kExitSetFilePosition,
              Append::SuffixAndSystemText, systemCode) {}

CInvalidHandle::CInvalidHandle()
    : CExcept("TORVAK: invalid file handle specified", kExitInvalidHandle, Append::Nothing, 0) {}

// errorText follows the period directly and gets no suffix.
CAddPrivilegeExcept::CAddPrivilegeExcept(const std::string& errorText)
    : CExcept("TORVAK: adding privileges failed." + errorText, kExitAddPrivilege, Append::Nothing,
              0) {}

CDiskSpaceExcept::CDiskSpaceExcept(const std::string& name)
    : CExcept("TORVAK: error determining disk space for " + PrintableName(name), kExitDiskSpace,
              Append::Nothing, 0) {}

// An empty name selects the fixed message; a non-empty one is named inside the other.
CConversionExcept::CConversionExcept(const std::string& name)
    : CExcept(name.empty() ? std::string("TORVAK: could not convert from UTF8 string")
                           : "TORVAK: could not convert " + PrintableName(name) + " to UTF8.",
              kExitConversion, Append::Nothing, 0) {}

// text is inserted as given, without PrintableName.
CUnsupportedArchiveException::CUnsupportedArchiveException(const std::string& text)
    : CExcept("TORVAK: unsupported archive: " + text, kExitUnsupportedArchive, Append::Nothing, 0) {
}

CDecompExcept::CDecompExcept(const std::string& name)
    : CExcept("TORVAK: error decompressing " + PrintableName(name), kExitDecompress,
              Append::Nothing, 0) {}

CChecksumExcept::CChecksumExcept(const std::string& name)
    : CExcept("TORVAK: checksum error in " + PrintableName(name), kExitChecksum, Append::Nothing,
              0) {}

// The number is kExitSuccess, built through KeepExitCode: no suffix, and reporting it leaves the
// run's exit code unchanged.
CInvalExcept::CInvalExcept(const std::string& archiveName)
    : CExcept(KeepExitCode{}, "TORVAK: invalid archive " + PrintableName(archiveName),
              kExitSuccess) {}

} // namespace torvak
