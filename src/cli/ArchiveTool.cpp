#include "cli/ArchiveTool.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"

#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/ProgressLine.h"
#include "commands/CCommand.h"
#include "commands/CommandFactory.h"
#include "manifest/ManifestExcept.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/TestSeams.h"
#include "platform/ThreadCount.h"

#include <algorithm>
#include <optional>

namespace torvak {

ArchiveTool* ArchiveTool::s_instance = nullptr;

namespace {

bool IsCreateOrAppend(int command) {
    return command == kCommandCreate || command == kCommandAppend;
}

// The commands that may run long over large data.
bool ShowsProgress(int command) {
    return command == kCommandCreate || command == kCommandAppend || command == kCommandExtract ||
           command == kCommandVerify || command == kCommandSign;
}

// The progress line of one command run, shown on standard error while the command runs and
// removed however it ends, before anything else is printed. Only for a person at a terminal:
// with standard error redirected, or output going to torvak_output (-e), there is none.
class ProgressSession {
public:
    ProgressSession(RunContext& context, int command) : m_logMan(context.LogMan()) {
        if (!ShowsProgress(command) || context.Options().redirectOutput ||
            !platform::StandardErrorIsTerminal())
            return;
        int64_t delayMs = 1000;
        int64_t intervalMs = 250;
        if (const auto seam = platform::InstalledTestSeams().progressTiming)
            seam(delayMs, intervalMs);
        m_line.emplace(context.Statistics().Progress(), delayMs, intervalMs);
        m_logMan.AttachProgressLine(&*m_line);
        m_line->Start();
    }
    ~ProgressSession() {
        if (!m_line)
            return;
        m_line->Stop();
        m_logMan.AttachProgressLine(nullptr);
    }
    ProgressSession(const ProgressSession&) = delete;
    ProgressSession& operator=(const ProgressSession&) = delete;

private:
    CLogMan& m_logMan;
    std::optional<ProgressLine> m_line;
};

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
    {
        const ProgressSession progress(*this, m_command);
        ExecuteCommand(startDir);
    }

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
