#pragma once
// Every error number of the program, which is also its process exit code. The error objects
// (CExcept.h) carry one; the entry point, the driver and a few commands set one directly.
// A number is written here once and used by name everywhere else.

namespace torvak {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitUnsupportedArchive = 1,   // CUnsupportedArchiveException
    kExitNoMemory = 2,             // memory exhaustion, at the entry point
    kExitCreateDirectory = 3,      // CCreateDirExcept
    kExitWrite = 4,                // CWriteExcept; output not removable after a write error
    kExitRead = 5,                 // CReadExcept
    kExitOpen = 6,                 // COpenExcept
    kExitDecompress = 11,          // CDecompExcept; output not removable after it
    kExitChecksum = 12,            // CChecksumExcept; output not removable after it
    kExitChangeMode = 13,          // CChgModExcept
    kExitChangeDate = 14,          // CChgDateExcept
    kExitGetWorkingDirectory = 17, // CGetCwdExcept
    kExitOptionTwice = 18,         // an option given twice
    kExitOptionWithoutValue = 19,  // a name option without its value
    kExitBadOption = 20,           // unknown option letter; option not allowed with the command
    kExitNoCommand = 21,           // no command given
    kExitPWithC = 22,              // -P together with -C
    kExitCNotCreate = 23,          // -C without create
    kExitTNotCreate = 24,          // -T without create or append
    kExitXNotCreate = 25,          // -X without create, append or scan
    kExitRNotExtract = 26,         // -R without extract or list
    kExitPermissionNotOctal = 27,  // -p without an octal value
    kExitFileExtraction = 28,      // a file could not be put in place by the extraction
    kExitNothingGiven = 29,        // no files or archives to work on
    kExitDiskSpace = 30,           // CDiskSpaceExcept; free space missing (free-space check)
    kExitSNotList = 31,            // -s without list
    kExitUnexpected = 32,          // unexpected exception; what this build does not contain
    kExitStringOutOfRange = 33,    // string out-of-range exception, at the entry point
    kExitStringLength = 34,        // string length exception, at the entry point
    kExitDiskSpaceQuery = 38,      // the free space of a volume could not be read
    kExitNotAllSelected = 40,      // fewer entries selected than names given
    kExitRenameFileFormat = 43,    // a malformed line in the -T file; an overlong list-file line
    kExitInaccessibleFiles = 44,   // files could not be read while archiving
    kExitBrokenLink = 45,          // a broken link met while archiving
    kExitLowerNotExtract = 46,     // -lower without extract
    kExitConversion = 47,          // CConversionExcept; a name that cannot be stored
    kExitSetFileAttributes = 48,   // CSetFileAttrExcept
    kExitAddPrivilege = 49,        // CAddPrivilegeExcept
    kExitInvalidHandle = 50,       // CInvalidHandle
    kExitGetFilePosition = 51,     // CGetFilePosExcept
    kExitSetFilePosition = 52,     // CSetFilePointerExcept
    kExitSignedArchive = 53,       // signatures and merging do not go together
    kExitManifest = 54,            // CInvalManifestExcept: processing the manifest failed
    kExitManifestDiffers = 55,     // CInvalManifestExcept: external and internal differ
    kExitCryptoLibrary = 56,       // CInvalManifestExcept: the library could not be loaded
    kExitDigest = 57,              // CInvalManifestExcept: a digest does not match
    kExitFileNotSigned = 58,       // CInvalManifestExcept: a file was not signed
    kExitNotSigned = 59,           // the archive is not digitally signed
    kExitSignature = 60,           // CInvalSignatureExcept; signature warnings of the manifest
    kExitRevocation = 61,          // CInvalManifestExcept: the revocation check failed
    kExitInternal = 100,           // CExcept with only a text: internal errors
    kExitRuntimeErrorBase = 100,   // + errno: CChgDirExcept, CStatExcept, CAccessExcept
};

} // namespace torvak
