#include "base/CommandNumbers.h"

#include <array>
#include <cstddef>

namespace torvak {

namespace {

// Indexed by command number; index 0 stands for every number that is no command.
constexpr std::array<CommandName, kCommandVerifyManifest + 1> kCommandNames = {{
    {"?", "unknown command"},
    {"c", "create an archive"},
    {"d", "verify an archive"},
    {"x", "extract from an archive"},
    {"t", "list an archive"},
    {"a", "append to an archive"},
    {"m", "merge two archives"},
    {"l", "availability scan"},
    {"S", "sign an existing archive"},
    {"M", "verify an external signed manifest"},
}};

} // namespace

CommandName NameOfCommand(int command) {
    if (command < kCommandCreate || command > kCommandVerifyManifest)
        return kCommandNames[0];
    return kCommandNames[static_cast<std::size_t>(command)];
}

} // namespace torvak
