/*
 * Turns the command line into the fields of COptions and checks them. Parse walks the arguments
 * once. Whole-word options are looked up in a table, and each either sets flags or takes the next
 * argument as a name. Other arguments starting with '-' are read as groups of letters, and
 * anything else becomes a file name. Validate runs after Parse and checks each command's required
 * inputs and which options fit which command. ArchiveNames splits the -f value into names,
 * expanding patterns against directory listings; it builds the list once and caches it.
 */
#include "base/COptions.h"

#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"
#include "platform/DirectoryNames.h"

#include <climits>
#include <cstring>

namespace torvak {

namespace {

// An option word: a whole argument compared byte for byte. Either it sets flags, or it
// takes the next argument into a text field (nameField), or it is one of the special
// words handled in Parse (-backup, -p).
struct OptionWord {
    // Compared with strcmp, so case matters: "-v" and "-V" are different words.
    const char* word;
    void (*setFlags)(COptions&);
    // Pointer to the COptions member that receives the next argument. It is null for flag words
    // and for -backup and -p.
    const char* COptions::*nameField;
    // Name used in SetNameOption's messages, e.g. "X-option specified without filename".
    const char* optionName;
};

// An argument that equals none of these words but starts with '-' is read as a letter group. So
// "-x" and "-xv" never match here, while "-v" does.
constexpr OptionWord kOptionWords[] = {
    {"-X", nullptr, &COptions::excludeFile, "X"},
    {"-backup", nullptr, nullptr, nullptr},
    {"-lower", [](COptions& o) { o.lowerCase = true; }, nullptr, nullptr},
    {"-flat", [](COptions& o) { o.flat = true; }, nullptr, nullptr},
    {"-xnopvalid", [](COptions& o) { o.noPathValidation = true; }, nullptr, nullptr},
    {"-V", [](COptions& o) { o.verifySignature = true; }, nullptr, nullptr},
    {"-v", [](COptions& o) { o.verbose = true; }, nullptr, nullptr},
    {"-e", [](COptions& o) { o.redirectOutput = true; }, nullptr, nullptr},
    {"-g", [](COptions& o) { o.ignoreCase = true; }, nullptr, nullptr},
    {"-h", [](COptions& o) { o.setDirPermissions = false; }, nullptr, nullptr},
    {"-j",
     [](COptions& o) {
         // -j implies -h: forcing also stops directory permissions from being set.
         o.force = true;
         o.setDirPermissions = false;
     },
     nullptr, nullptr},
    {"-n", [](COptions& o) { o.printStatistics = true; }, nullptr, nullptr},
    {"-T", nullptr, &COptions::renameFile, "T"},
    {"-P", [](COptions& o) { o.absolutePaths = true; }, nullptr, nullptr},
    {"-p", nullptr, nullptr, nullptr},
    {"-C", nullptr, &COptions::changeDir, "C"},
    {"-f", nullptr, &COptions::archiveArg, "f"},
    {"-A", nullptr, &COptions::includeFile, "A"},
    {"-R", nullptr, &COptions::extractDir, "R"},
    {"-H", nullptr, &COptions::hashAlgorithm, "H"},
    {"-key", nullptr, &COptions::keyName, "key"},
    {"-L", nullptr, &COptions::cryptoLibrary, "L"},
    {"-pwd", nullptr, &COptions::password, "pwd"},
    {"-y", nullptr, &COptions::signatureHash, "y"},
    {"-manifest", nullptr, &COptions::manifestFile, "manifest"},
    {"-crl", nullptr, &COptions::crlFile, "crl"},
    {"-F", nullptr, &COptions::signatureFormat, "F"},
    {"-tsaurl", nullptr, &COptions::tsaUrl, "tsaurl"},
    {"-proxy", nullptr, &COptions::proxy, "proxy"},
};

// Linear search. The first entry whose word equals the whole argument is returned; null when none
// does.
const OptionWord* FindWord(const char* argument) {
    for (const OptionWord& word : kOptionWords)
        if (std::strcmp(argument, word.word) == 0)
            return &word;
    return nullptr;
}

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// White space as in the C locale: the blank, and the control characters from tab through carriage
// return (9 to 13).
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads an octal number the way the C library's strtol(text, &end, 8) does: leading white
// space, an optional sign, then octal digits up to the first other character. The value
// saturates at the limits of a 32-bit signed number. False when no digit was read.
bool ReadOctal(const char* text, int& value) {
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // White space or a sign with no digit after it reads as no number, as strtol would report it.
    if (!IsOctalDigit(*p))
        return false;
    long long magnitude = 0;
    for (; IsOctalDigit(*p); ++p) {
        magnitude = magnitude * 8 + (*p - '0');
        // Clamping at INT_MAX + 1 keeps long input from overflowing and leaves room for INT_MIN:
        // "-20000000000" gives INT_MIN, "20000000000" gives INT_MAX.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = static_cast<int>(-magnitude);
    else
        value = static_cast<int>(magnitude > INT_MAX ? INT_MAX : magnitude);
    return true;
}

// Joins a directory part and an entry name, inserting "/" only when neither side has one.
std::string JoinName(const std::string& directory, const std::string& name) {
    // Examples: ("", "a") gives "a"; ("d/", "a") and ("d", "a") both give "d/a".
    if (directory.empty() || directory.ends_with('/') || name.starts_with('/'))
        return directory + name;
    return directory + "/" + name;
}

bool IsAsciiWhiteSpace(char c) {
    return IsSpace(c);
}

} // namespace

void COptions::Parse(int count, char** vector, CLogMan& logMan) {
    // Stored as given. The loop below starts at 1 to skip the program name.
    argc = count;
    argv = vector;
    for (int i = 1; i < count; ++i) {
        const char* argument = vector[i];
        // Whole words are tried first, so "-v" is a word but "-vx" is a letter group.
        if (const OptionWord* word = FindWord(argument)) {
            if (word->setFlags != nullptr) {
                word->setFlags(*this);
            } else if (word->nameField != nullptr) {
                // The next argument is consumed even when it turns out unfit. At the end of the
                // vector, value is null and SetNameOption throws.
                const char* value = i + 1 < count ? vector[++i] : nullptr;
                SetNameOption(this->*(word->nameField), value, word->optionName);
            } else if (std::strcmp(argument, "-backup") == 0) {
                logMan.Print(
                    "TORVAK: option -backup only supported by UNICODE TORVAK (option ignored)");
            } else { // -p
                // permissionsText is set only by ParsePermissions. A second -p is therefore
                // refused only when the first one had a value; -p as the last argument sets
                // nothing.
                if (permissionsText != nullptr)
                    throw CExcept("TORVAK: use p-option only once", kExitOptionTwice, true);
                if (i + 1 < count)
                    ParsePermissions(vector[++i]);
            }
        } else if (argument[0] == '-') {
            // A lone "-" has no letters and sets nothing.
            ParseLetterGroup(argument, i, count, vector);
        } else {
            // Arguments that are not options are kept in order as the files to work on.
            fileList.emplace_back(argument);
        }
    }
}

void COptions::ParsePermissions(const char* value) {
    // Stored before the checks, so even a refused value counts as the run's one -p.
    permissionsText = value;
    if (!ReadOctal(value, permissions))
        throw CExcept("TORVAK: no octal value specified for p-option", kExitPermissionNotOctal,
                      true);
    // Only permission bits: a sign, trailing characters or a value above 07777 would put
    // something else (file-type bits, attributes) into every entry's mode.
    std::string_view text(value);
    // Mirrors ReadOctal's skipping of white space and '+'. A '-' stays and fails the digit test,
    // so negative values are refused whatever ReadOctal made of them.
    while (!text.empty() && (IsSpace(text.front()) || text.front() == '+'))
        text.remove_prefix(1);
    // At most five characters, all octal digits: "0755" and "07777" pass. "000644" (six
    // characters) and "644x" fail, though ReadOctal read 0644 from both.
    const bool digitsOnly = !text.empty() && text.size() <= 5 &&
                            text.find_first_not_of("01234567") == std::string_view::npos;
    // Five digits allow values up to 077777, so the range check is what limits the value: "10000"
    // passes the text test and fails here.
    if (!digitsOnly || permissions < 0 || permissions > 07777)
        throw CExcept(std::string("TORVAK: p-option value must be an octal number from 0 to "
                                  "7777: ") +
                          value,
                      kExitPermissionNotOctal, false);
}

void COptions::ParseLetterGroup(const char* group, int& index, int count, char** vector) {
    // Letters apply at once, from left to right, so a later command letter replaces an earlier
    // one: "-xt" lists.
    for (const char* p = group + 1; *p != '\0'; ++p) {
        switch (*p) {
        case 'a':
            command = kCommandAppend;
            break;
        case 'c':
            command = kCommandCreate;
            break;
        case 'd':
            command = kCommandVerify;
            break;
        case 'x':
            command = kCommandExtract;
            break;
        case 't':
            command = kCommandList;
            break;
        case 'm':
            command = kCommandMerge;
            break;
        case 'l':
            command = kCommandScan;
            break;
        // Example: in "-xfv name" the v is never read, and "name" becomes the archive argument.
        case 'f': {
            // f takes the next argument; the rest of this group is ignored.
            const char* value = index + 1 < count ? vector[++index] : nullptr;
            SetNameOption(archiveArg, value, "f");
            return;
        }
        case 'g':
            ignoreCase = true;
            break;
        case 'h':
            setDirPermissions = false;
            break;
        case 'i':
            ignoreInaccessible = true;
            break;
        case 'j':
            force = true;
            setDirPermissions = false;
            break;
        case 'n':
            printStatistics = true;
            break;
        case 'r':
            resolveLinks = false;
            break;
        case 's':
            freeSpaceCheck = true;
            break;
        case 'v':
            verbose = true;
            break;
        case 'V':
            verifySignature = true;
            break;
        // M chooses manifest verification only when no command letter came before it. "-M"
        // verifies a manifest, while "-xM" extracts with signature checks; a command letter after
        // it still replaces it.
        case 'M':
            verifySignature = true;
            if (command == kCommandNone)
                command = kCommandVerifyManifest;
            break;
        // The outcome depends on order. "-S" alone signs with verification off, and "-cS" creates,
        // signs and verifies. "-Sc" ends as create with sign set but verification left off, as S
        // cleared it.
        case 'S':
            sign = true;
            if (command == kCommandNone) {
                command = kCommandSign;
                verifySignature = false;
            } else if (command == kCommandCreate || command == kCommandExtract ||
                       command == kCommandAppend) {
                verifySignature = true;
            }
            break;
        default:
            // p points at the unknown letter, so the message shows it and the rest of the group:
            // "-xq1" reports "q1".
            throw CExcept(std::string("TORVAK: unknown command option ") + p, kExitBadOption, true);
        }
    }
}

void COptions::SetNameOption(const char*& field, const char* value, const std::string& optionName) {
    // Each name option may appear once, whether given as a word or, for f, inside a letter group.
    if (field != nullptr)
        throw CExcept("TORVAK: " + optionName + ": use option only once", kExitOptionTwice, true);
    // A value starting with '-' is taken as a missing value, so names beginning with '-' cannot be
    // given this way.
    if (value == nullptr || value[0] == '-')
        throw CExcept("TORVAK: " + optionName + "-option specified without filename",
                      kExitOptionWithoutValue, true);
    // The field points into the argument vector; the text is not copied.
    field = value;
}

void COptions::Validate() {
    // The command's own requirements are checked first. The checks of which options fit which
    // command follow only when these pass.
    switch (command) {
    case kCommandCreate:
        // -A or -T alone can supply the names to archive.
        if (fileList.empty() && includeFile == nullptr && renameFile == nullptr)
            throw CExcept("TORVAK: no files given for archiving", kExitNothingGiven, true);
        // With -T but no -A, AddRenamedFiles is called here, so Validate does more than check.
        if (renameFile != nullptr && includeFile == nullptr)
            AddRenamedFiles();
        break;
    case kCommandVerify:
    case kCommandExtract:
    case kCommandList:
    case kCommandSign:
        // A list or verification whose archive pattern matches nothing must not pass as a
        // run that checked something: it ends as extraction does.
        if (ArchiveNames().empty())
            throw CExcept("TORVAK: no archives specified for extracting", kExitNothingGiven, true);
        // Signing works on the given archives only; extra file names or -A are refused.
        if (command == kCommandSign && (!fileList.empty() || includeFile != nullptr))
            throw CExcept("TORVAK: additionally files are not allowed for signing an archive",
                          kExitBadOption, false);
        break;
    case kCommandAppend:
        if (fileList.empty() && includeFile == nullptr)
            throw CExcept("TORVAK: no files specified for appending", kExitNothingGiven, true);
        break;
    case kCommandScan:
        if (fileList.empty() && includeFile == nullptr)
            throw CExcept("TORVAK: no files specified for scanning", kExitNothingGiven, true);
        break;
    case kCommandVerifyManifest:
        // ArchiveNames falls back to the default name without -f, so the manifest check matters
        // only when -f matched nothing.
        if (ArchiveNames().empty() && manifestFile == nullptr)
            throw CExcept("TORVAK: no manifest specified", kExitBadOption, false);
        break;
    case kCommandMerge:
        // Either S or V (or M, which sets V) refuses a merge.
        if (verifySignature || sign)
            throw CExcept("TORVAK: no signatures supported for merging", kExitSignedArchive, false);
        break;
    case kCommandNone:
        // Reached when no command letter appeared at all.
        throw CExcept(
            "TORVAK: please specify a command (one of -c, -x, -t, -d, -a, -m, -l, -S, -M)",
            kExitNoCommand, true);
    default:
        break;
    }
    // These checks apply to every command; the first one that fails throws.
    if (changeDir != nullptr && absolutePaths)
        throw CExcept("TORVAK: don't use both P-option and C-option", kExitPWithC, true);
    if (changeDir != nullptr && command != kCommandCreate)
        throw CExcept("TORVAK: use C-option only with create (-c)", kExitCNotCreate, true);
    if (renameFile != nullptr && command != kCommandCreate && command != kCommandAppend)
        throw CExcept("TORVAK: use T-option only with create (-c) or append (-a)", kExitTNotCreate,
                      true);
    if (excludeFile != nullptr && command != kCommandCreate && command != kCommandAppend &&
        command != kCommandScan)
        throw CExcept("TORVAK: use X-option only with create (-c), append (-a) or scan (-l)",
                      kExitXNotCreate, true);
    if (extractDir != nullptr && command != kCommandExtract && command != kCommandList)
        throw CExcept("TORVAK: use R-option only with extract (-x) or list content (-t)",
                      kExitRNotExtract, true);
    if (freeSpaceCheck && command != kCommandList)
        throw CExcept("TORVAK: use s-option only with list content (-t)", kExitSNotList, true);
    if (lowerCase && command != kCommandExtract)
        throw CExcept("TORVAK: use -lower only with extract (-x)", kExitLowerNotExtract, true);
}

// Built on the first call and cached. Changes to archiveArg or ignoreCase after that do not
// rebuild the list.
const std::vector<std::string>& COptions::ArchiveNames() const {
    if (archiveListParsed)
        return archiveNames;
    archiveListParsed = true;
    // Without -f the only archive is DEFAULT.ORX, and it is never expanded.
    if (archiveArg == nullptr) {
        archiveNames.emplace_back("DEFAULT.ORX");
        return archiveNames;
    }
    const std::string argument(archiveArg);
    // Any comma makes commas the only separators for the whole argument; otherwise white space
    // separates. "a.orx b.orx" and "a.orx, b.orx" both give two names.
    const bool commaMode = argument.find(',') != std::string::npos;
    auto isSeparator = [commaMode](char c) { return commaMode ? c == ',' : IsAsciiWhiteSpace(c); };

    size_t pos = 0;
    for (;;) {
        size_t end = pos;
        while (end < argument.size() && !isSeparator(argument[end]))
            ++end;
        const std::string token = argument.substr(pos, end - pos);
        // With -g every token is expanded, even without wildcards, so a caseless name is kept only
        // if the directory listing has it. Without -g a plain name is kept as written, whether or
        // not it exists.
        if (HasWildcard(token) || ignoreCase)
            ExpandArchivePattern(token, ignoreCase);
        else
            archiveNames.push_back(token);
        if (end == argument.size())
            break;
        pos = end;
        // In comma mode a run of commas counts as one, and a trailing comma ends the list. White
        // space after commas is skipped, but white space before a comma stays in the name: "a ,b"
        // gives "a " and "b".
        if (commaMode) {
            while (pos < argument.size() && argument[pos] == ',')
                ++pos;
            if (pos == argument.size())
                break;
        }
        // In white-space mode this skips the rest of the separating run: "a   b" gives "a" and
        // "b".
        while (pos < argument.size() && IsAsciiWhiteSpace(argument[pos]))
            ++pos;
    }
    return archiveNames;
}

// Appends the matching names in listing order and returns how many it appended; ArchiveNames does
// not use the count.
int COptions::ExpandArchivePattern(const std::string& rawPattern, bool caseless) const {
    std::string pattern = rawPattern;
    NormalizeSlashes(pattern);
    const size_t slash = pattern.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string lastComponent =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    std::vector<std::string> names;
    // A directory that cannot be listed adds nothing and reports nothing. If that leaves the list
    // empty, Validate refuses the run.
    if (!platform::ListDirectoryNames(directory, names))
        return 0;

    int appended = 0;
    const std::string upperDirectory = ToUpperAscii(directory);
    const std::string upperPattern = ToUpperAscii(pattern);
    for (const std::string& name : names) {
        // Caseless matching compares the whole upper-cased path, directory included, with the
        // whole upper-cased pattern. Exact matching compares only the entry name with the last
        // component.
        const bool match =
            caseless ? MatchWildcard(JoinName(upperDirectory, ToUpperAscii(name)), upperPattern)
                     : MatchWildcard(name, lastComponent);
        if (match) {
            // The stored name keeps the directory as written and the entry's own case.
            archiveNames.push_back(JoinName(directory, name));
            ++appended;
        }
    }
    return appended;
}

} // namespace torvak
