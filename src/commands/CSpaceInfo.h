#pragma once
// The free-space check of the list command (-t with -s): adds up, per volume, how many bytes an
// extraction of the listed entries would need, compares that with the free space and produces
// a short report.
//
// Each listed entry is mapped to the path extraction would write (the -R directory or ".",
// joined with the entry name unless the name is absolute) and to the deepest directory on that
// path that exists already: the volume of that directory is where the bytes will go. A file
// that exists at the path will be overwritten, so its size is subtracted. Entries are gathered
// into volume records: an entry joins the first record whose directory equals its own, or whose
// directory text contains its directory's text (or is contained in it) and lies on the same
// volume; otherwise it opens a new record. Volumes are told apart by their free space
// (SameVolume): two directories with equal free space count as one volume.
//
// When no prefix of a relative path exists (for example -R names a directory that does not
// exist yet and has no existing parent in the path), the entry is counted against the current
// directory ".": a relative path is resolved from the current working directory, so that is
// the existing directory the missing ones will be created in, and the report names it as the
// current working directory. The walk never looks before the first character of the path.

#include "base/CUserInfo.h"

#include <string>
#include <vector>

namespace torvak {

class RunContext;

class CSpaceInfo : public CUserInfo {
public:
    // tool receives result code 30 when GetText finds space missing; the -R directory is taken
    // from its options record.
    explicit CSpaceInfo(RunContext& tool);

    // Counts an entry of the given uncompressed size (size high * 2^32 + size low) under its
    // name. Directories are added too; their size 0 adds nothing. Raises CDiskSpaceExcept when
    // the volume comparison cannot read a free-space figure, and the CExcept of
    // GetDiskFreeSpace (number 38) when the query fails.
    void AddSize(const std::string& name, double size);

    // The report, beginning with a line break:
    //   nothing needed:  "The extraction does not require free disk space (maybe" ... four lines
    //   enough space:    "The extraction requires approximately..." and a volume line per record
    //   space missing:   "There is free space missing... " and a volume line for each volume
    //                    on which less than one byte would be left, showing the amount missing;
    //                    the tool's result code becomes 30
    // A volume line is a tab, the amount in KB right-aligned in 15 characters without decimals,
    // " KB in " and the directory ("." is shown as the current working directory, or as
    // "the current directory" when that cannot be read); volume lines are not separated by line
    // breaks. Free space is read from the volumes at each call; an unknown free space (-1)
    // counts as missing space. Raises the CExcept of GetDiskFreeSpace (38) when a query fails.
    std::string GetText() const override;

    // The deepest existing directory on path: path is cut at each '/' or '\' from its end
    // backwards and the first prefix that exists is the answer. "/" when path begins with '/'
    // and no longer prefix exists; "." when no prefix of any other path exists.
    static std::string TargetDirectory(const std::string& path);

    struct Volume {
        std::string directory; // the existing directory the first entry of the volume goes to
        double needed = 0;     // bytes needed there (always positive)
    };
    const std::vector<Volume>& Volumes() const { return m_volumes; }

private:
    RunContext& m_tool;
    std::vector<Volume> m_volumes;
};

} // namespace torvak
