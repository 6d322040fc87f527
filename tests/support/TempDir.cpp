/*
 * Creates a uniquely named directory under TMPDIR or the system temporary directory, optionally
 * moving the working directory into it, and on destruction moves back, gives the owner full
 * permissions throughout the tree and removes it. The file helpers resolve relative names against
 * the directory's path, while the static queries take their paths as given.
 */
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace torvak::test {

namespace {

std::string MakeUniqueDirectory() {
    namespace fs = std::filesystem;
    // A TMPDIR that is set but empty falls back to the system temporary directory.
    const char* base = std::getenv("TMPDIR");
    const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device seed;
    // Two 32-bit draws from random_device are combined into one 64-bit seed.
    std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = root / ("torvak-test-" + std::to_string(rng() % 1000000000000ull));
        std::error_code ec;
        // create_directory returns false when the name already exists, so a collision just leads
        // to another attempt; the canonical form keeps symbolic links in the root out of Path().
        if (fs::create_directory(candidate, ec))
            return fs::canonical(candidate).string();
    }
    throw std::runtime_error("cannot create a temporary directory in " + root.string());
}

} // namespace

TempDir::TempDir(bool enter) : m_path(MakeUniqueDirectory()) {
    if (enter) {
        // Saved only when entering; an empty m_oldCwd tells the destructor there is nothing to
        // restore.
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
    }
}

TempDir::~TempDir() {
    // Every call here uses the error_code overloads, so the destructor does not throw; a step that
    // fails just leaves files behind.
    std::error_code ec;
    if (!m_oldCwd.empty())
        std::filesystem::current_path(m_oldCwd, ec);
    // Make everything writable and searchable again, then remove it.
    namespace fs = std::filesystem;
    // The root is opened up first so that it can be listed; each entry then gets owner read, write
    // and search bits so that remove_all can descend and unlink. Symbolic links are skipped
    // because permissions would follow them to their targets.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::Resolve(const std::string& name) const {
    // A name starting with '/' is used as it is; any other name, "" included, is appended to
    // Path() after a '/'.
    return !name.empty() && name[0] == '/' ? name : m_path + "/" + name;
}

void TempDir::WriteFile(const std::string& name, const std::string& content) const {
    std::string path = Resolve(name);
    // The throwing overload is used, so a parent that cannot be created raises
    // std::filesystem::filesystem_error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checked after the write, so a failed open or a short write is both reported here.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void TempDir::WriteFile(const std::string& name, const std::vector<uint8_t>& content) const {
    WriteFile(name, std::string(content.begin(), content.end()));
}

bool TempDir::Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts; on error ec is set and the
    // returned status makes exists() false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

int64_t TempDir::ModificationTime(const std::string& path) {
    auto time = std::filesystem::last_write_time(path);
    auto sys = std::chrono::file_clock::to_sys(time);
    // Flooring rounds times before 1970 down, so half a second before the epoch gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(sys.time_since_epoch()).count();
}

uint32_t TempDir::Permissions(const std::string& path) {
    // status throws when the path cannot be examined.
    return static_cast<uint32_t>(std::filesystem::status(path).permissions()) & 07777;
}

std::string TempDir::ReadFile(const std::string& name) const {
    // A file that cannot be opened yields an empty string rather than an exception.
    std::ifstream in(Resolve(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace torvak::test
