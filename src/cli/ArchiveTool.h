#pragma once
// The process-wide application object: the run context of the program's one run, plus the
// start-up steps, the dispatch of the one command of the run, and the release of everything
// at shutdown.

#include "base/RunContext.h"

#include <memory>
#include <string>

namespace torvak {

class CCommand;

class ArchiveTool : public RunContext {
public:
    // The singleton, created on the first call with a fresh options record and a statistics
    // object with both values 0; the log manager is installed by the
    // entry point (SetLogMan) before anything else runs.
    static ArchiveTool& Instance();

    // Destroys the singleton (after Shutdown); the next Instance creates a fresh one.
    static void Release();

    // Start-up steps and dispatch of the one command of this run: -e redirection, list
    // files, validation, archive name, file-list normalisation, start directory, command
    // construction and execution, statistics with -n. Raises CExcept-family objects.
    void Run();

    // Removes the archive named in the archive-name field; when that fails and startDir is
    // not empty, retries with startDir + "/" + name (backslashes made slashes). Reports
    // nothing either way.
    void DeleteArchive(const std::string& startDir);

    // Releases everything the object owns, in this order: the manifest library (when it
    // was initialised), the statistics, the archive name, the log manager (closing its log
    // files), the options record.
    void Shutdown();

    // The function that builds the command object for a command number; CreateCommand
    // unless replaced (tests run Run's create/append handling with commands of their own).
    using CommandFactoryFunction = std::unique_ptr<CCommand> (*)(int command, RunContext& context);
    void SetCommandFactory(CommandFactoryFunction factory) { m_commandFactory = factory; }

private:
    ArchiveTool();
    ~ArchiveTool() override;

    // Runs the command object for the command number; for create and append removes the
    // partly written archive on failure or inaccessible files.
    void ExecuteCommand(const std::string& startDir);

    CommandFactoryFunction m_commandFactory;

    static ArchiveTool* s_instance;
};

} // namespace torvak
