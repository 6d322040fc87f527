#pragma once
// How many bytes of file data a create or append run is about to read: the sizes of the
// regular files (and shortcuts) that the names of the file list name, match, or hold below
// them, found the way the create walk finds them (wildcards in the last component, directories
// entered depth first, a directory reached again through a link on the current path not
// entered again). It only tells the progress line its total: nothing is reported, exclusions
// and the archive itself are not taken off, so the figure is an estimate.

#include <cstdint>
#include <string>
#include <vector>

namespace torvak {

// Sum of the sizes of the files the names find, relative to the current directory.
uint64_t CountInputBytes(const std::vector<std::string>& fileList);

} // namespace torvak
