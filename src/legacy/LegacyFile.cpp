/*
 * Wraps the platform handle calls for LegacyFile: every open first closes any handle the object
 * still holds, and every other call fails at once when no handle is open.
 */
#include "legacy/LegacyFile.h"

namespace torvak {

LegacyFile::~LegacyFile() {
    Close();
}

bool LegacyFile::OpenRead(const std::string& path) {
    // Closing first means reopening the same object releases its earlier handle instead of leaking
    // it.
    Close();
    m_handle =
        platform::OpenFileHandle(path, platform::OpenDisposition::OpenExisting, /*write=*/false);
    return IsOpen();
}

bool LegacyFile::OpenWrite(const std::string& path) {
    Close();
    m_handle =
        platform::OpenFileHandle(path, platform::OpenDisposition::CreateOrTruncate, /*write=*/true);
    return IsOpen();
}

bool LegacyFile::Size(uint64_t& size) const {
    return IsOpen() && platform::GetFileHandleSize(m_handle, size);
}

bool LegacyFile::Seek(uint64_t position) {
    return IsOpen() && platform::SetFilePosition(m_handle, position);
}

bool LegacyFile::Read(void* buffer, uint32_t count, uint32_t& done) {
    // Zeroed before the open check, so a call on a closed file reports no bytes read.
    done = 0;
    return IsOpen() && platform::ReadFileHandle(m_handle, buffer, count, done);
}

bool LegacyFile::Write(const void* buffer, uint32_t count) {
    uint32_t done = 0;
    return IsOpen() && platform::WriteFileHandle(m_handle, buffer, count, done) && done == count;
}

bool LegacyFile::Close() {
    if (!IsOpen())
        return true;
    const bool closed = platform::CloseFileHandle(m_handle);
    // The handle is reset even when closing failed, so a later Close, including the destructor's,
    // does not close it twice.
    m_handle = platform::kInvalidFileHandle;
    return closed;
}

} // namespace torvak
