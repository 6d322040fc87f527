#pragma once
// The options record: every option of the command line, the command number, the -f archive
// list, the file list, the exclude list and the rename table. Filled once by Parse, then by
// the list-file readers; read-only while the command runs.
//
// Fields of type "const char*" point into the argument vector (nullptr: option not given);
// they are never copied.

#include <map>
#include <string>
#include <vector>

namespace torvak {

class CLogMan;

class COptions {
public:
    // Every option unset, no command.
    COptions() = default;

    COptions(const COptions&) = delete;
    COptions& operator=(const COptions&) = delete;

    // Fills the record from the arguments (index 1 on). Raises CExcept on bad input:
    // unknown option letter (20), option given twice (18), name option without value (19),
    // -p without an octal value (27). Notes on ignored options are printed through logMan.
    void Parse(int argc, char** argv, CLogMan& logMan);

    // Checks the option combination after the list files are read; raises CExcept on the
    // first rule that fails. For create with -T and without -A, adds the rename table's
    // old names to the file list.
    void Validate();

    // The archives named by -f ("DEFAULT.ORX" without -f); splits -f on the first call and
    // keeps the result (archiveNames), so that the list is the same for the whole run.
    const std::vector<std::string>& ArchiveNames() const;

    // Expands a pattern into the matching names of its directory and appends them to the
    // archive list, in the order of the directory search; returns how many were appended.
    // With ignoreCase, letters are compared without regard to case.
    int ExpandArchivePattern(const std::string& pattern, bool ignoreCase) const;

    // Stores the argument of a name-taking option. Raises CExcept 18 when the field is
    // already set, 19 when value is null or begins with "-".
    void SetNameOption(const char*& field, const char* value, const std::string& optionName);

    // List files (-A, -X, -T) and the file list.
    // Reads the -A file into fileList, then the -X file into excludeList (each only when
    // given), trims, normalises and sorts; removes excluded names from fileList.
    // COpenExcept / CReadExcept for an unreadable file.
    void ReadNameLists();
    // Reads the -T file into renameTable; CExcept 43 for a malformed line.
    void ReadRenameTable();
    // Appends the old names of renameTable to fileList, in the table's order.
    void AddRenamedFiles();
    // Slashes, trailing slash, sort, "." -> "*", duplicates.
    void NormalizeFileList();
    // When name is an old name of renameTable, target becomes its new name; otherwise
    // target is left unchanged.
    void LookUpRename(const std::string& name, std::string& target) const;

    bool verbose = false;
    bool freeSpaceCheck = false;
    bool absolutePaths = false;
    bool ignoreInaccessible = false;
    bool resolveLinks = true;
    mutable bool archiveListParsed = false; // ArchiveNames has split -f
    bool printStatistics = false;
    bool setDirPermissions = true;
    bool force = false;
    bool ignoreCase = false;
    bool redirectOutput = false;
    bool lowerCase = false;
    bool flat = false;
    bool sign = false;
    bool verifySignature = false;
    bool noPathValidation = false;
    const char* extractDir = nullptr;      // -R
    const char* changeDir = nullptr;       // -C
    const char* permissionsText = nullptr; // -p, unchanged
    const char* includeFile = nullptr;     // -A
    const char* excludeFile = nullptr;     // -X
    const char* renameFile = nullptr;      // -T
    char** argv = nullptr;
    int argc = 0;
    int permissions = 0;                           // -p read as an octal number
    const char* hashAlgorithm = nullptr;           // -H
    const char* keyName = nullptr;                 // -key
    const char* password = nullptr;                // -pwd
    const char* cryptoLibrary = nullptr;           // -L
    const char* signatureFormat = nullptr;         // -F
    const char* signatureHash = nullptr;           // -y
    const char* manifestFile = nullptr;            // -manifest
    const char* crlFile = nullptr;                 // -crl
    const char* tsaUrl = nullptr;                  // -tsaurl
    const char* proxy = nullptr;                   // -proxy
    const char* archiveArg = nullptr;              // -f, unchanged
    int command = 0;                               // 1..9, 0: none given
    mutable std::vector<std::string> archiveNames; // filled by ArchiveNames
    std::vector<std::string> fileList;
    std::vector<std::string> excludeList;
    std::map<std::string, std::string> renameTable; // old name -> new name

private:
    // Handles one argument that matched no option word and begins with "-".
    void ParseLetterGroup(const char* group, int& index, int argc, char** argv);
    // -p: permissionsText and permissions.
    void ParsePermissions(const char* value);
};

} // namespace torvak
