#pragma once
// Walking the entries of an archive being read as entry objects: the archive reader hands out
// plain records (ArchiveFile::FirstEntry, NextEntry), and this turns each into a CFile,
// CDirectory, CLink or CSignedManifest, built in storage reserved once per kind. At most one entry
// object is alive at a time; moving on, releasing or destroying the walk destroys it (closing its
// stream).

#include <memory>
#include <string>

namespace torvak {

class ArchiveFile;
class CDirEntry;
class IFileDigest;
class ExtractionDirectories;
class RunContext;
struct ArchiveEntry;

class EntryWalk {
public:
    // archive and context must outlive the walk; the entry objects belong to context.
    EntryWalk(ArchiveFile& archive, RunContext& context);
    ~EntryWalk();

    EntryWalk(const EntryWalk&) = delete;
    EntryWalk& operator=(const EntryWalk&) = delete;

    // ArchiveFile::FirstEntry and NextEntry (with their results and errors), as entry
    // objects. The entry object returned before is destroyed first.
    CDirEntry* FirstEntry();
    CDirEntry* NextEntry();

    // The manifest digest that regular files are checked against from the next entry on (not
    // owned; null: none).
    void SetDigest(IFileDigest* digest) { m_digest = digest; }

    // Destroys the current entry object (closing its stream) and makes the archive forget
    // its entry.
    void ReleaseEntry();

    // Entries built from now on extract into directories kept open in directories (not
    // owned; must outlive the walk's entries).
    void SetExtractionDirectories(ExtractionDirectories* directories) {
        m_directories = directories;
    }

private:
    // Releases the current object, then builds one for record (null stays null).
    CDirEntry* Build(const ArchiveEntry* record);
    void ReleaseObject();

    ArchiveFile& m_archive;
    RunContext& m_context;
    IFileDigest* m_digest = nullptr;
    ExtractionDirectories* m_directories = nullptr;
    struct Slots;
    std::unique_ptr<Slots> m_slots;
};

} // namespace torvak
