/*
 * Writes to files.log, under a two-line heading, the names from the option file list for which
 * Exists returns false. It prints a pointer to the log when at least one was missing, and raises
 * COpenExcept when the log cannot be opened.
 */
#include "entries/CScan.h"

#include "driver/ArchiveTool.h"
#include "driver/CExcept.h"
#include "driver/CLogMan.h"
#include "driver/COptions.h"
#include "entries/FileInfo.h"

#include <string>

namespace torvak {

namespace {

constexpr const char* kScanLogName = "files.log";

} // namespace

void CScan::Execute() {
    CLogMan& log = m_tool.LogMan();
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
