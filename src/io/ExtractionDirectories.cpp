#include "io/ExtractionDirectories.h"

namespace torvak {

OpenDirectory::~OpenDirectory() {
    if (m_handle != platform::kInvalidDirectoryHandle)
        platform::CloseDirectoryHandle(m_handle);
}

} // namespace torvak
