/*
 * Runs the archive tool through a process-wide instance. Run redirects output if asked, loads and
 * validates the options, sets the archive name, then ExecuteCommand builds the command through
 * m_commandFactory and executes it. For commands 1 and 5 it catches write, read, manifest and
 * signature exceptions and checks for inaccessible files, deleting an archive made by command 1
 * before rethrowing or setting exit code 44. ReportInaccessible records those files during the
 * command; Shutdown resets the members afterwards.
 */
#include "driver/ArchiveTool.h"

#include "driver/CCommand.h"
#include "driver/CExcept.h"
#include "driver/CLogMan.h"
#include "driver/COptions.h"
#include "driver/CStatistics.h"
#include "driver/CommandFactory.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <algorithm>

namespace torvak {

// Created on first use by Instance and destroyed by Release.
ArchiveTool* ArchiveTool::s_instance = nullptr;

namespace {

constexpr size_t kArchiveNameMax = 260;

bool IsCreateOrAppend(int command) {
    return command == 1 || command == 5;
}

} // namespace

ArchiveTool::ArchiveTool()
    : m_statistics(std::make_unique<CStatistics>()), m_commandFactory(&CreateCommand) {}

ArchiveTool::~ArchiveTool() = default;

ArchiveTool& ArchiveTool::Instance() {
    if (s_instance == nullptr) {
        s_instance = new ArchiveTool();
        // From here m_options holds the options object, and Shutdown resets it.
        s_instance->m_options.reset(&COptions::Instance());
    }
    return *s_instance;
}

void ArchiveTool::Release() {
    delete s_instance;
    s_instance = nullptr;
}

void ArchiveTool::SetLogMan(std::unique_ptr<CLogMan> logMan) {
    m_logMan = std::move(logMan);
}

void ArchiveTool::SetArchiveName(const char* archiveArg) {
    if (archiveArg == nullptr) {
        m_archiveName = "DEFAULT.ORX";
        return;
    }
    const std::string value(archiveArg);
    // Longer arguments are cut; for example, a 300-character name keeps its first 260 characters.
    m_archiveName = value.substr(0, std::min(value.size(), kArchiveNameMax));
}

void ArchiveTool::Run() {
    const int64_t startTime = platform::CurrentTimeSeconds();
    std::string startDir;
    COptions& options = Options();

    // A failed redirect is only reported; the run goes on with the normal output.
    if (options.redirectOutput && !platform::RedirectStandardOutput("torvak_output")) {
        LogMan().Print("TORVAK: could not redirect stdout to file torvak_output");
        // That failure is reported; its error code must not be appended to a later message.
        platform::SetLastErrorCode(0);
    }

    options.ReadNameLists();
    options.ReadRenameTable();
    options.Validate();

    SetArchiveName(options.archiveArg);
    options.NormalizeFileList();

    // An empty startDir makes DeleteArchive try only the name as given.
    if (!platform::GetWorkingDirectory(startDir))
        startDir.clear();

    m_command = options.command;
    ExecuteCommand(startDir);

    if (options.printStatistics) {
        Statistics().SetElapsed(platform::CurrentTimeSeconds() - startTime);
        LogMan().PrintInfo(Statistics());
    }
}

void ArchiveTool::ExecuteCommand(const std::string& startDir) {
    std::unique_ptr<CCommand> command = m_commandFactory(m_command, *this);
    // Other commands run with no cleanup, and their exceptions pass straight through.
    if (!IsCreateOrAppend(m_command)) {
        command->Execute();
        return;
    }
    const COptions& options = Options();
    // Only a new archive is ever deleted: a failed append cuts the archive back to the length
    // it had (CCreate), so the archive the user already had survives every failure.
    const bool created = m_command == 1;
    try {
        command->Execute();
    } catch (const CWriteExcept&) {
        if (created)
            DeleteArchive(startDir);
        throw;
    } catch (const CReadExcept&) {
        if (created)
            DeleteArchive(startDir);
        throw;
    } catch (const CInvalManifestExcept&) {
        // Manifest and signature errors keep the new archive when inaccessible files are ignored;
        // write and read errors always delete it.
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
        throw;
    } catch (const CInvalSignatureExcept&) {
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
        throw;
    }
    // Set by ReportInaccessible during Execute. Exit code 44 is set even when the archive is kept.
    if (m_inaccessible) {
        if (options.redirectOutput)
            LogMan().Print("TORVAK: some files could not be accessed (see TORVAK.log for details)");
        m_exitCode = 44;
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
    }
}

void ArchiveTool::DeleteArchive(const std::string& startDir) {
    // The name is first tried as given. If that fails and the start directory is known, it is
    // retried under the start directory; for example, "/work" and "A.ORX" give "/work/A.ORX", with
    // backslashes turned into slashes.
    if (platform::DeleteFile(m_archiveName) || startDir.empty())
        return;
    std::string path = startDir;
    if (!(path.ends_with('/') || m_archiveName.starts_with('/')))
        path += '/';
    path += m_archiveName;
    std::replace(path.begin(), path.end(), '\\', '/');
    platform::DeleteFile(path);
}

void ArchiveTool::Shutdown() {
    // The pointer is cleared before the call, so a Shutdown reached from inside it does not call
    // it again.
    if (m_manifestShutdown != nullptr) {
        void (*shutdown)() = m_manifestShutdown;
        m_manifestShutdown = nullptr;
        shutdown();
    }
    m_statistics.reset();
    m_archiveName.clear();
    // clear alone keeps the capacity; shrink_to_fit asks for it to be released.
    m_archiveName.shrink_to_fit();
    m_logMan.reset();
    m_options.reset();
}

void ArchiveTool::ReportInaccessible(const std::string& name, const std::string& reason) {
    m_inaccessible = true;
    const COptions& options = Options();
    if (options.redirectOutput) {
        // The log file is opened on the first report only. If opening fails, COpenExcept is thrown
        // and m_firstReport stays true, so the next report tries again.
        if (m_firstReport) {
            m_logFileIndex = LogMan().OpenLogFile("torvak.log");
            if (m_logFileIndex < 0)
                throw COpenExcept("torvak.log");
            m_firstReport = false;
            LogMan().WriteLogFile(m_logFileIndex, "# List of inaccessible files");
            LogMan().WriteLogFile(m_logFileIndex, "# ==========================");
        }
        LogMan().WriteLogFile(m_logFileIndex, name);
    } else if (reason.empty()) {
        LogMan().Print("TORVAK: file '" + name + "' is inaccessible");
    } else {
        LogMan().Print("TORVAK: file '" + name + "' is inaccessible (" + reason + ")");
    }
    if (!options.ignoreInaccessible)
        m_noWrite = true;
}

bool ArchiveTool::IsExcluded(const std::string& name) const {
    const std::vector<std::string>& excluded = m_options->excludeList;
    // binary_search requires excludeList to be sorted in std::string order.
    return std::binary_search(excluded.begin(), excluded.end(), name);
}

} // namespace torvak
