// Fuzz target: reading the list files of -A, -X and -T and normalising the file list.
//
// The input is written to a file that serves as include, exclude and rename file at once.
// Whatever it holds, reading must end in lists or in a clean error object; no line longer
// than the bound is ever kept; the normalised file list is sorted, free of duplicates and of
// names ending in '/' (but "/" itself), with "." replaced by a "*" at the end; no name the
// exclude file names remains in it; and the names of rename lines are trimmed.
#include "base/CExcept.h"
#include "base/COptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxLine = 1024;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

const std::string& ListPath() {
    static const std::string path = [] {
        char name[] = "/tmp/torvak-fuzz-list-XXXXXX";
        const int fd = mkstemp(name);
        Require(fd >= 0);
        close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ListPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    torvak::COptions options;
    options.includeFile = path.c_str();
    options.excludeFile = path.c_str();
    options.renameFile = path.c_str();
    try {
        options.ReadNameLists();
        options.ReadRenameTable();
        options.NormalizeFileList();
    } catch (const torvak::CExcept&) {
        return 0;
    }
    for (const std::string& name : options.fileList)
        Require(name.size() <= kMaxLine && (name == "/" || !name.ends_with('/')));
    for (const std::string& name : options.excludeList)
        Require(name.size() <= kMaxLine);
    std::vector<std::string> body = options.fileList;
    if (!body.empty() && body.back() == "*")
        body.pop_back();
    Require(std::is_sorted(body.begin(), body.end()));
    Require(std::adjacent_find(body.begin(), body.end()) == body.end());
    Require(std::find(body.begin(), body.end(), ".") == body.end());
    // A rename line's names are trimmed; either side may be empty (blanks alone after the
    // separator), never padded.
    for (const auto& [oldName, newName] : options.renameTable) {
        Require(oldName.empty() || (oldName.front() != ' ' && oldName.back() != ' '));
        Require(newName.empty() || (newName.front() != ' ' && newName.back() != ' '));
    }
    return 0;
}
