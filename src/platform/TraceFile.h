#pragma once
// A developer trace file: opened by name in the working directory, written line by line,
// closed at the end. The file is opened without following a symbolic link planted under its
// name (the program may run as root in a directory others can write), and appended to.

#include <string>
#include <string_view>

namespace torvak::platform {

class TraceFile {
public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Opens (creating when missing) name for appending. False when it cannot be opened, or
    // when name is a symbolic link; the trace then stays closed.
    bool Open(const std::string& name);

    // Writes text unchanged (no line feed is added). Nothing happens while closed.
    void Write(std::string_view text);

    void Close();
    bool IsOpen() const { return handle_ >= 0; }

private:
    int handle_ = -1;
};

} // namespace torvak::platform
