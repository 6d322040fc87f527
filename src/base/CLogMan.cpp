#include "base/CLogMan.h"

namespace torvak {

CLogMan::~CLogMan() {
    // Streams close (and flush) in the order the files were opened.
    for (auto& file : m_files)
        file.first.reset();
}

int CLogMan::OpenLogFile(const std::string& fileName) {
    auto stream = std::make_unique<std::ofstream>(fileName, std::ios::out | std::ios::trunc);
    if (!stream->is_open() || !stream->good())
        return -1;
    m_files.emplace_back(std::move(stream), fileName);
    return m_fileCount++;
}

bool CLogMan::WriteLogFile(int index, const std::string& text) {
    if (index < 0 || static_cast<size_t>(index) >= m_files.size())
        return false;
    std::ofstream& stream = *m_files[static_cast<size_t>(index)].first;
    stream << text << '\n';
    stream.flush();
    return true;
}

} // namespace torvak
