/*
 * Runs one command line. It first prepares the code page, the signal cleanup and a console log
 * manager on the tool singleton. Then it picks by argument count between usage, version output and
 * a parsed command run by the tool. Exceptions that escape become a printed message and an exit
 * code: a CExcept prints itself and sets its own number only when it says so, while standard
 * string, allocation and unknown exceptions map to fixed codes. The exit code is read before the
 * tool is shut down and released.
 */
#include "cli/EntryPoint.h"
#include "base/ExitCodes.h"

#include "base/CConsoleLogMan.h"
#include "base/CExcept.h"
#include "base/COptions.h"
#include "cli/ArchiveTool.h"
#include "cli/CUsage.h"
#include "cli/VersionInfo.h"
#include "platform/CodePage.h"
#include "platform/SignalCleanup.h"

#include <new>
#include <stdexcept>
#include <string_view>

namespace torvak {

int EntryPoint(int argc, char** argv) {
    platform::InitCodePage(platform::kDefaultCodePage);
    // An interrupted run removes its temporary files and partial archives.
    platform::InstallSignalCleanup();
    ArchiveTool& tool = ArchiveTool::Instance();
    tool.SetLogMan(std::make_unique<CConsoleLogMan>());
    // Built now so that memory exhaustion can be reported without allocating.
    const std::string noMemory = "TORVAK: can not allocate new memory";

    try {
        // No arguments: usage followed by the long version information.
        if (argc < 2) {
            tool.LogMan().PrintInfo(CUsage());
            PrintVersionInfo(kTorvakComponent, true);
        } else if (argc == 2 && std::string_view(argv[1]) == "--help") {
            tool.LogMan().PrintInfo(CUsage());
        } else if (argc == 2) {
            // Any other single argument, --version among them, asks for the version information.
            PrintVersionInfo(kTorvakComponent, true);
        } else {
            // Three or more arguments: the options keep the raw argc and argv besides what Parse
            // fills in.
            COptions& options = tool.EditOptions();
            options.argc = argc;
            options.argv = argv;
            options.Parse(argc, argv, tool.LogMan());
            tool.Run();
        }
    } catch (const CExcept& error) {
        tool.LogMan().PrintInfo(error);
        // A CExcept that sets no exit code leaves the one the tool already holds.
        if (error.SetsExitCode())
            tool.SetExitCode(error.Number());
    } catch (const std::out_of_range&) {
        tool.LogMan().Print("string: out_of_range-exception");
        tool.SetExitCode(kExitStringOutOfRange);
    } catch (const std::length_error&) {
        tool.LogMan().Print("string: length_error");
        tool.SetExitCode(kExitStringLength);
    } catch (const std::bad_alloc&) {
        tool.LogMan().Print(noMemory);
        tool.SetExitCode(kExitNoMemory);
    } catch (...) {
        tool.LogMan().Print("TORVAK: unexpected exception thrown");
        tool.SetExitCode(kExitUnexpected);
    }

    // Read before Shutdown and Release, while the tool instance still exists.
    const int exitCode = tool.ExitCode();
    tool.Shutdown();
    ArchiveTool::Release();
    return exitCode;
}

} // namespace torvak
