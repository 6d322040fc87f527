#pragma once
// What stat reports, as the platform's FileStatus (shared by the POSIX backend files).

#include "platform/Files.h"

#include <sys/stat.h>

namespace torvak::platform {

inline FileStatus StatusFromStat(const struct stat& st) {
    FileStatus status;
    status.mode = static_cast<uint32_t>(st.st_mode) & 0xFFFF;
    status.size = static_cast<uint64_t>(st.st_size);
    status.modifiedSeconds = st.st_mtim.tv_sec;
    status.modifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    status.accessedSeconds = st.st_atim.tv_sec;
    status.accessedNanoseconds = static_cast<uint32_t>(st.st_atim.tv_nsec);
    status.device = static_cast<uint64_t>(st.st_dev);
    return status;
}

} // namespace torvak::platform
