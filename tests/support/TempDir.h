#pragma once
// A fresh, empty temporary directory per test, removed with everything in it when the object
// goes out of scope (permissions are restored first so that read-only files and directories
// do not stop the clean-up). Optionally the process's working directory is moved into it for
// the object's lifetime.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torvak::test {

class TempDir {
public:
    // Creates the directory; with enter, also changes the working directory into it.
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's absolute path (no trailing '/').
    const std::string& Path() const { return m_path; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes a file (relative to the directory, or absolute), creating parent directories.
    void WriteFile(const std::string& name, const std::string& content) const;
    void WriteFile(const std::string& name, const std::vector<uint8_t>& content) const;
    // The whole content of a file ("" when it cannot be read).
    std::string ReadFile(const std::string& name) const;

    // True when something of that name exists (a dangling symbolic link counts).
    static bool Exists(const std::string& path);
    // Modification time of a file in whole seconds since 1970 (links followed).
    static int64_t ModificationTime(const std::string& path);
    // Permission bits (07777) of a file (links followed).
    static uint32_t Permissions(const std::string& path);

private:
    std::string Resolve(const std::string& name) const;

    std::string m_path;
    std::filesystem::path m_oldCwd;
};

} // namespace torvak::test
