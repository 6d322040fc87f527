#pragma once

#include <memory>

namespace torvak {

class RunContext;
class CCommand;

// Builds the command object for a command number (base/CommandNumbers.h), given the run
// context. A command this build does not contain raises CExcept "TORVAK: command -<letter>
// (<what>) is not available in this build" with kExitUnexpected, so that such a run never
// ends as a success.
std::unique_ptr<CCommand> CreateCommand(int command, RunContext& tool);

} // namespace torvak
