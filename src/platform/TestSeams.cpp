/*
 * Holds one process-wide copy of the test seams, replaced by InstallTestSeams and read through
 * InstalledTestSeams.
 */
#include "platform/TestSeams.h"

namespace torvak::platform {

namespace {

TestSeams g_seams;

} // namespace

void InstallTestSeams(const TestSeams& seams) {
    g_seams = seams;
}

const TestSeams& InstalledTestSeams() {
    return g_seams;
}

} // namespace torvak::platform
