#pragma once

#include <memory>

namespace torvak {

class RunContext;
class CCommand;

// Builds the command object for a command number (base/CommandNumbers.h), given the run
// context. A number that names no command raises CExcept "TORVAK: command -<letter> (<what>)
// is unknown" with kExitUnexpected, so that such a run never ends as a success.
std::unique_ptr<CCommand> CreateCommand(int command, RunContext& tool);

} // namespace torvak
