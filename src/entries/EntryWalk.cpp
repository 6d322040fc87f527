#include "entries/EntryWalk.h"

#include "archive/ArchiveFile.h"
#include "entries/CDirectory.h"
#include "entries/CFile.h"
#include "entries/CLink.h"
#include "entries/CSignedManifest.h"

#include <optional>

namespace torvak {

// Storage for one entry object of each kind, reused for every entry of that kind.
struct EntryWalk::Slots {
    std::optional<CFile> file;
    std::optional<CDirectory> directory;
    std::optional<CLink> link;
    std::optional<CSignedManifest> signature;
};

EntryWalk::EntryWalk(ArchiveFile& archive, RunContext& context)
    : m_archive(archive), m_context(context), m_slots(std::make_unique<Slots>()) {}

EntryWalk::~EntryWalk() = default;

CDirEntry* EntryWalk::FirstEntry() {
    ReleaseObject();
    return Build(m_archive.FirstEntry());
}

CDirEntry* EntryWalk::NextEntry() {
    ReleaseObject();
    return Build(m_archive.NextEntry());
}

void EntryWalk::ReleaseEntry() {
    ReleaseObject();
    m_archive.ReleaseEntry();
}

void EntryWalk::ReleaseObject() {
    m_slots->file.reset();
    m_slots->directory.reset();
    m_slots->link.reset();
    m_slots->signature.reset();
}

CDirEntry* EntryWalk::Build(const ArchiveEntry* record) {
    if (record == nullptr)
        return nullptr;
    const EntryType& type = record->header.type;
    CDirEntry* entry = nullptr;
    if (record->signature) {
        entry = &m_slots->signature.emplace(m_context, record->name);
    } else if (type == kTypeRegular) {
        CFile& file = m_slots->file.emplace(m_context, record->name, nullptr);
        file.SetHashHandle(m_digest);
        // The manifest lists the file under its stored name, whatever -lower or -flat present.
        file.SetArchiveName(record->archiveName);
        entry = &file;
    } else if (type == kTypeDirectory) {
        entry = &m_slots->directory.emplace(m_context, record->name, nullptr);
    } else {
        // The reader hands out links and shortcuts only besides the kinds above.
        const LinkName split = SplitLinkName(record->name);
        CLink& link = m_slots->link.emplace(m_context, split.name, nullptr);
        link.SetTarget(split.target);
        entry = &link;
    }
    entry->Header() = record->header;
    entry->SetExtraData(record->extra);
    entry->SetExtractionDirectories(m_directories);
    return entry;
}

} // namespace torvak
