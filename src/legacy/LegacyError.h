#pragma once
// Result codes and the failure object of the legacy (predecessor-format) reader.
//
// The legacy reader keeps its own numbering and its own message texts, apart from the rest of
// the program: every failure stops the legacy run at once and is reported to the caller of
// LegacyMain as a code and a message. Inside the module a failure travels as a thrown
// LegacyError, which LegacyMain catches; nothing outside the module sees the exception.

#include <string>
#include <string_view>

namespace torvak {

enum LegacyCode : int {
    LEGACY_OK = 0,
    LEGACY_E_CREATE_DIR = 1,          // "can't create directory"
    LEGACY_E_IO = 4,                  // archive or include file not readable, short write
    LEGACY_E_MEMORY = 5,              // "can't allocate memory"
    LEGACY_E_NULL = 6,                // "needed parameter is null"
    LEGACY_E_INCLUDE_FORMAT = 9,      // "format error in include-file (A-option)"
    LEGACY_E_HEADER_FORMAT = 12,      // "format error in header"
    LEGACY_E_DECOMPRESS = 13,         // "can't decompress"
    LEGACY_E_CHECKSUM = 14,           // "checksum error"
    LEGACY_E_FILE_MODE = 15,          // "can't change permission of file"
    LEGACY_E_FILE_DATE = 16,          // "can't change date of file"
    LEGACY_E_DIR_MODE = 17,           // "can't change permission of directory"
    LEGACY_E_OPTION_TWICE = 20,       // "use option only once"
    LEGACY_E_OPTION_NO_VALUE = 21,    // "option without filename specified"
    LEGACY_E_NO_COMMAND = 23,         // "first specify the command"
    LEGACY_E_C_WITH_P = 24,           // "don't use C-option together with P-option"
    LEGACY_E_C_NOT_CREATE = 25,       // "use C-option only with create"
    LEGACY_E_T_NOT_CREATE = 26,       // "use T-option only with create"
    LEGACY_E_X_NOT_CREATE = 27,       // "use X-option only with create"
    LEGACY_E_P_NOT_OCTAL = 28,        // "p-options needs an octal value"
    LEGACY_E_OPEN_WRITE = 29,         // "can't open for writing:"
    LEGACY_E_NO_NAMES = 30,           // "no filename(s) specified"
    LEGACY_E_R_NOT_EXTRACT = 33,      // "use R-option only with extract"
    LEGACY_E_NO_SPACE = 34,           // free-space report
    LEGACY_E_S_NOT_EXTRACT_LIST = 35, // "use s-option only with extract or list content"
    LEGACY_E_TOO_LARGE = 36,          // "file is larger than 2 GB"
    LEGACY_E_CORRUPT = 37,            // "Archive seems to be corrupt (...)"
    LEGACY_E_DISK_SPACE = 38,         // the free space of a volume cannot be determined
};

// A failure of the legacy run: a code and up to three text parts.
struct LegacyError {
    int code = 0;
    std::string message;    // what went wrong
    std::string name;       // the file or option it concerns, or empty
    std::string systemText; // the system's text for the last error, or empty

    LegacyError(int code, std::string_view message, std::string_view name = {},
                std::string_view systemText = {});

    // The parts joined: a blank between message and name, a line end before the system
    // text, each separator only between parts that are present.
    std::string Text() const;
};

// Throws a LegacyError with the system's text for the current last error (errno) attached.
[[noreturn]] void ThrowLegacySystemError(int code, std::string_view message, std::string_view name);

} // namespace torvak
