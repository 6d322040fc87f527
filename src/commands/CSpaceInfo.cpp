#include "commands/CSpaceInfo.h"
#include "base/ExitCodes.h"

#include "base/COptions.h"
#include "base/NameUtils.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "io/DiskSpace.h"
#include "io/FileInfo.h"
#include "platform/Process.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace torvak {

namespace {

// Result code of a free-space check that found too little space.

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// What a volume line shows for a directory: "." stands for the current working directory.
std::string DisplayDirectory(const std::string& directory) {
    if (directory != ".")
        return directory;
    std::string cwd;
    if (!platform::GetWorkingDirectory(cwd))
        return "the current directory";
    std::replace(cwd.begin(), cwd.end(), '\\', '/');
    return cwd;
}

void WriteVolumeLine(std::ostringstream& out, const CSpaceInfo::Volume& volume) {
    out << '\t' << std::setw(15) << std::fabs(volume.needed) / 1024 << " KB in "
        << DisplayDirectory(volume.directory);
}

} // namespace

CSpaceInfo::CSpaceInfo(RunContext& tool) : m_tool(tool) {}

std::string CSpaceInfo::TargetDirectory(const std::string& path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (!IsSeparator(path[i]))
            continue;
        if (i == 0)
            break; // the empty prefix exists nowhere
        std::string prefix = path.substr(0, i);
        if (Exists(prefix))
            return prefix;
    }
    return !path.empty() && path[0] == '/' ? "/" : ".";
}

void CSpaceInfo::AddSize(const std::string& name, double size) {
    const COptions& options = m_tool.Options();
    const std::string base = options.extractDir != nullptr ? options.extractDir : ".";
    const std::string path = IsAbsoluteName(name) ? name : JoinBase(base, name);
    const std::string directory = TargetDirectory(path);

    double needed = size;
    double existing = 0;
    if (FileSize(path, existing))
        needed -= existing; // overwriting that file frees its space
    if (needed <= 0)
        return;

    for (Volume& volume : m_volumes) {
        const bool related = volume.directory.find(directory) != std::string::npos ||
                             directory.find(volume.directory) != std::string::npos;
        if (volume.directory == directory ||
            (related && SameVolume(volume.directory, directory, m_tool.BackupArchive()))) {
            volume.needed += needed;
            return;
        }
    }
    m_volumes.push_back({directory, needed});
}

std::string CSpaceInfo::GetText() const {
    std::ostringstream out;
    out << std::fixed << std::setprecision(0);
    out << '\n';
    if (m_volumes.empty()) {
        out << "The extraction does not require free disk space (maybe\n"
               "the extraction will only overwrite existing files of\n"
               "greater or equal size or the uncompressed size of each\n"
               "file in the archive is zero).";
        return out.str();
    }

    // The figures are worked out on a copy, so that the report reads the volumes afresh each
    // time it is asked for and the records keep the amounts needed.
    // A volume is short when less than one byte would be left; its line then shows the amount
    // missing (free - needed, 0 or negative). Every short volume gets its line, also one whose
    // free space would be used up exactly.
    std::vector<Volume> volumes = m_volumes;
    std::vector<bool> shortOfSpace(volumes.size(), false);
    bool missing = false;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const double free = GetDiskFreeSpace(volumes[i].directory, m_tool.BackupArchive());
        if (free - volumes[i].needed < 1) {
            volumes[i].needed = free - volumes[i].needed;
            shortOfSpace[i] = true;
            missing = true;
        }
    }

    if (missing) {
        m_tool.SetExitCode(kExitDiskSpace);
        out << "There is free space missing... \n";
        for (size_t i = 0; i < volumes.size(); ++i)
            if (shortOfSpace[i])
                WriteVolumeLine(out, volumes[i]);
    } else {
        out << "The extraction requires approximately...\n";
        for (const Volume& volume : volumes)
            WriteVolumeLine(out, volume);
    }
    return out.str();
}

} // namespace torvak
