/*
 * Wires the manifest library into the archive commands. ArchiveManifest owns one manifest context
 * and one file entry, and entries call Begin, Update for each chunk and Finish for each regular
 * file to add or check its digest. PrepareSigning re-reads an existing archive into that context
 * before new entries are added. WriteSignature signs the collected manifest and archives it, and
 * VerifyArchiveSignature loads and validates a signature before entries are checked. Library
 * results other than OK become manifest or signature exceptions through RaiseResult or
 * ReportInvalidEntries.
 */
#include "manifest/ArchiveSigning.h"

#include "archive/ArchiveFile.h"
#include "archive/EntryDataReader.h"
#include "base/CExcept.h"
#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/CommandNumbers.h"
#include "base/ExitCodes.h"
#include "base/RunContext.h"
#include "entries/CDirEntry.h"
#include "entries/CEntryWriter.h"
#include "entries/CSignedManifest.h"
#include "entries/EntryWalk.h"
#include "io/CFileStream.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestExcept.h"
#include "manifest/SignatureEntry.h"
#include "platform/Files.h"

#include <vector>

namespace torvak {

namespace {

// Fixed algorithm names for checking: a signature is validated with these whatever -H, -F or -y
// say.
constexpr const char* kCheckHash = "SHA256";
constexpr const char* kCheckFormat = "PKCS7-TSTAMP";
// Chunk size by which the CRL buffer grows while the file is read.
constexpr uint32_t kCrlReadSize = 65536;

void ShutDownManifestLibrary() {
    ManifestShutdown();
}

std::string DetailOf(ManifestContext* ctx) {
    return ManifestGetDetail(ctx);
}

// The error of a failed signing or checking step: result 8 is a signature error, any other a
// manifest error with smfCode.
[[noreturn]] void RaiseResult(ManifestContext* ctx, int result, int smfCode) {
    // Callers pass as smfCode either the failed result itself or the context's own result code.
    if (result == SMF_ESIGNATURE)
        throw CInvalSignatureExcept(DetailOf(ctx), ManifestGetVyrResult(ctx));
    throw CInvalManifestExcept(DetailOf(ctx), smfCode, ManifestGetVyrResult(ctx));
}

// Reads the whole -crl file. Raises CInvalManifestExcept (54) when it cannot be opened or
// read.
std::vector<uint8_t> ReadCrlFile(const char* name) {
    CFileStream file;
    file.Open(name, OPEN_READ);
    if (!file.IsOpen())
        throw CInvalManifestExcept(std::string("Cannot open CRL file >") + name + "<", 0, 0);
    std::vector<uint8_t> bytes;
    for (;;) {
        const size_t used = bytes.size();
        // The buffer grows by one chunk, then shrinks to what was read. A read of zero bytes ends
        // the loop, so an empty file gives an empty vector and no CRL is passed on.
        bytes.resize(used + kCrlReadSize);
        uint32_t done = 0;
        if (!file.Read(bytes.data() + used, kCrlReadSize, &done))
            throw CInvalManifestExcept("CRL file could not be read ", 0, 0);
        bytes.resize(used + done);
        if (done == 0)
            return bytes;
    }
}

// The old signature entry found while re-reading an archive.
struct OldSignature {
    std::string text;
    uint64_t headerOffset = 0;
    // Cleared as soon as the walk reaches any later entry, including a second signature entry.
    bool last = true; // no entry follows it
};

} // namespace

ArchiveManifest::ArchiveManifest()
    : m_context(std::make_unique<ManifestContext>()), m_entry(std::make_unique<ManifestEntry>()) {}

ArchiveManifest::~ArchiveManifest() {
    if (m_entry)
        m_entry->ReleaseName();
    ManifestRelease(m_context.get());
}

bool ArchiveManifest::Begin(const std::string& name) {
    // Clears a failure left by the previous file so that each file starts afresh.
    m_failed = false;
    return ManifestOpenFile(m_context.get(), m_entry.get(), name.data(), name.size(), false) ==
           SMF_OK;
}

bool ArchiveManifest::Update(const uint8_t* data, uint32_t length) {
    // After the first failed chunk, the rest of that file is skipped and every Update returns
    // false until Finish.
    if (m_failed)
        return false;
    if (ManifestUpdateFile(m_entry.get(), data, length) != SMF_OK)
        m_failed = true;
    return !m_failed;
}

bool ArchiveManifest::Finish() {
    // The file is closed even after a failed update. The result counts as good only when no update
    // failed and the close succeeded, and the flag is reset for the next file.
    const int result = ManifestCloseFile(m_entry.get());
    const bool ok = !m_failed && result == SMF_OK;
    m_failed = false;
    return ok;
}

void ArchiveManifest::RaiseHashError(const std::string& text, bool withDetail) {
    std::string detail = text;
    if (withDetail)
        detail += " Error \n" + DetailOf(m_context.get());
    throw CInvalManifestExcept(detail, 0, 0);
}

int InitForChecking(ManifestContext* ctx, RunContext& tool) {
    const int result =
        ManifestInit(ctx, tool.Options().cryptoLibrary, kCheckHash, kCheckFormat, kCheckHash);
    // Registered whether or not the initialisation succeeded, so the library is shut down at the
    // end of the run in either case.
    tool.SetManifestShutdown(&ShutDownManifestLibrary);
    return result;
}

int ValidateManifestText(ManifestContext* ctx, std::string_view text, RunContext& tool,
                         bool checkLocalFiles) {
    const COptions& options = tool.Options();
    std::vector<uint8_t> crl;
    // Without -crl, or with an empty CRL file, a null pointer and length 0 are passed.
    if (options.crlFile != nullptr)
        crl = ReadCrlFile(options.crlFile);
    const int result = ManifestValidate(ctx, text.data(), text.size(), options.keyName,
                                        options.password, crl.empty() ? nullptr : crl.data(),
                                        crl.size(), checkLocalFiles, options.verbose);
    // A good signature without CRL, one made with the validation key, one without time stamp
    // or checked with the caller's key are accepted; the report tells which.
    const bool loggable = ManifestGetCategory(ctx) == MANIFEST_CATEGORY_LOGGABLE_WARNING &&
                          *ManifestGetDetail(ctx) != '\0';
    // A loggable warning counts only when it carries a detail text; that detail stays in ctx,
    // where PrintSignatureInfo can print it.
    if (loggable || result == SMF_ESIGNATURE_EXTERNAL)
        return SMF_OK;
    return result;
}

SigningStart PrepareSigning(ArchiveManifest& manifest, const std::string& archiveName,
                            RunContext& tool) {
    const COptions& options = tool.Options();
    ManifestContext* ctx = manifest.Context();
    int result = ManifestInit(ctx, options.cryptoLibrary, options.hashAlgorithm,
                              options.signatureFormat, options.signatureHash);
    tool.SetManifestShutdown(&ShutDownManifestLibrary);
    if (result != SMF_OK)
        throw CInvalManifestExcept(DetailOf(ctx), result, 0);

    SigningStart start;
    // A new archive has no existing entries to hash, so no offset is set and hadSignature stays
    // false.
    if (tool.Command() == kCommandCreate)
        return start;

    // Every existing regular file gets its line, in archive order; the old signature entry is
    // read (and with -V validated), never hashed.
    ArchiveFile archive(archiveName, OPEN_READ);
    EntryWalk walk(archive, tool);
    // With the digest set, Process(archive, true) below hashes each regular file's data into this
    // manifest.
    walk.SetDigest(&manifest);
    std::optional<OldSignature> old;
    auto oldContext = std::make_unique<ManifestContext>();
    bool oldLoaded = false;
    uint32_t invalid = 0;
    int failed = SMF_OK;
    for (CDirEntry* entry = walk.FirstEntry(); entry != nullptr; entry = walk.NextEntry()) {
        // Runs before the signature test, so a second signature entry also marks the first as not
        // last, and the archive is refused below.
        if (old)
            old->last = false;
        if (entry->IsManifest()) {
            if (old)
                continue; // only the first signature entry counts
            const EntryHeader& header = entry->Header();
            OldSignature found;
            // The walk has already read the header, name and extra field, so subtracting their
            // lengths from the current position gives the offset where the signature entry's
            // header starts.
            found.headerOffset =
                archive.Position() - kEntryHeaderSize - header.nameLength - header.extraLength;
            if (HasDataBlocks(header)) {
                ReadEntryData(archive, header, entry->GetName(),
                              [&](const uint8_t* data, uint32_t length) {
                                  found.text.append(reinterpret_cast<const char*>(data), length);
                              });
            }
            old = std::move(found);
            if (options.verifySignature) {
                // The old signature goes into its own context, so the new manifest in ctx is
                // untouched and can be compared with it after the walk.
                failed = InitForChecking(oldContext.get(), tool);
                if (failed == SMF_OK)
                    failed = ValidateManifestText(oldContext.get(), old->text, tool, false);
                if (failed != SMF_OK)
                    break;
                oldLoaded = true;
            }
            continue;
        }
        if (!entry->NeedsHash())
            continue;
        entry->Process(archive, true);
        if (!entry->IsHashValid())
            ++invalid;
    }
    walk.ReleaseEntry();
    if (failed != SMF_OK)
        RaiseResult(oldContext.get(), failed, failed);

    // The old manifest is loaded only with -V, so only then is the content compared.
    if (oldLoaded && ManifestCompare(ctx, oldContext.get()) != SMF_OK) {
        throw CInvalManifestExcept("Archive " + archiveName +
                                       " is already signed, but the content was modified.\n"
                                       "        This is not supported!",
                                   0, 0);
    }
    start.hadSignature = old.has_value();
    // With invalid files no offset is set; ReportInvalidEntries below raises in that case anyway.
    if (invalid == 0 && old) {
        if (!old->last) {
            throw CInvalManifestExcept(
                "Archive " + archiveName +
                    " has entries after its signature entry, which a new signature written in "
                    "its place would destroy; nothing was written",
                0, 0);
        }
        start.overwriteFrom = old->headerOffset;
    }
    ReportInvalidEntries(manifest, invalid);
    return start;
}

void ReportInvalidEntries(ArchiveManifest& manifest, uint32_t count) {
    if (count == 0)
        return;
    ManifestContext* ctx = manifest.Context();
    std::string detail = DetailOf(ctx);
    // Example: 3 invalid files give "3 files of the archive are invalid:" followed by the
    // library's messages; a single one gives the messages alone.
    if (count > 1)
        detail = std::to_string(count) + " files of the archive are invalid:\n" + detail;
    throw CInvalManifestExcept(detail, ManifestGetResult(ctx), ManifestGetVyrResult(ctx));
}

void WriteSignature(ArchiveManifest& manifest, CEntryWriter& writer, const std::string& archiveName,
                    RunContext& tool) {
    const COptions& options = tool.Options();
    ManifestContext* ctx = manifest.Context();
    int result = SMF_OK;
    // The -manifest file is compared only with -V or -S; otherwise signing starts from OK.
    if ((options.verifySignature || options.sign) && options.manifestFile != nullptr)
        result = ManifestCompareExternal(ctx, options.manifestFile);
    if (result == SMF_OK)
        result = ManifestSign(ctx, options.keyName, options.password, options.tsaUrl, options.proxy,
                              nullptr, nullptr);
    if (result != SMF_OK)
        RaiseResult(ctx, result, result);

    CSignedManifest entry(tool, std::string(kSignatureName));
    // The entry's text is the signed manifest that the context holds after ManifestSign.
    entry.SetText(ctx->TextView());
    writer.AddEntry(entry);
    if (options.verbose)
        tool.LogMan().Print("TORVAK: Signature of archive " + archiveName +
                            " was successfully created");
}

void VerifyArchiveSignature(ArchiveManifest& manifest, ArchiveFile& archive, RunContext& tool) {
    const COptions& options = tool.Options();
    ManifestContext* ctx = manifest.Context();
    // Read before the check of SignatureSeen; when a signature was seen but no entry text came
    // back, an empty text is validated.
    const std::optional<SignatureEntryText> entry = ReadSignatureEntry(archive);
    int result = SMF_OK;
    if (archive.SignatureSeen()) {
        result = InitForChecking(ctx, tool);
        if (result == SMF_OK) {
            const std::string_view text = entry ? std::string_view(entry->text) : "";
            result = ValidateManifestText(ctx, text, tool, false);
        }
    } else if (options.verifySignature) {
        throw CExcept("TORVAK: " + archive.Name() + " is not digitally signed", kExitNotSigned,
                      true);
    }
    // The comparison runs only when the -manifest file exists; a missing file is not an error
    // here.
    if (result == SMF_OK && options.manifestFile != nullptr &&
        platform::TestExistence(options.manifestFile)) {
        // An unsigned archive (-S alone) is compared through the default context.
        if (!archive.SignatureSeen())
            ctx = nullptr;
        result = ManifestCompareExternal(ctx, options.manifestFile);
    }
    if (result != SMF_OK)
        RaiseResult(ctx, result, ManifestGetResult(ctx));
}

void CheckEntryDigest(CDirEntry& entry, ArchiveFile& archive, uint32_t& count) {
    // Entries that need no hash are neither read nor counted.
    if (!entry.NeedsHash())
        return;
    entry.Process(archive, true);
    if (!entry.IsHashValid())
        ++count;
}

void PrintSignatureInfo(ManifestContext* ctx, RunContext& tool, const char* unknownType) {
    if (!tool.Options().verbose)
        return;
    const char* type = ManifestGetSignerType(ctx);
    // The library reports an unknown signer type as the text NULL, which is replaced only when the
    // caller gives a replacement.
    if (unknownType != nullptr && std::string_view(type) == "NULL")
        type = unknownType;
    const char* subject = ManifestGetSubject(ctx);
    const char* issuer = ManifestGetIssuer(ctx);
    CLogMan& log = tool.LogMan();
    log.Print(std::string("TORVAK: Error category    >") + ManifestCategoryName(ctx) + "<");
    const std::string detail = DetailOf(ctx);
    // The reason is printed only when the category is not OK and there is a detail text; category,
    // subject, issuer and type are always printed with -v.
    if (!detail.empty() && ManifestGetCategory(ctx) != MANIFEST_CATEGORY_OK)
        log.Print("TORVAK: Validation reason >" + detail + "<");
    log.Print(std::string("TORVAK: Signature Subject >") + subject + "<");
    log.Print(std::string("TORVAK: Signature Issuer  >") + issuer + "<");
    log.Print(std::string("TORVAK: Signature Type    >") + type + "<");
}

} // namespace torvak
