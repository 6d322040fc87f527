/*
 * Builds and prints the version text from compile-time build data: release, make variant, compiler
 * and target chosen by preprocessor checks, compile time, supported environment and a fixed patch
 * table. ApplicablePatches filters that table by component and database type. VersionText takes
 * the update level and patch number from the last applicable record and, in the long form, lists
 * the records. PrintVersionInfo reads the database type from the environment and writes the whole
 * text to standard output in one write, then flushes.
 */
#include "cli/VersionInfo.h"

#include "platform/Process.h"

#include <cstdio>

namespace torvak {

namespace {

// Indexed by kCommonComponent (0) and kTorvakComponent (1), so VersionText needs a component of 0
// or 1.
constexpr const char* kComponentNames[] = {"common", "TORVAK"};

// Build data. The release is the project version of the build (major.minor), written once in
// the top-level CMakeLists.txt.
constexpr const char* kRelease = TORVAK_RELEASE;
constexpr const char* kMakeVariant = "POSIX";
constexpr const char* kDatabaseLabel = "database releases";
constexpr const char* kDatabaseReleases[] = {"none (no database needed)"};
constexpr const char* kOperatingSystems[] = {"Linux (glibc 2.31 or later), 64 bit"};

constexpr PatchRecord kPatchTable[] = {
    {1, 0, kTorvakComponent, "ALL", "first release of TORVAK for POSIX systems", 0},
};

// Upper bound on the patch records listed in the long form.
constexpr int kMaxPatchLines = 4999;

#if defined(__x86_64__)
#define TORVAK_TARGET "linuxx86_64"
#elif defined(__aarch64__)
#define TORVAK_TARGET "linuxaarch64"
#else
#define TORVAK_TARGET "linux"
#endif

#if defined(__clang__)
#define TORVAK_COMPILER                                                                            \
    ("clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__))
#elif defined(__GNUC__)
#define TORVAK_COMPILER ("GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__))
#else
#define TORVAK_COMPILER std::string("unknown compiler")
#endif

// The 64-byte buffer cuts longer results, and snprintf still terminates them; "%d.%03d" with 1 and
// 0 gives "1.000".
std::string Format(const char* format, int a, int b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// Labels of width characters or more come back unchanged, not cut.
std::string Padded(const std::string& label, size_t width = 30) {
    std::string text = label;
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal prepended to a temporary.
std::string Labelled(const std::string& label, const std::string& value) {
    // Each line starts and ends with a newline, so consecutive labelled lines are separated by an
    // empty line; Labelled("update level", "1") gives a newline, the 12-character label, 18
    // spaces, "1" and a newline.
    std::string text(1, '\n');
    text += Padded(label);
    text += value;
    text += '\n';
    return text;
}

} // namespace

std::vector<PatchRecord> ApplicablePatches(std::span<const PatchRecord> table, int component,
                                           const std::string& dbmsType) {
    // "DB4" is widened first, so a record filtered "DB400" matches a dbms type of "DB4".
    const std::string type = dbmsType == "DB4" ? std::string("DB400") : dbmsType;
    std::vector<PatchRecord> result;
    for (const PatchRecord& record : table) {
        // Records of component 0 pass for any component.
        if (record.component != component && record.component != kCommonComponent)
            continue;
        const std::string filter = record.dbFilter;
        // An empty type keeps every record; otherwise the filter must be "ALL" or a prefix of the
        // type, for example filter "DB4" against type "DB400".
        if (!type.empty() && filter != "ALL" && !type.starts_with(filter))
            continue;
        result.push_back(record);
    }
    return result;
}

std::string VersionText(int component, bool longForm, const std::string& dbmsType,
                        std::span<const PatchRecord> table) {
    const std::string name = kComponentNames[component];
    const std::vector<PatchRecord> patches = ApplicablePatches(table, component, dbmsType);
    // Taken from the last applicable record in table order, not the highest; with none both are 0.
    // For component 1 and the table above this gives level 1, number 0, source id "1.000".
    const int level = patches.empty() ? 0 : patches.back().level;
    const int number = patches.empty() ? 0 : patches.back().number;

    std::string text =
        "\n--------------------\n" + name + " information\n" + "--------------------\n";
    text += Labelled("kernel release", kRelease);
    text += Labelled("kernel make variant", kMakeVariant);
    text += Labelled("DBMS client library", "");
    text += Labelled("compiled on",
                     "Linux 64-bit GNU glibc " + (TORVAK_COMPILER) + " for " TORVAK_TARGET);
    text += Labelled("compiled for", "64 BIT");
    text += Labelled("compilation mode", "Non-Unicode");
    text += Labelled("compile time", __DATE__ " " __TIME__);
    text += Labelled("update level", std::to_string(level));
    text += Labelled("patch number", std::to_string(number));
    text += Labelled("source id", Format("%d.%03d", level, number));

    text += "\n\n---------------------\n";
    text += "supported environment\n";
    text += "---------------------\n";
    text += '\n';
    text += Padded(kDatabaseLabel);
    // After each release come a newline and 30 spaces, which align the next release under the
    // first and remain before "operating system".
    for (const char* release : kDatabaseReleases)
        text += std::string(release) + "\n" + std::string(30, ' ');
    text += "\noperating system\n";
    for (const char* system : kOperatingSystems)
        text += std::string("   ") + system + "\n";

    if (longForm) {
        text += "\n";
        if (!patches.empty()) {
            text += "\n---------------------------\n";
            text += name + " patch information\n";
            text += "---------------------------\n";
            int lines = 0;
            for (const PatchRecord& record : patches) {
                // The check runs before the increment takes effect, so at most kMaxPatchLines
                // (4999) records are printed.
                if (lines++ == kMaxPatchLines)
                    break;
                char buffer[160];
                // The description is cut at 70 characters and the level padded to two places;
                // level 1, number 0 prints as "( 1.000) ..." followed by "(note 0)". The 160-byte
                // buffer bounds each line.
                std::snprintf(buffer, sizeof buffer, "(%2d.%03d) %-.*s (note %d)\n", record.level,
                              record.number, 70, record.description, record.note);
                text += buffer;
            }
        }
    }
    return text;
}

void PrintVersionInfo(int component, bool longForm) {
    std::string dbmsType;
    // An empty type makes ApplicablePatches ignore the database filters.
    platform::GetEnvironment("dbms_type", dbmsType);
    const std::string text = VersionText(component, longForm, dbmsType, kPatchTable);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace torvak
