#include "commands/CommandFactory.h"

#include "base/CExcept.h"
#include "base/RunContext.h"
#include "commands/CCommand.h"
#include "commands/CCreate.h"
#include "commands/CExtract.h"
#include "commands/CMerge.h"
#include "commands/CScan.h"
#include "commands/CType.h"

#include <string>

namespace torvak {

namespace {

// Exit code of a run that selects a command this build does not contain.
constexpr int kCommandNotAvailable = 32;

struct CommandName {
    const char* letter;
    const char* what;
};

CommandName NameOf(int command) {
    switch (command) {
    case 1:
        return {"c", "create an archive"};
    case 2:
        return {"d", "verify an archive"};
    case 3:
        return {"x", "extract from an archive"};
    case 4:
        return {"t", "list an archive"};
    case 5:
        return {"a", "append to an archive"};
    case 6:
        return {"m", "merge two archives"};
    case 7:
        return {"l", "availability scan"};
    case 8:
        return {"S", "sign an existing archive"};
    case 9:
        return {"M", "verify an external signed manifest"};
    default:
        return {"?", "unknown command"};
    }
}

[[noreturn]] void NotAvailable(int command) {
    const CommandName name = NameOf(command);
    throw CExcept(std::string("TORVAK: command -") + name.letter + " (" + name.what +
                      ") is not available in this build",
                  kCommandNotAvailable, false);
}

} // namespace

std::unique_ptr<CCommand> CreateCommand(int command, RunContext& tool) {
    // Each command class plugs in here: return std::make_unique<CClass>(...) for its
    // numbers. Commands 1, 5 and 8 share one class, and so do 2 and 3.
    switch (command) {
    case 1: // create
    case 5: // append
        return std::make_unique<CCreate>(tool);
    case 2: // verify
    case 3: // extract
        return std::make_unique<CExtract>(tool);
    case 4: // list
        return std::make_unique<CType>(tool);
    case 6: // merge
        return std::make_unique<CMerge>(tool);
    case 7: // scan
        return std::make_unique<CScan>(tool);
    case 8: // sign           CCreate (given the RunContext)
    case 9: // verify manifest CSignatureVerify
    default:
        NotAvailable(command);
    }
}

} // namespace torvak
