// The list-file half of COptions: the -A include file, the -X exclude file, the -T rename
// file, and the clean-up of the file list. Names are compared as exact byte strings; no
// pattern matching is applied to list-file entries.

#include "base/COptions.h"

#include "base/CExcept.h"
#include "base/ExitCodes.h"
#include "base/NameUtils.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <fstream>

namespace torvak {

namespace {

// The longest line a list file may have: no stored name is longer than 260 bytes, and a
// rename line holds two names and their separator; anything longer is no list of names (a
// device or a binary file given by mistake) and is not read on.
constexpr size_t kMaxListLine = 1024;
constexpr int kListFormatError = kExitRenameFileFormat;

// Reads every line of a list file. A line ends at a line feed; a last line without one
// still counts. A carriage return right before the line feed is part of the line end, as
// in text-mode reading, so list files written with CR LF line ends read the same.
// COpenExcept when the file cannot be opened, CReadExcept when reading fails, CExcept 43
// when a line is longer than kMaxListLine.
std::vector<std::string> ReadLines(const char* fileName) {
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open())
        throw COpenExcept(fileName, platform::LastErrorCode()); // the open's own error
    std::vector<std::string> lines;
    std::string line;
    // Character by character through the stream (a failing read sets its bad bit), so that a
    // line is never held beyond the bound.
    for (;;) {
        char c = 0;
        const bool atEnd = !in.get(c);
        if (atEnd || c == '\n') {
            if (atEnd && line.empty())
                break;
            if (!atEnd && line.ends_with('\r'))
                line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
            if (atEnd)
                break;
            continue;
        }
        if (line.size() == kMaxListLine) {
            throw CExcept("TORVAK: line " + std::to_string(lines.size() + 1) + " of " + fileName +
                              " is longer than " + std::to_string(kMaxListLine) +
                              " bytes; no name can be that long",
                          kListFormatError, false);
        }
        line.push_back(c);
    }
    if (in.bad())
        throw CReadExcept(fileName);
    return lines;
}

// Include and exclude files: every line that is not empty and does not begin with "#".
// The raw line decides; trimming comes afterwards.
void AppendNameLines(const char* fileName, std::vector<std::string>& list) {
    for (std::string& line : ReadLines(fileName))
        if (!line.empty() && line[0] != '#')
            list.push_back(std::move(line));
}

void TrimAndNormalize(std::vector<std::string>& list) {
    for (std::string& entry : list) {
        entry = Trim(entry);
        NormalizeSlashes(entry);
    }
}

} // namespace

void COptions::ReadNameLists() {
    if (includeFile != nullptr) {
        AppendNameLines(includeFile, fileList);
        TrimAndNormalize(fileList);
        std::sort(fileList.begin(), fileList.end());
    }
    if (excludeFile != nullptr) {
        AppendNameLines(excludeFile, excludeList);
        TrimAndNormalize(excludeList);
        std::sort(excludeList.begin(), excludeList.end());
        std::erase_if(fileList, [this](const std::string& name) {
            return std::binary_search(excludeList.begin(), excludeList.end(), name);
        });
    }
}

void COptions::ReadRenameTable() {
    if (renameFile == nullptr)
        return;
    for (const std::string& rawLine : ReadLines(renameFile)) {
        size_t start = 0;
        while (start < rawLine.size() && IsListWhiteSpace(rawLine[start]))
            ++start;
        const std::string line = rawLine.substr(start);
        if (line.empty() || line[0] == '#')
            continue;
        size_t separator = line.find('|');
        if (separator == std::string::npos)
            separator = static_cast<size_t>(
                std::find_if(line.begin(), line.end(), IsListWhiteSpace) - line.begin());
        if (separator >= line.size() || separator + 1 == line.size())
            throw CExcept(std::string("TORVAK: wrong format in file ") + renameFile,
                          kExitRenameFileFormat, true);
        std::string oldName = Trim(std::string_view(line).substr(0, separator));
        std::string newName = Trim(std::string_view(line).substr(separator + 1));
        NormalizeSlashes(oldName);
        NormalizeSlashes(newName);
        renameTable[oldName] = newName;
    }
}

void COptions::AddRenamedFiles() {
    for (const auto& [oldName, newName] : renameTable)
        fileList.push_back(oldName);
}

void COptions::NormalizeFileList() {
    for (std::string& entry : fileList) {
        if (entry.empty())
            continue;
        NormalizeSlashes(entry);
        if (entry.ends_with('/'))
            entry.pop_back();
    }
    std::sort(fileList.begin(), fileList.end());
    if (std::find(fileList.begin(), fileList.end(), ".") != fileList.end()) {
        std::erase(fileList, ".");
        fileList.emplace_back("*");
    }
    fileList.erase(std::unique(fileList.begin(), fileList.end()), fileList.end());
}

void COptions::LookUpRename(const std::string& name, std::string& target) const {
    const auto it = renameTable.find(name);
    if (it != renameTable.end())
        target = it->second;
}

} // namespace torvak
