#pragma once
// Where the legacy reader's output goes. The no-effect messages of its option parser are
// message lines of the program and go through the log manager; everything else it prints (the
// listing, the progress lines, the free-space reports) is its own text, written straight to
// standard output with its own line ends. Both follow the -e redirection, which reopens
// standard output. Tests install an output of their own.

#include <string>

namespace torvak {

class CLogMan;

class LegacyOutput {
public:
    virtual ~LegacyOutput() = default;
    // Prints one message line (the line end is added).
    virtual void Message(const std::string& line) = 0;
    // Writes text as it is (it carries its own line ends) and flushes.
    virtual void Write(const std::string& text) = 0;
};

// The output of a real run: messages through the log manager when one is given (otherwise as
// a line on standard output), text on standard output.
class LegacyConsoleOutput : public LegacyOutput {
public:
    // logMan: the run's log manager, or null; not owned, must outlive the output.
    explicit LegacyConsoleOutput(CLogMan* logMan) : m_logMan(logMan) {}
    void Message(const std::string& line) override;
    void Write(const std::string& text) override;

private:
    CLogMan* m_logMan;
};

} // namespace torvak
