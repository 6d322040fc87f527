#include "commands/InputSize.h"

#include "base/NameUtils.h"
#include "io/DirectoryListing.h"
#include "platform/FileIdentity.h"

#include <algorithm>

namespace torvak {

namespace {

class InputSizeWalk {
public:
    uint64_t Bytes() const { return m_bytes; }

    void Name(const std::string& name) {
        if (HasWildcard(name)) {
            Pattern(name);
            return;
        }
        platform::ListingRecord record;
        const SearchHandle search = FindFirst(name, record);
        if (search == kInvalidSearchHandle)
            return;
        Found(name, record);
        FindClose(search);
    }

private:
    void Pattern(const std::string& pattern) {
        const size_t slash = pattern.rfind('/');
        // The prefix rebuilds full names from listed file names: "a/b*" gives "a", "/x*" gives
        // "/", and "x*" gives an empty prefix, so its matches stay relative.
        const std::string prefix = slash == std::string::npos ? std::string()
                                   : slash == 0               ? std::string("/")
                                                              : pattern.substr(0, slash);
        platform::ListingRecord record;
        const SearchHandle search = FindFirst(pattern, record);
        if (search == kInvalidSearchHandle)
            return;
        do {
            if (record.fileName == "." || record.fileName == "..")
                continue;
            std::string name = prefix;
            if (!name.empty() && name.back() != '/')
                name += '/';
            Found(name + record.fileName, record);
        } while (FindNext(search, record));
        FindClose(search);
    }

    void Found(const std::string& name, const platform::ListingRecord& record) {
        // Anything that is not a directory counts with its size; a directory adds nothing itself.
        if (GetEntryType(record) != kEntryTypeDirectory) {
            m_bytes += record.Size();
            return;
        }
        platform::FileIdentity identity;
        const bool known = platform::GetFileIdentity(name, identity);
        if (known && std::find(m_path.begin(), m_path.end(), identity) != m_path.end())
            return; // a loop through a link: the create walk does not enter it either
        // A directory whose identity cannot be read is still entered but not recorded, so it
        // cannot stop a loop below it.
        if (known)
            m_path.push_back(identity);
        Pattern(name + "/*");
        if (known)
            m_path.pop_back();
    }

    uint64_t m_bytes = 0;
    std::vector<platform::FileIdentity> m_path; // directories the walk is inside
};

} // namespace

uint64_t CountInputBytes(const std::vector<std::string>& fileList) {
    InputSizeWalk walk;
    for (const std::string& name : fileList)
        walk.Name(name);
    return walk.Bytes();
}

} // namespace torvak
