/*
 * Decides how a link-named entry is archived. When resolution is on, Resolve swaps the entry's
 * name for its symbolic-link target and picks the archive name, and Stat then takes the header
 * type from the listing record before the common stat. With resolution off, Resolve does nothing
 * and Stat describes the link itself as a shortcut.
 */
#include "entries/CLink.h"

#include "base/COptions.h"
#include "base/RunContext.h"
#include "io/DirectoryListing.h"
#include "platform/Files.h"
#include "platform/SymbolicLinks.h"

namespace torvak {

CLink::CLink(RunContext& context, const std::string& name, const platform::ListingRecord* listing)
    : CDirEntry(context, name, listing) {}

CLink::~CLink() = default;

bool CLink::Stat(EntryHeader& header) {
    if (m_context.Options().resolveLinks) {
        const bool directory =
            m_listing != nullptr && (m_listing->attributes & platform::kAttributeDirectory) != 0;
        // With no listing record, the entry's own name decides whether the ".lnk" type applies.
        const std::string& listedName = m_listing != nullptr ? m_listing->fileName : m_name;
        if (directory)
            header.type = kTypeDirectory;
        else if (EndsWith(listedName, ".lnk"))
            header.type = kTypeShortcut;
        else
            header.type = kTypeRegular;
        return CommonStat(header);
    }
    if (!CommonStat(header))
        return false;
    // Clearing the three bits of mask 0xE000 first keeps the stat's own type bits from mixing with
    // kModeLink.
    header.mode = (header.mode & ~uint32_t{0xE000}) | kModeLink;
    header.type = kTypeShortcut;
    return true;
}

bool CLink::Resolve() {
    const COptions& options = m_context.Options();
    if (!options.resolveLinks)
        return true;
    std::string target;
    switch (platform::ResolveSymbolicLink(m_name, target)) {
    case platform::LinkResolution::NotALink:
        // A regular ".lnk" file is archived with its own bytes.
        return platform::TestExistence(m_name);
    case platform::LinkResolution::Dangling:
        return false;
    case platform::LinkResolution::Resolved:
        break;
    }
    m_name = target;
    if (options.absolutePaths) {
        m_archiveName = target;
    } else {
        const size_t slash = target.rfind('/');
        m_archiveName = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    return true;
}

} // namespace torvak
