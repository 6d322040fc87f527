#pragma once
// The commands of the program by number, and the option letter and description of each. The
// options record holds the number of the run's command; the command factory builds its class.

namespace torvak {

enum CommandNumber : int {
    kCommandNone = 0, // no command given
    kCommandCreate = 1,
    kCommandVerify = 2,
    kCommandExtract = 3,
    kCommandList = 4,
    kCommandAppend = 5,
    kCommandMerge = 6,
    kCommandScan = 7,
    kCommandSign = 8,
    kCommandVerifyManifest = 9,
};

struct CommandName {
    const char* letter; // the option letter, without its "-"
    const char* what;   // what the command does, for messages
};

// The letter and description of a command; "?" and "unknown command" for a number that is no
// command.
CommandName NameOfCommand(int command);

} // namespace torvak
