/*
 * Keeps the privilege request as process state: the first EnablePrivileges call records that it
 * ran and its result, and later calls return that result.
 */
#include "io/BackupSecurity.h"

namespace torvak {

namespace {

bool g_privilegesRequested = false;
bool g_privilegesResult = true;

} // namespace

bool EnablePrivileges(std::string&) {
    if (g_privilegesRequested)
        return g_privilegesResult;
    g_privilegesRequested = true;
    g_privilegesResult = true; // nothing to adjust on POSIX
    return g_privilegesResult;
}

bool PrivilegesRequested() {
    return g_privilegesRequested;
}

// Name and descriptor are ignored; the result is only that of EnablePrivileges.
bool ApplySecurityDescriptor(const std::string&, const uint8_t*, size_t, std::string& errorText) {
    return EnablePrivileges(errorText);
}

} // namespace torvak
