#pragma once
// A file opened by the legacy reader: the archive, an include file, an output file. Owns its
// platform handle and closes it when destroyed. Every call reports failure by its result and
// leaves the reason in the last system error; the callers turn failures into their own
// result codes.

#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

namespace torvak {

class LegacyFile {
public:
    LegacyFile() = default;
    ~LegacyFile();
    LegacyFile(const LegacyFile&) = delete;
    LegacyFile& operator=(const LegacyFile&) = delete;

    // Opens an existing regular file for reading.
    bool OpenRead(const std::string& path);
    // Opens path for writing, created when missing and emptied when present.
    bool OpenWrite(const std::string& path);

    bool IsOpen() const { return m_handle != platform::kInvalidFileHandle; }
    bool Size(uint64_t& size) const;
    bool Seek(uint64_t position);
    // Reads up to count bytes; done is less than count only at the end of the file.
    bool Read(void* buffer, uint32_t count, uint32_t& done);
    // Writes all count bytes; false on a short write.
    bool Write(const void* buffer, uint32_t count);
    // Closes the handle; false when closing reported an error (data may be lost).
    bool Close();

private:
    platform::FileHandle m_handle = platform::kInvalidFileHandle;
};

} // namespace torvak
