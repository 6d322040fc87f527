#pragma once
// The process-wide application object: owns the log manager, the options record and the
// statistics for the whole run, runs the start-up steps and the one command of the run, and
// holds the process exit code that every error object writes when it is constructed.

#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

class CCommand;
class CLogMan;
class COptions;
class CStatistics;

class ArchiveTool {
public:
    // The singleton, created on the first call. Creation takes the COptions singleton and
    // creates a statistics object with both values 0; the log manager is installed by the
    // entry point (SetLogMan) before anything else runs.
    static ArchiveTool& Instance();

    // Destroys the singleton (after Shutdown); the next Instance creates a fresh one.
    static void Release();

    ArchiveTool(const ArchiveTool&) = delete;
    ArchiveTool& operator=(const ArchiveTool&) = delete;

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

    // Records a file that could not be read while archiving: sets the inaccessible flag;
    // with -e writes the name to torvak.log (created with its two header lines on the first
    // report; COpenExcept "torvak.log" when it cannot be created), otherwise prints
    // "TORVAK: file '<name>' is inaccessible[ (<reason>)]"; without -i enters the
    // no-write state for good.
    void ReportInaccessible(const std::string& name, const std::string& reason = std::string());

    // True when name equals an entry of the options record's exclude list.
    bool IsExcluded(const std::string& name) const;

    // The output channel. Valid once the entry point (or a test) has installed one.
    CLogMan& LogMan() { return *m_logMan; }
    bool HasLogMan() const { return m_logMan != nullptr; }
    void SetLogMan(std::unique_ptr<CLogMan> logMan);

    COptions& Options() { return *m_options; }
    CStatistics& Statistics() { return *m_statistics; }

    // Command number of this run (1..9), copied from the options record by Run.
    int Command() const { return m_command; }
    void SetCommand(int command) { m_command = command; }

    // The archive that create, append and sign work on (at most 260 characters of -f, or
    // "DEFAULT.ORX"); empty until Run has filled it.
    const std::string& ArchiveName() const { return m_archiveName; }
    // Sets the archive-name field as Run does: at most 260 characters of the -f value, or
    // "DEFAULT.ORX" when archiveArg is null.
    void SetArchiveName(const char* archiveArg);

    bool Inaccessible() const { return m_inaccessible; }
    int LogFileIndex() const { return m_logFileIndex; }

    int ExitCode() const { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }

    // Set by the archive reader when the archive is of the backup variant.
    bool BackupArchive() const { return m_backupArchive; }
    void SetBackupArchive(bool backup) { m_backupArchive = backup; }

    // The no-write state: entered by the first inaccessible file reported without -i and
    // never left; create and append stop writing entries once it holds.
    bool NoWriteState() const { return m_noWrite; }

    // The function that builds the command object for a command number; CreateCommand
    // unless replaced (tests run Run's create/append handling with commands of their own).
    using CommandFactoryFunction = std::unique_ptr<CCommand> (*)(int command, ArchiveTool& tool);
    void SetCommandFactory(CommandFactoryFunction factory) { m_commandFactory = factory; }

    // Called by the manifest library binding once it has been initialised, so that
    // Shutdown shuts it down. The function is called at most once.
    void SetManifestShutdown(void (*shutdown)()) { m_manifestShutdown = shutdown; }

private:
    ArchiveTool();
    ~ArchiveTool();

    // Runs the command object for the command number; for create and append removes the
    // partly written archive on failure or inaccessible files.
    void ExecuteCommand(const std::string& startDir);

    std::unique_ptr<CLogMan> m_logMan;
    std::unique_ptr<COptions> m_options;
    int m_command = 0;
    std::string m_archiveName;
    std::unique_ptr<CStatistics> m_statistics;
    bool m_inaccessible = false;
    int m_logFileIndex = 0;
    int m_exitCode = 0;
    bool m_backupArchive = false;

    bool m_firstReport = true;
    bool m_noWrite = false;
    void (*m_manifestShutdown)() = nullptr;
    CommandFactoryFunction m_commandFactory;

    static ArchiveTool* s_instance;
};

} // namespace torvak
