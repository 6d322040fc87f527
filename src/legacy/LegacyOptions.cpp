/*
 * Turns the process's argument vector into a LegacyOptions record in two passes. Parser walks the
 * arguments once: it fills value options through member pointers, sets flags from whole words or
 * letter groups, and collects plain arguments raw. Those names are joined only after every option
 * is known, because their base depends on -C and -R wherever these appear. Check then rejects bad
 * combinations in a fixed order, and only after that is the archive name settled.
 */
#include "legacy/LegacyOptions.h"

#include "legacy/LegacyError.h"
#include "legacy/LegacyNames.h"
#include "legacy/LegacyOutput.h"

#include <algorithm>
#include <string_view>

namespace torvak {

namespace {

// The options that take the next argument as their value, with the name used in messages.
struct ValueOption {
    std::string_view word;
    // TakeValue writes through this pointer to member, so one table and one routine serve every
    // value option.
    std::optional<std::string> LegacyOptions::*slot;
    std::string_view name;
};

constexpr ValueOption kValueOptions[] = {
    {"-X", &LegacyOptions::excludeFile, "X-option"},
    {"-T", &LegacyOptions::renameFile, "T-option"},
    {"-p", &LegacyOptions::permissions, "p-option"},
    {"-f", &LegacyOptions::archiveArg, "f-option"},
    {"-C", &LegacyOptions::changeDir, "C-option"},
    {"-A", &LegacyOptions::includeFile, "A-option"},
    {"-K", &LegacyOptions::key, "K-option"},
    {"-R", &LegacyOptions::extractDir, "R-option"},
};

// An 'f' inside a letter group shares the slot of "-f", so giving both throws "use option only
// once".
constexpr ValueOption kArchiveLetter = {"f", &LegacyOptions::archiveArg, "f-option"};

void PrintNoEffect(LegacyOutput& out, std::string_view argument) {
    out.Message("TORVAK: the option " + std::string(argument) +
                " has no effect when working with old archives.");
}

class Parser {
public:
    Parser(int argc, char** argv, LegacyOutput& out) : m_argc(argc), m_argv(argv), m_out(out) {}

    void Run(LegacyOptions& options) {
        // m_index is a member so that TakeValue can step past the value it consumes; the loop's
        // increment then moves beyond it.
        for (m_index = 1; m_index < m_argc; ++m_index) {
            const char* raw = m_argv[m_index];
            if (raw == nullptr)
                throw LegacyError(LEGACY_E_NULL, "needed parameter is null");
            const std::string_view arg(raw);
            // Tested before letter groups, because its letters would otherwise act: the 't' would
            // set the list command and the 'f' would take a value.
            if (arg == "-flat") {
                PrintNoEffect(m_out, arg);
            } else if (const ValueOption* option = FindValueOption(arg)) {
                TakeValue(options, *option);
            } else if (arg == "-V") {
                options.verify = true;
            } else if (arg == "-v") {
                options.verbose = true;
            } else if (arg == "-P") {
                options.absolutePaths = true;
            } else if (!arg.empty() && arg[0] == '-') {
                Letters(options, arg);
            } else {
                m_rawNames.emplace_back(arg);
            }
        }
    }

    const std::vector<std::string>& RawNames() const { return m_rawNames; }

private:
    static const ValueOption* FindValueOption(std::string_view arg) {
        for (const ValueOption& option : kValueOptions)
            if (option.word == arg)
                return &option;
        return nullptr;
    }

    // The next argument becomes the option's value; one that starts with '-' is not a value
    // (it is read as an argument of its own) and leaves the option unset.
    void TakeValue(LegacyOptions& options, const ValueOption& option) {
        std::optional<std::string>& slot = options.*option.slot;
        // Tested before the value, so a second -f throws even when the next argument starts with
        // '-'.
        if (slot)
            throw LegacyError(LEGACY_E_OPTION_TWICE, "use option only once", option.name);
        if (m_index + 1 >= m_argc || m_argv[m_index + 1] == nullptr)
            throw LegacyError(LEGACY_E_OPTION_NO_VALUE, "option without filename specified",
                              option.name);
        std::string value = m_argv[m_index + 1];
        // The index is not advanced, so "-f -x" leaves archiveArg unset and "-x" is read as its
        // own argument.
        if (!value.empty() && value[0] == '-')
            return;
        ++m_index;
        // Commas are removed only from archive values: "a,b.mub" becomes "ab.mub".
        if (option.slot == &LegacyOptions::archiveArg)
            value.erase(std::remove(value.begin(), value.end(), ','), value.end());
        slot = NormalizeLegacyName(value);
    }

