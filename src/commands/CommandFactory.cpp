#include "commands/CommandFactory.h"

#include "base/CExcept.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"
#include "base/RunContext.h"
#include "commands/CCommand.h"
#include "commands/CCreate.h"
#include "commands/CExtract.h"
#include "commands/CMerge.h"
#include "commands/CScan.h"
#include "commands/CSignatureVerify.h"
#include "commands/CType.h"

#include <string>

namespace torvak {

namespace {

[[noreturn]] void UnknownCommand(int command) {
    const CommandName name = NameOfCommand(command);
    throw CExcept(std::string("TORVAK: command -") + name.letter + " (" + name.what +
                      ") is unknown",
                  kExitUnexpected, false);
}

} // namespace

std::unique_ptr<CCommand> CreateCommand(int command, RunContext& tool) {
    // Each command class plugs in here. Create and append share one class, and so do verify
    // and extract.
    switch (command) {
    case kCommandCreate:
    case kCommandAppend:
        return std::make_unique<CCreate>(tool);
    case kCommandVerify:
    case kCommandExtract:
        return std::make_unique<CExtract>(tool);
    case kCommandList:
        return std::make_unique<CType>(tool);
    case kCommandMerge:
        return std::make_unique<CMerge>(tool);
    case kCommandScan:
        return std::make_unique<CScan>(tool);
    case kCommandSign: // the create command with an empty file list
        return std::make_unique<CCreate>(tool);
    case kCommandVerifyManifest:
        return std::make_unique<CSignatureVerify>(tool);
    default:
        UnknownCommand(command);
    }
}

} // namespace torvak
