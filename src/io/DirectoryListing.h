#pragma once
// Directory search: the names of one directory that match a pattern, one listing record at a
// time, and the classification of a record as directory, regular file or shortcut.
//
// The pattern's last component may hold '*' (any run of characters, also none) and '?'
// (exactly one character); earlier components are taken literally. Every name of the
// directory is matched, names beginning with '.' included, and so are the directory's own
// entries "." and ".." (as on Windows: "dir/*" of an existing empty directory matches them,
// which tells an empty directory from a missing one; callers that walk directories skip the
// two). Matches come in ascending byte order of their names, so that archives made of the same
// tree are the same whatever order the file system keeps. A pattern without wildcards
// describes that one object (it may be "." or "..").

#include "platform/DirectorySearch.h"

#include <string>
#include <string_view>

namespace torvak {

struct SearchState;
using SearchHandle = SearchState*;
inline constexpr SearchHandle kInvalidSearchHandle = nullptr;

// Starts a search and fills record with the first match. Returns kInvalidSearchHandle when
// nothing matches or the directory cannot be read. A valid handle must be closed with
// FindClose.
SearchHandle FindFirst(const std::string& pattern, platform::ListingRecord& record);

// Fills record with the next match. False at the end or for an invalid handle. A match that
// has vanished since FindFirst is passed over. The names are read by FindFirst, so a search
// that has started cannot fail: false means there are no more matches.
bool FindNext(SearchHandle handle, platform::ListingRecord& record);

// Ends a search (an invalid handle is fine).
void FindClose(SearchHandle handle);

// Kinds returned by GetEntryType.
inline constexpr int kEntryTypeDirectory = 0;
inline constexpr int kEntryTypeRegularFile = 1;
inline constexpr int kEntryTypeShortcut = 2;

// Directory when the record has the directory attribute; otherwise shortcut when its file
// name ends in ".lnk" (any case); otherwise regular file.
int GetEntryType(const platform::ListingRecord& record);

// True when text ends in suffix, ignoring the case of ASCII letters in text; suffix is given
// in lower case.
bool EndsWith(std::string_view text, std::string_view suffix);

} // namespace torvak
