#pragma once
// Signing archives and checking their signatures: the steps the create, append and sign
// commands run around their walk, and those the list, extract and verify commands run around
// their entries. Each archive has one ArchiveManifest: the manifest context that collects the
// digests of its regular files while it is written, or holds its loaded manifest while it is
// checked, and through which the entries feed those digests (IFileDigest).
//
// Every step raises CInvalManifestExcept or CInvalSignatureExcept (ManifestExcept.h) on
// failure, chosen by the manifest library's result codes; none returns an error code.

#include "entries/IFileDigest.h"
#include "manifest/ManifestContext.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvak {

class ArchiveFile;
class CDirEntry;
class CEntryWriter;
class RunContext;

// The manifest of one archive and the digest of the file being hashed into it or checked
// against it.
class ArchiveManifest : public IFileDigest {
public:
    ArchiveManifest();
    ~ArchiveManifest() override;

    ArchiveManifest(const ArchiveManifest&) = delete;
    ArchiveManifest& operator=(const ArchiveManifest&) = delete;

    ManifestContext* Context() { return m_context.get(); }

    bool Begin(const std::string& name) override;
    bool Update(const uint8_t* data, uint32_t length) override;
    bool Finish() override;
    // Raises CInvalManifestExcept without codes (number 54).
    [[noreturn]] void RaiseHashError(const std::string& text, bool withDetail) override;

private:
    std::unique_ptr<ManifestContext> m_context;
    std::unique_ptr<ManifestEntry> m_entry;
    bool m_failed = false;
};

// Initialises ctx for checking (-L, SHA256, PKCS7-TSTAMP, SHA256) and has the manifest library
// shut down when the run ends. Returns the library's result.
int InitForChecking(ManifestContext* ctx, RunContext& tool);

// Reads the -crl file (when given) and validates the signed manifest text in ctx with -key,
// -pwd and those CRL bytes, checking the files it lists in the working directory when
// checkLocalFiles is set; the signer's names are kept when -v is set. Returns 0 when the
// signature is accepted (also with a loggable warning, or a signature checked with the
// caller's key), otherwise the library's result. Raises CInvalManifestExcept (54) when the CRL
// file cannot be opened ("Cannot open CRL file >NAME<") or read ("CRL file could not be read ").
int ValidateManifestText(ManifestContext* ctx, std::string_view text, RunContext& tool,
                         bool checkLocalFiles);

// What PrepareSigning found in an archive being appended to or signed.
struct SigningStart {
    // The archive offset of the old signature entry's header, when there was one and every
    // existing file was hashed: new entries and the new signature are written from there.
    std::optional<uint64_t> overwriteFrom;
    bool hadSignature = false;
};

// Before the walk of create, append and sign: initialises the manifest (-L, -H, -F, -y). For
// append and sign, re-reads every entry of the archive named archiveName (already checked to
// be complete) so that every existing regular file gets its manifest line in archive order;
// with -V the old signature is validated and the new manifest compared with the old one ("is
// already signed, but the content was modified"). An old signature entry that is not the
// last entry of the archive is refused: writing from its offset would destroy the entries
// behind it. Raises on every failure, also when an existing file could not be hashed.
SigningStart PrepareSigning(ArchiveManifest& manifest, const std::string& archiveName,
                            RunContext& tool);

// Raises when count is not 0: the manifest's messages (with the count first when above 1),
// SMF and VYR codes.
void ReportInvalidEntries(ArchiveManifest& manifest, uint32_t count);

// After the walk: compares with the -manifest file (with -V or -S), signs the manifest (-key,
// -pwd, -tsaurl, -proxy) and archives the signature entry "SIGNATURE.SMF" through writer.
// Prints "TORVAK: Signature of archive NAME was successfully created" with -v.
void WriteSignature(ArchiveManifest& manifest, CEntryWriter& writer, const std::string& archiveName,
                    RunContext& tool);

// Before the entries of list, extract and verify (with -V or -S): reads and validates the
// signature entry; an archive without one raises "TORVAK: NAME is not digitally signed" (59)
// with -V and passes with -S alone. Then compares with an existing -manifest file.
void VerifyArchiveSignature(ArchiveManifest& manifest, ArchiveFile& archive, RunContext& tool);

// The list command's digest check of one selected entry: reads the data of an entry that
// needs a hash without output and adds one to count when its digest is not confirmed.
void CheckEntryDigest(CDirEntry& entry, ArchiveFile& archive, uint32_t& count);

// With -v: the error category, the reason (when there is one), the signer's subject, issuer
// and type (unknownType when the manifest library knows none).
void PrintSignatureInfo(ManifestContext* ctx, RunContext& tool, const char* unknownType = nullptr);

} // namespace torvak
