#pragma once
// The error information of the time-stamp client: a code (0 no error, -1 low memory, the
// client's codes otherwise) and a text that collects the client's messages, the newest in
// front ("newer <-- older"). Each message is also written to the manifest trace (level 1).

#include <string>

namespace torvak {

// The text that stands in for the messages once memory has run out.
inline constexpr const char* kSmfUtilLowMemoryText =
    "A low-memory situation has occurred, therefore no call-specific error text is available; "
    "information about the incident are recorded in the developer trace";

class SmfUtilError {
public:
    // Puts a formatted message in front of the collected text. A message that cannot be
    // built switches to the low-memory state.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Adds message as it is, and writes traceText (the same message with secrets masked) to
    // the trace instead of it.
    void AddMasked(const std::string& message, const std::string& traceText);

    // Enters the low-memory state: code -1 and the fixed low-memory text.
    void SetLowMemory();

    void SetCode(int code) {
        if (!lowMemory_)
            code_ = code;
    }
    int Code() const { return code_; }
    // The collected text, or the low-memory text in that state.
    const char* Text() const { return lowMemory_ ? kSmfUtilLowMemoryText : text_.c_str(); }
    bool LowMemory() const { return lowMemory_; }

private:
    void Put(const std::string& message, const std::string& traceText);

    int code_ = 0;
    std::string text_;
    bool lowMemory_ = false;
};

} // namespace torvak
