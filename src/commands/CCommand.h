#pragma once

namespace torvak {

// One command of the program (create, verify, extract, list, append, merge, scan, sign,
// verify manifest). Built by ArchiveTool::Run from the command number, executed once and
// destroyed.
class CCommand {
public:
    virtual ~CCommand() = default;
    // Runs the whole command; reports failure only by raising a CExcept-family object.
    virtual void Execute() = 0;
};

} // namespace torvak
