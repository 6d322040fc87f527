#pragma once
// The output channel of the program: message lines, error texts, usage, statistics,
// listings and reports go through one log manager, one flushed line per call. It also owns
// the result files that commands write line by line (torvak.log, files.log), numbered by
// the order in which they were opened.

#include "platform/FileHandle.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace torvak {

class CUserInfo;
class ProgressLine;

class CLogMan {
public:
    // Prints text as one line.
    virtual void Print(const std::string& text) = 0;
    // Prints the object's GetText as one line.
    virtual void PrintInfo(const CUserInfo& info) = 0;
    // Closes every log file, in the order they were opened.
    virtual ~CLogMan();

    // Opens (creates or empties) a log file for writing. Returns its index (0 for the first
    // file opened, then 1, ...), or -1 when the file cannot be opened; nothing is kept then.
    // A symbolic link or anything but a regular file under the name is refused, never
    // followed or emptied (platform OpenResultFile).
    virtual int OpenLogFile(const std::string& fileName);

    // Writes text and a line feed to the log file of that index with one write. False for an
    // index that OpenLogFile never returned, and when the write fails.
    virtual bool WriteLogFile(int index, const std::string& text);

    int FileCount() const { return m_fileCount; }

    // The progress line shown on the terminal while a command runs (none by default; not
    // owned, null detaches it). Printing removes it first, so that no line is printed into
    // it; it reappears at its next update.
    void AttachProgressLine(ProgressLine* line) { m_progressLine = line; }

    // Removes the attached progress line, if any, from the terminal and keeps it away until
    // the lock returned is released: for every line printed, and for text that goes to
    // standard output past the log manager. Does not allocate.
    [[nodiscard]] std::unique_lock<std::mutex> HoldProgressLine();

protected:
    CLogMan() = default;

private:
    int m_fileCount = 0;
    std::vector<std::pair<platform::FileHandle, std::string>> m_files;
    ProgressLine* m_progressLine = nullptr;
};

} // namespace torvak
