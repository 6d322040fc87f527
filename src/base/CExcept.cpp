#include "base/CExcept.h"

#include "platform/SystemError.h"

namespace torvak {

namespace {

std::string Suffix(int number) {
    return " (error " + std::to_string(number) + "). ";
}

} // namespace

CExcept::CExcept(const std::string& text, int number, bool withSystemText)
    : CExcept(text, number, withSystemText ? Append::SuffixAndSystemText : Append::Suffix) {}

CExcept::CExcept(const std::string& text) : CExcept(text, 100, Append::SuffixAndSystemText) {}

CExcept::CExcept(const std::string& text, int number, Append append) {
    // The system text belongs to the failure being reported: read it before anything else
    // can change the error code.
    const int systemCode = platform::LastErrorCode();
    m_text = text;
    m_number = number;
    if (append == Append::Nothing)
        return;
    m_text += Suffix(number);
    if (append == Append::SuffixAndSystemText && systemCode != 0)
        m_text += platform::ErrorText(systemCode);
}

CExcept::CExcept(KeepExitCode, const std::string& text, int number)
    : m_text(text), m_number(number), m_setsExitCode(false) {}

CExcept::CExcept(Complete, const std::string& text, int number) : m_text(text), m_number(number) {}

COpenExcept::COpenExcept(const std::string& name)
    : CExcept("TORVAK: error opening " + name, 6, Append::SuffixAndSystemText) {}

CReadExcept::CReadExcept(const std::string& name)
    : CExcept("TORVAK: error reading from " + name, 5, Append::Suffix) {}

CWriteExcept::CWriteExcept(const std::string& name)
    : CExcept("TORVAK: error writing to " + name, 4, Append::SuffixAndSystemText) {}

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

CInvalidHandle::CInvalidHandle()
    : CExcept("TORVAK: invalid file handle specified", 50, Append::Nothing) {}

CAddPrivilegeExcept::CAddPrivilegeExcept(const std::string& errorText)
    : CExcept("TORVAK: adding privileges failed." + errorText, 49, Append::Nothing) {}

CDiskSpaceExcept::CDiskSpaceExcept(const std::string& name)
    : CExcept("TORVAK: error determining disk space for " + name, 30, Append::Nothing) {}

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

CInvalExcept::CInvalExcept(const std::string& archiveName)
    : CExcept(KeepExitCode{}, "TORVAK: invalid archive " + archiveName, 0) {}

} // namespace torvak
