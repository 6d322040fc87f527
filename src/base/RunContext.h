#pragma once
// What one run of the program holds: the log manager, the options record, the statistics,
// the command number, the archive-name field, the inaccessible-files flag and its log file,
// the exit code and the backup-archive flag. The driver (ArchiveTool) is one; tests build
// their own. Commands receive it; the layers below get only the parts they need.

#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

class CLogMan;
class COptions;
class CStatistics;

class RunContext {
public:
    // A fresh options record and a statistics object with both values 0; no log manager
    // until SetLogMan installs one.
    RunContext();
    virtual ~RunContext();

    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // Records a file that could not be read while archiving: sets the inaccessible flag;
    // with -e writes the name to torvak.log (created with its two header lines on the first
    // report; COpenExcept "torvak.log" when it cannot be created), otherwise prints
    // "TORVAK: file '<name>' is inaccessible[ (<reason>)]"; without -i enters the
    // no-write state for good.
    void ReportInaccessible(const std::string& name, const std::string& reason = std::string());

    // True when name equals an entry of the options record's exclude list.
    bool IsExcluded(const std::string& name) const;

    // The output channel. Valid once the entry point (or a test) has installed one.
    CLogMan& LogMan() { return m_diverted != nullptr ? *m_diverted : *m_logMan; }
    void SetLogMan(std::unique_ptr<CLogMan> logMan);
    // While through is set (not owned), LogMan() is through instead of the installed one: a
    // run whose work is spread over threads passes its output through a channel that keeps
    // it in order. Null ends the diversion.
    void DivertOutput(CLogMan* through) { m_diverted = through; }

    // The options record: read-only for everything the run does; filled by the driver (parse,
    // list files, validation) through EditOptions before the command runs.
    const COptions& Options() const { return *m_options; }
    COptions& EditOptions() { return *m_options; }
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

    // Threads the run may use for its compression work (at least 1; 1 does everything on the
    // calling thread). The driver sets it from platform::DefaultThreadCount; 1 until then.
    unsigned ThreadCount() const { return m_threadCount; }
    void SetThreadCount(unsigned count) { m_threadCount = count < 1 ? 1 : count; }

    // Called by the manifest library binding once it has been initialised, so that the
    // driver's shutdown shuts it down. The function is called at most once.
    void SetManifestShutdown(void (*shutdown)()) { m_manifestShutdown = shutdown; }

protected:
    std::unique_ptr<CLogMan> m_logMan;
    CLogMan* m_diverted = nullptr;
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
    unsigned m_threadCount = 1;
    void (*m_manifestShutdown)() = nullptr;
};

} // namespace torvak
