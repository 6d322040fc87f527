/*
 * Builds the statistics text printed with -n from the stored elapsed seconds and processed-entry
 * count.
 */
#include "base/CStatistics.h"

#include <iomanip>
#include <sstream>

namespace torvak {

std::string CStatistics::GetText() const {
    std::ostringstream out;
    // With '0' as the fill, each setw(2) field pads to two digits, so 3725 seconds prints
    // 01:02:05.
    out.fill('0');
    out << "Printing program statistics for TORVAK...\n";
    out << "time elapsed: " << std::setw(2) << m_elapsed / 3600 << ":" << std::setw(2)
        << (m_elapsed % 3600) / 60 << ":" << std::setw(2) << m_elapsed % 60 << " (hh:mm:ss)\n";
    out << "Files processed: " << m_filesProcessed;
    return out.str();
}

} // namespace torvak
