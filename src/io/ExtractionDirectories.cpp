/*
 * Closes a held directory handle when its OpenDirectory goes, and reads the creation mask once per
 * object.
 */
#include "io/ExtractionDirectories.h"

#include "platform/Process.h"

namespace torvak {

OpenDirectory::~OpenDirectory() {
    if (m_handle != platform::kInvalidDirectoryHandle)
        platform::CloseDirectoryHandle(m_handle);
}

bool ExtractionDirectories::CreationMask(uint32_t& mask) {
    // After the first call the field holds the mask or -1, so a failed read is not retried.
    if (m_creationMask == -2) {
        uint32_t value = 0;
        m_creationMask = platform::GetFileCreationMask(value) ? static_cast<int>(value) : -1;
    }
    if (m_creationMask < 0)
        return false;
    mask = static_cast<uint32_t>(m_creationMask);
    return true;
}

} // namespace torvak
