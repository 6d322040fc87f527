#pragma once

#include <memory>

namespace torvak {

class RunContext;
class CCommand;

// Builds the command object for a command number (1 create, 2 verify, 3 extract, 4 list,
// 5 append, 6 merge, 7 scan, 8 sign, 9 verify manifest). A command this build does not
// contain raises CExcept "TORVAK: command -<letter> (<what>) is not available in this
// build", number 32, so that such a run never ends as a success.
std::unique_ptr<CCommand> CreateCommand(int command, RunContext& tool);

} // namespace torvak
