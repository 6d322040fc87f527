#pragma once
// The error objects of the program. Every failure is raised as a CExcept or one of its
// subclasses, thrown by value and caught by reference. Each object carries its complete
// message and an error number; the number is also the process exit code: whoever reports an
// error (the entry point, or a command that reports and goes on) makes its number the run's
// exit code, CInvalExcept excepted. An object does nothing when it is built, so any thread
// may build one.
//
// Text rules: most messages end with the suffix " (error N). " and, where stated, the
// system's message for a system error code, appended only when that code is not zero. The
// code is an argument of the constructor; it defaults to the calling thread's last system
// error (errno) at the point where the object is built.

#include "base/CUserInfo.h"
#include "platform/SystemError.h"

#include <string>

namespace torvak {

class CExcept : public CUserInfo {
public:
    // text + suffix, + the text of systemCode when withSystemText; number as given.
    CExcept(const std::string& text, int number, bool withSystemText,
            int systemCode = platform::LastErrorCode());
    // text + suffix + the text of the last system error; number 100 (internal errors).
    explicit CExcept(const std::string& text);

    std::string GetText() const override { return m_text; }
    int Number() const { return m_number; }
    // False only for CInvalExcept, whose report leaves the exit code as it was.
    bool SetsExitCode() const { return m_setsExitCode; }

protected:
    // What a constructor appends after the text.
    enum class Append { Nothing, Suffix, SuffixAndSystemText };
    CExcept(const std::string& text, int number, Append append, int systemCode);
    // For CInvalExcept: builds the text and number; its report leaves the exit code alone.
    struct KeepExitCode {};
    CExcept(KeepExitCode, const std::string& text, int number);
    // For the manifest and signature errors: text is complete already (headline and detail).
    struct Complete {};
    CExcept(Complete, const std::string& text, int number);

private:
    std::string m_text;
    int m_number = 0;
    bool m_setsExitCode = true;
};

// "TORVAK: error opening " + name, 6, suffix and system text.
class COpenExcept : public CExcept {
public:
    explicit COpenExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: error reading from " + name, 5, suffix only.
class CReadExcept : public CExcept {
public:
    explicit CReadExcept(const std::string& name);
};

// "TORVAK: error writing to " + name, 4, suffix and system text.
class CWriteExcept : public CExcept {
public:
    explicit CWriteExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: can not change to dir " + directory, systemCode + 100, suffix and system text.
class CChgDirExcept : public CExcept {
public:
    explicit CChgDirExcept(const std::string& directory,
                           int systemCode = platform::LastErrorCode());
};

// "TORVAK: can not get working directory ", 17, suffix and system text.
class CGetCwdExcept : public CExcept {
public:
    explicit CGetCwdExcept(int systemCode = platform::LastErrorCode());
};

// "TORVAK: can not change date for " + name, 14, suffix and system text.
class CChgDateExcept : public CExcept {
public:
    explicit CChgDateExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: can not set permissions for " + name, 13, suffix and system text.
class CChgModExcept : public CExcept {
public:
    explicit CChgModExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: can not create directory " + name, 3, suffix and system text.
class CCreateDirExcept : public CExcept {
public:
    explicit CCreateDirExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: stat() failed for " + name, systemCode + 100, suffix and system text.
class CStatExcept : public CExcept {
public:
    explicit CStatExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: access() failed for " + name, systemCode + 100, suffix and system text.
class CAccessExcept : public CExcept {
public:
    explicit CAccessExcept(const std::string& name, int systemCode = platform::LastErrorCode());
};

// "TORVAK: setting file attributes failed for" + name (no blank), 48, suffix and system text.
class CSetFileAttrExcept : public CExcept {
public:
    explicit CSetFileAttrExcept(const std::string& name,
                                int systemCode = platform::LastErrorCode());
};

// "TORVAK: could not get position of file pointer.", 51, suffix and system text.
class CGetFilePosExcept : public CExcept {
public:
    explicit CGetFilePosExcept(int systemCode = platform::LastErrorCode());
};

// "TORVAK: could not set position of file pointer.", 52, suffix and system text.
class CSetFilePointerExcept : public CExcept {
public:
    explicit CSetFilePointerExcept(int systemCode = platform::LastErrorCode());
};

// "TORVAK: invalid file handle specified", 50, nothing appended.
class CInvalidHandle : public CExcept {
public:
    CInvalidHandle();
};

// "TORVAK: adding privileges failed." + errorText, 49, nothing appended.
class CAddPrivilegeExcept : public CExcept {
public:
    explicit CAddPrivilegeExcept(const std::string& errorText);
};

// "TORVAK: error determining disk space for " + name, 30, nothing appended.
class CDiskSpaceExcept : public CExcept {
public:
    explicit CDiskSpaceExcept(const std::string& name);
};

// Empty name: "TORVAK: could not convert from UTF8 string"; otherwise
// "TORVAK: could not convert " + name + " to UTF8."; 47, nothing appended.
class CConversionExcept : public CExcept {
public:
    explicit CConversionExcept(const std::string& name = std::string());
};

// "TORVAK: unsupported archive: " + text, 1, nothing appended.
class CUnsupportedArchiveException : public CExcept {
public:
    explicit CUnsupportedArchiveException(const std::string& text);
};

// "TORVAK: error decompressing " + name, 11, nothing appended.
class CDecompExcept : public CExcept {
public:
    explicit CDecompExcept(const std::string& name);
};

// "TORVAK: checksum error in " + name, 12, nothing appended.
class CChecksumExcept : public CExcept {
public:
    explicit CChecksumExcept(const std::string& name);
};

// "TORVAK: invalid archive " + name, number 0, nothing appended. The only error object whose
// report does not set the exit code.
class CInvalExcept : public CExcept {
public:
    explicit CInvalExcept(const std::string& archiveName);
};

} // namespace torvak
