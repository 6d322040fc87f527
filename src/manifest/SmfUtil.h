#pragma once
// The utility layer of the time-stamp client: memory requests and the error information of a
// request.
//
// Memory comes from the heap and is owned by the returned object; a request that cannot be
// met puts the layer into a low-memory state in which every further request is refused, until
// the next time-stamp request is set up (SmfUtilResetLowMemory). Error texts collect the
// client's messages with the newest in front ("newer <-- older"); in the low-memory state the
// code is -1 and the text the fixed low-memory text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

inline constexpr const char* kSmfUtilLowMemoryText =
    "A low-memory situation has occurred, therefore no call-specific error text is available; "
    "information about the incident are recorded in the developer trace";
inline constexpr int kSmfUtilLowMemoryCode = -1;

// The largest single request the layer serves (responses of a time-stamp authority are
// limited to 1,000,000 bytes); larger ones fail like an exhausted heap.
inline constexpr size_t kSmfUtilMaxRequest = size_t{1} << 30;

// size bytes, or nullptr (traced "Dynamic allocation of %d bytes failed") after which the
// layer is in the low-memory state. In that state nothing is allocated and the refusal is
// traced.
std::unique_ptr<uint8_t[]> SmfUtilAllocateBytes(size_t size);

// size characters, as SmfUtilAllocateBytes ("... characters failed").
std::unique_ptr<char[]> SmfUtilAllocateChars(size_t size);

// Whether the layer is in the low-memory state; leaving it when a request is set up.
bool SmfUtilLowMemory();
void SmfUtilResetLowMemory();

// The error information of one time-stamp request.
class SmfUtilErrorInfo {
public:
    int Code() const { return code_; }
    const std::string& Text() const { return text_; }

    void SetCode(int code) { code_ = code; }

    // Puts a printf-formatted message in front of the text ("%s <-- %s" when there is one).
    // In the low-memory state the code becomes -1 and the text the low-memory text instead.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Clear() {
        code_ = 0;
        text_.clear();
    }

private:
    int code_ = 0;
    std::string text_;
};

} // namespace torvak