    void Letters(LegacyOptions& options, std::string_view arg) {
        // The letters act in order. In "-xvf arc", 'f' takes "arc", the next argument, and no
        // later letter can take it again.
        for (const char letter : arg.substr(1)) {
            switch (letter) {
            case 'c':
            case 'd':
            case 't':
            case 'x':
                // A later command letter replaces an earlier one: "-tx" gives 'x'.
                options.command = letter;
                break;
            case 'f':
                TakeValue(options, kArchiveLetter);
                break;
            case 'g':
                options.ignoreCase = true;
                break;
            case 's':
                options.freeSpace = true;
                break;
            case 'v':
                options.verbose = true;
                break;
            default:
                // The whole argument is printed once for each unknown letter: "-xyz" prints two
                // messages.
                PrintNoEffect(m_out, arg);
                break;
            }
        }
    }

    int m_argc;
    char** m_argv;
    LegacyOutput& m_out;
    int m_index = 0;
    std::vector<std::string> m_rawNames;
};

bool IsOctal(const std::string& text) {
    // An empty value, such as "-p" followed by "", is not octal and fails the -p check.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

void Check(const LegacyOptions& options) {
    const char command = options.command;
    if (command == 0)
        throw LegacyError(LEGACY_E_NO_COMMAND, "first specify the command");
    if (options.changeDir && options.absolutePaths)
        throw LegacyError(LEGACY_E_C_WITH_P, "don't use C-option together with P-option");
    if (options.changeDir && command != 'c')
        throw LegacyError(LEGACY_E_C_NOT_CREATE, "use C-option only with create");
    if (options.renameFile && command != 'c')
        throw LegacyError(LEGACY_E_T_NOT_CREATE, "use T-option only with create");
    if (options.excludeFile && command != 'c')
        throw LegacyError(LEGACY_E_X_NOT_CREATE, "use X-option only with create");
    if (options.extractDir && command != 'x')
        throw LegacyError(LEGACY_E_R_NOT_EXTRACT, "use R-option only with extract");
    if (options.freeSpace && command != 'x' && command != 't')
        throw LegacyError(LEGACY_E_S_NOT_EXTRACT_LIST,
                          "use s-option only with extract or list content");
    // A create command may take its names from the -A or -T file instead of the command line.
    if (command == 'c' && options.names.empty() && !options.includeFile && !options.renameFile)
        throw LegacyError(LEGACY_E_NO_NAMES, "no filename(s) specified");
    if (options.permissions && !IsOctal(*options.permissions))
        throw LegacyError(LEGACY_E_P_NOT_OCTAL, "p-options needs an octal value");
}

} // namespace

const std::string& LegacyBaseDirectory(const LegacyOptions& options) {
    return options.extractDir ? *options.extractDir : options.startDir;
}

std::string LegacyUserName(const LegacyOptions& options, const std::string& raw) {
    // -C takes precedence over -R, and -R takes precedence over the start directory.
    const std::string& base = options.changeDir ? *options.changeDir : LegacyBaseDirectory(options);
    return JoinLegacyName(base, NormalizeLegacyName(raw));
}

LegacyOptions ParseLegacyOptions(int argc, char** argv, const std::string& startDir,
                                 LegacyOutput& out) {
    if (argv == nullptr)
        throw LegacyError(LEGACY_E_NULL, "needed parameter is null");
    LegacyOptions options;
    options.startDir = startDir;
    Parser parser(argc, argv, out);
    parser.Run(options);

    // Names are joined once every option is known, to the same base as the target paths
    // they are compared with.
    for (const std::string& raw : parser.RawNames())
        options.names.push_back(LegacyUserName(options, raw));

    Check(options);
    // The command line's archive is used only when -f actually took a value.
    options.archiveName = options.archiveArg ? *options.archiveArg : kLegacyDefaultArchive;
    return options;
}

} // namespace torvak
