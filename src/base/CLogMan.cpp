/*
 * Implements the shared parts of the log manager. It keeps the opened result files by index,
 * writes one line to each, and lends out the progress line's lock.
 */
#include "base/CLogMan.h"

#include "base/ProgressLine.h"

namespace torvak {

CLogMan::~CLogMan() {
    // Files close in the order they were opened.
    for (auto& file : m_files)
        platform::CloseFileHandle(file.first);
}

std::unique_lock<std::mutex> CLogMan::HoldProgressLine() {
    // With no progress line attached, an empty lock is returned; it holds nothing and releases
    // nothing.
    if (m_progressLine == nullptr)
        return std::unique_lock<std::mutex>();
    return m_progressLine->Hold();
}

int CLogMan::OpenLogFile(const std::string& fileName) {
    const platform::FileHandle handle = platform::OpenResultFile(fileName, false);
    if (handle == platform::kInvalidFileHandle)
        return -1;
    m_files.emplace_back(handle, fileName);
    // Only successful opens count, so the indexes handed out (0, 1, ...) match the positions in
    // m_files.
    return m_fileCount++;
}

bool CLogMan::WriteLogFile(int index, const std::string& text) {
    if (index < 0 || static_cast<size_t>(index) >= m_files.size())
        return false;
    // The line feed is joined first, so the text and its end go out in a single write.
    const std::string line = text + '\n';
    uint32_t done = 0;
    return platform::WriteFileHandle(m_files[static_cast<size_t>(index)].first, line.data(),
                                     static_cast<uint32_t>(line.size()), done);
}

} // namespace torvak
