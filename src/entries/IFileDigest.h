#pragma once

#include <cstdint>
#include <string>

namespace torvak {

// The manifest digest of regular files, as the entries see it: one object per archive, used
// for one file after another. While an archive is written (create, append, sign) every file's
// digest becomes a line of the archive's manifest; while an archive is checked (list, extract,
// verify) every file's line is looked up and its digest compared. The signing code implements
// it; the entries only feed it the data they read, in order.
class IFileDigest {
public:
    virtual ~IFileDigest() = default;

    // Begins the digest of the file stored under name (local code page). False when it cannot
    // be begun; when checking, also when the manifest has no line for name.
    virtual bool Begin(const std::string& name) = 0;

    // Adds length bytes of the file's data. False when the digest failed (it stays failed
    // until the next Begin).
    virtual bool Update(const uint8_t* data, uint32_t length) = 0;

    // Finishes the digest: when writing, adds the file's line; when checking, compares it with
    // the file's line. False on any failure since Begin, and when the digest differs.
    virtual bool Finish() = 0;

    // Raises the manifest error of a file that cannot be hashed while an archive is written:
    // text, followed (withDetail) by " Error \n" and the messages the manifest collected.
    [[noreturn]] virtual void RaiseHashError(const std::string& text, bool withDetail) = 0;
};

} // namespace torvak
