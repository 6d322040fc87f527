/*
 * FindFirst splits the pattern into a directory and a last component, collects the matching names
 * into a heap-allocated SearchState and hands that state out as the search handle. NextRecord
 * advances the state's index and asks the platform for each name's record, so FindFirst and
 * FindNext share it and names that have vanished are skipped. FindClose frees the state.
 */
#include "io/DirectoryListing.h"

#include "base/NameUtils.h"
#include "platform/DirectoryNames.h"
#include "platform/Files.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace torvak {

struct SearchState {
    std::string directory;          // "" for the current directory
    std::vector<std::string> names; // matches in byte order
    size_t next = 0;                // index of the next match to report
};

namespace {

// "a" and "b" give "a/b"; "/" and "b" give "/b" without a doubled slash; "" and "b" give "b".
std::string JoinDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Reports the next match that still exists.
bool NextRecord(SearchState& state, platform::ListingRecord& record) {
    while (state.next < state.names.size()) {
        const std::string& name = state.names[state.next++];
        if (platform::GetListingRecord(JoinDirectory(state.directory, name), name, record))
            return true;
    }
    return false;
}

} // namespace

SearchHandle FindFirst(const std::string& pattern, platform::ListingRecord& record) {
    const size_t slash = pattern.rfind('/');
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::string directory;
    if (slash != std::string::npos)
        directory = slash == 0 ? "/" : pattern.substr(0, slash);
    // A pattern ending in '/' has no last component and matches nothing.
    if (last.empty())
        return kInvalidSearchHandle;

    auto state = std::make_unique<SearchState>();
    state->directory = directory;
    if (last.find_first_of("*?") == std::string::npos) {
        // One object: no need to read the whole directory.
        state->names.push_back(last);
    } else {
        std::vector<std::string> names;
        if (!platform::ListDirectoryNames(directory, names))
            return kInvalidSearchHandle;
        // Every directory holds "." and ".." for the search, as on Windows, so that "dir/*"
        // matches something even in an empty directory (callers skip the two).
        names.push_back(".");
        names.push_back("..");
        // Sorting before matching gives the ascending order, and "." and ".." sort in with the
        // other names.
        std::sort(names.begin(), names.end());
        for (auto& name : names)
            if (MatchWildcard(name, last))
                state->names.push_back(std::move(name));
    }
    // Taking the first record here means that a search whose every match has vanished returns no
    // handle, and unique_ptr frees the state.
    if (!NextRecord(*state, record))
        return kInvalidSearchHandle;
    return state.release();
}

bool FindNext(SearchHandle handle, platform::ListingRecord& record) {
    if (handle == kInvalidSearchHandle)
        return false;
    return NextRecord(*handle, record);
}

void FindClose(SearchHandle handle) {
    delete handle;
}

int GetEntryType(const platform::ListingRecord& record) {
    if (record.attributes & platform::kAttributeDirectory)
        return kEntryTypeDirectory;
    if (EndsWith(record.fileName, ".lnk"))
        return kEntryTypeShortcut;
    return kEntryTypeRegularFile;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    // Only text is folded to lower case, so ".LNK" in a name matches ".lnk", but an upper-case
    // suffix never matches.
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace torvak
