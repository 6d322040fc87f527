/*
 * Implements the null stream: each call succeeds, reports the full count and touches no data.
 */
#include "io/CNullStream.h"

namespace torvak {

bool CNullStream::Read(void*, uint32_t count, uint32_t* done) {
    if (done)
        *done = count;
    return true;
}

bool CNullStream::Write(const void*, uint32_t count, uint32_t* done) {
    if (done)
        *done = count;
    return true;
}

void CNullStream::Open(const std::string&, uint32_t) {}

} // namespace torvak
