#pragma once
// The directories an extraction writes into, kept open from one file to the next. Archives
// list the files of a directory one after another, so the directory the last file went into
// is nearly always the next one's too: reaching it again component by component (an open and
// a close per component, for every file) is then saved.
//
// Holding a descriptor open is as safe as reaching the directory again: it was reached without
// following links, and a link planted on the way afterwards changes nothing for a descriptor.
// Extraction never removes or renames a directory, so the directory a name led to stays the
// one it leads to, unless someone else moves it; a file then lands in the directory that was
// checked, never in the place a link points to.
//
// They also keep what the run has learnt about unnamed files (platform/UnnamedFile.h): how
// this process gives them a name, and for each directory whether its file system makes them
// and whether its files are new or replace files that are there already.

#include "platform/DirectoryHandle.h"
#include "platform/UnnamedFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace torvak {

// One open directory, closed when the last holder lets it go.
class OpenDirectory {
public:
    explicit OpenDirectory(platform::DirectoryHandle handle) : m_handle(handle) {}
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;
    platform::DirectoryHandle Handle() const { return m_handle; }

    // False once the directory's file system has refused to make an unnamed file, or once a
    // file written into it found its name taken: the files after it go by a temporary name,
    // which replaces an existing target in one rename, without trying a name that is taken.
    bool TakesUnnamedFiles() const { return m_unnamedFiles; }
    void RefuseUnnamedFiles() { m_unnamedFiles = false; }

private:
    platform::DirectoryHandle m_handle;
    bool m_unnamedFiles = true;
};

class ExtractionDirectories {
public:
    // The directory remembered under key, or null.
    std::shared_ptr<OpenDirectory> Find(const std::string& key) const {
        return key == m_key ? m_directory : nullptr;
    }
    // Remembers directory under key (the one remembered before is let go).
    void Remember(const std::string& key, std::shared_ptr<OpenDirectory> directory) {
        m_key = key;
        m_directory = std::move(directory);
    }
    // How unnamed files are named in this run: Unknown until the first one is made.
    platform::UnnamedLinkMethod& UnnamedLink() { return m_unnamedLink; }

    // The process's file-creation mask, read the first time it is asked for. False when it
    // cannot be told (no file is then created with its final permissions).
    bool CreationMask(uint32_t& mask);

    // Lets every directory go.
    void Clear() {
        m_key.clear();
        m_directory.reset();
    }

private:
    std::string m_key;
    std::shared_ptr<OpenDirectory> m_directory;
    platform::UnnamedLinkMethod m_unnamedLink = platform::UnnamedLinkMethod::Unknown;
    int m_creationMask = -2; // -2: not read yet; -1: unknown
};

} // namespace torvak
