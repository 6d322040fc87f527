#pragma once
// The availability scan (-l): checks that every name of the file list exists and writes the
// missing ones to "files.log", so that an administrator can see before the real run which
// files it would not find.
//
// files.log always starts with the two lines "# TORVAK: list of missing files" and
// "# ==========================", then one line per missing name in file-list order. Names
// are taken literally: a name with '*' or '?' is not expanded and is missing unless a file of
// exactly that name exists; a directory counts as present and its contents are not looked at.
// When something is missing the console shows "TORVAK: some files are missing. See files.log".
// Missing names are findings, not errors: the scan never changes the result code.

#include "commands/CCommand.h"

namespace torvak {

class RunContext;

class CScan : public CCommand {
public:
    explicit CScan(RunContext& tool) : m_tool(tool) {}

    // Runs the scan. Raises COpenExcept "files.log" when the log file cannot be created.
    void Execute() override;

private:
    RunContext& m_tool;
};

} // namespace torvak
