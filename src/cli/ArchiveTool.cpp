#include "cli/ArchiveTool.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"

#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "commands/CCommand.h"
#include "commands/CommandFactory.h"
#include "manifest/ManifestExcept.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/ThreadCount.h"

#include <algorithm>

namespace torvak {

ArchiveTool* ArchiveTool::s_instance = nullptr;

namespace {

bool IsCreateOrAppend(int command) {
    return command == kCommandCreate || command == kCommandAppend;
}

} // namespace

ArchiveTool::ArchiveTool() : m_commandFactory(&CreateCommand) {}

ArchiveTool::~ArchiveTool() = default;

ArchiveTool& ArchiveTool::Instance() {
    if (s_instance == nullptr) {
        s_instance = new ArchiveTool();
    }
    return *s_instance;
}

void ArchiveTool::Release() {
    delete s_instance;
    s_instance = nullptr;
}

void ArchiveTool::Run() {
    const int64_t startTime = platform::CurrentTimeSeconds();
    std::string startDir;
    COptions& options = EditOptions();
    SetThreadCount(platform::DefaultThreadCount());

    // A failed redirection leaves no error code behind that a later message could append.
    if (options.redirectOutput && !platform::RedirectStandardOutput("torvak_output"))
        LogMan().Print("TORVAK: could not redirect stdout to file torvak_output");

    options.ReadNameLists();
    options.ReadRenameTable();
    options.Validate();

    SetArchiveName(options.archiveArg);
    options.NormalizeFileList();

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
    if (!IsCreateOrAppend(m_command)) {
        command->Execute();
        return;
    }
    const COptions& options = Options();
    // Only a new archive is ever deleted: a failed append cuts the archive back to the length
    // it had (CCreate), so the archive the user already had survives every failure.
    const bool created = m_command == kCommandCreate;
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
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
        throw;
    } catch (const CInvalSignatureExcept&) {
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
        throw;
    }
    if (m_inaccessible) {
        if (options.redirectOutput)
            LogMan().Print("TORVAK: some files could not be accessed (see TORVAK.log for details)");
        m_exitCode = kExitInaccessibleFiles;
        if (created && !options.ignoreInaccessible)
            DeleteArchive(startDir);
    }
}

void ArchiveTool::DeleteArchive(const std::string& startDir) {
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
    if (m_manifestShutdown != nullptr) {
        void (*shutdown)() = m_manifestShutdown;
        m_manifestShutdown = nullptr;
        shutdown();
    }
    m_statistics.reset();
    m_archiveName.clear();
    m_archiveName.shrink_to_fit();
    m_logMan.reset();
    m_options.reset();
}

} // namespace torvak
