#pragma once
// The version information: build data of this program (release, compiler, supported
// environment) and its patch table, printed straight to standard output.

#include <span>
#include <string>
#include <vector>

namespace torvak {

// Row numbers of the build's component table.
constexpr int kCommonComponent = 0; // records that apply to every component
constexpr int kTorvakComponent = 1; // this program ("TORVAK")

// One record of the patch table.
struct PatchRecord {
    int level;               // release level
    int number;              // patch number
    int component;           // row of the component table
    const char* dbFilter;    // "ALL" or a database type prefix
    const char* description; // printed cut at 70 characters
    int note;                // note number
};

// The records of the patch table that apply to a component: those of the component and the
// common ones; when dbmsType is not empty ("DB4" counts as "DB400") only records whose
// filter is "ALL" or a prefix of that type.
std::vector<PatchRecord> ApplicablePatches(std::span<const PatchRecord> table, int component,
                                           const std::string& dbmsType);

// The whole version text for a component, with the patch information in the long form.
std::string VersionText(int component, bool longForm, const std::string& dbmsType,
                        std::span<const PatchRecord> table);

// Prints the version text of the component from this build's data to standard output
// (dbms type from the environment variable "dbms_type").
void PrintVersionInfo(int component, bool longForm);

} // namespace torvak
