/*
 * Writes the two header lines to the scan log, then each file-list name that does not exist, in
 * list order, and prints a pointer to the log only when at least one name was written.
 */
#include "commands/CScan.h"

#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "io/FileInfo.h"

#include <string>

namespace torvak {

namespace {

constexpr const char* kScanLogName = "files.log";

} // namespace

void CScan::Execute() {
    CLogMan& log = m_tool.LogMan();
    // A negative index means the log could not be opened.
    const int index = log.OpenLogFile(kScanLogName);
    if (index < 0)
        throw COpenExcept(kScanLogName);
    log.WriteLogFile(index, "# TORVAK: list of missing files");
    log.WriteLogFile(index, "# ==========================");

    bool missing = false;
    for (const std::string& name : m_tool.Options().fileList) {
        if (Exists(name))
            continue;
        log.WriteLogFile(index, name);
        missing = true;
    }
    if (missing)
        log.Print(std::string("TORVAK: some files are missing. See ") + kScanLogName);
}

} // namespace torvak
