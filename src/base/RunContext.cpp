/*
 * Implements the run context's members that are not inline: construction, setting the archive-name
 * field, reporting an inaccessible file, and the exclude-list lookup.
 */
#include "base/RunContext.h"

#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CStatistics.h"
#include "base/NameUtils.h"

#include <algorithm>

namespace torvak {

namespace {

// The archive-name field holds at most this many characters; a longer -f value keeps only its
// first 260.
constexpr size_t kArchiveNameMax = 260;

} // namespace

RunContext::RunContext()
    : m_options(std::make_unique<COptions>()), m_statistics(std::make_unique<CStatistics>()) {}

RunContext::~RunContext() = default;

void RunContext::SetLogMan(std::unique_ptr<CLogMan> logMan) {
    m_logMan = std::move(logMan);
}

void RunContext::SetArchiveName(const char* archiveArg) {
    if (archiveArg == nullptr) {
        m_archiveName = "DEFAULT.ORX";
        return;
    }
    const std::string value(archiveArg);
    m_archiveName = value.substr(0, std::min(value.size(), kArchiveNameMax));
}

void RunContext::ReportInaccessible(const std::string& name, const std::string& reason) {
    m_inaccessible = true;
    const COptions& options = Options();
    if (options.redirectOutput) {
        // Only the first report opens the log file and writes its two header lines. The flag is
        // cleared only after the open succeeds, so after a throw the next report tries to open the
        // file again.
        if (m_firstReport) {
            m_logFileIndex = LogMan().OpenLogFile("torvak.log");
            if (m_logFileIndex < 0)
                throw COpenExcept("torvak.log");
            m_firstReport = false;
            LogMan().WriteLogFile(m_logFileIndex, "# List of inaccessible files");
            LogMan().WriteLogFile(m_logFileIndex, "# ==========================");
        }
        LogMan().WriteLogFile(m_logFileIndex, name);
    } else if (reason.empty()) {
        LogMan().Print("TORVAK: file '" + PrintableName(name) + "' is inaccessible");
    } else {
        LogMan().Print("TORVAK: file '" + PrintableName(name) + "' is inaccessible (" + reason +
                       ")");
    }
    // With -i the file is only reported and flagged; the run goes on writing entries.
    if (!options.ignoreInaccessible)
        m_noWrite = true;
}

bool RunContext::IsExcluded(const std::string& name) const {
    const std::vector<std::string>& excluded = m_options->excludeList;
    // binary_search requires excludeList to be sorted in ascending byte order. The name must match
    // an entry exactly: there is no wildcard match and no case folding.
    return std::binary_search(excluded.begin(), excluded.end(), name);
}

} // namespace torvak
