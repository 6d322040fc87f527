/*
 * Reads the manifest file into memory, prepares a checking context, validates the text with it and
 * reports the outcome through the log and the exit code. Read and validation failures are printed
 * and set the manifest-differs code instead of being raised. The context is released on both
 * validation paths, after its detail text or signature info has been used.
 */
#include "commands/CSignatureVerify.h"

#include "base/CLogMan.h"
#include "base/COptions.h"
#include "base/ExitCodes.h"
#include "base/RunContext.h"
#include "io/CFileStream.h"
#include "manifest/ArchiveSigning.h"
#include "manifest/Manifest.h"

#include <memory>
#include <new>
#include <string>

namespace torvak {

namespace {

constexpr uint32_t kReadSize = 65536;

// Reads the whole file; false when it cannot be read. Raises std::bad_alloc.
bool ReadWhole(CFileStream& file, std::string& text) {
    // Grows the buffer by 65536 bytes per round and reads into the new tail until a read returns 0
    // bytes, so a 100000-byte file takes three rounds: 65536, 34464, then 0.
    for (;;) {
        const size_t used = text.size();
        text.resize(used + kReadSize);
        uint32_t done = 0;
        const bool ok = file.Read(text.data() + used, kReadSize, &done);
        // Trims the unused tail before ok is tested, so text holds only bytes actually read, even
        // after a failed read.
        text.resize(used + done);
        if (!ok)
            return false;
        if (done == 0)
            return true;
    }
}

} // namespace

void CSignatureVerify::Execute() {
    const COptions& options = m_tool.Options();
    CLogMan& log = m_tool.LogMan();
    // The -manifest name is used only when no -f argument was given; otherwise the run context's
    // archive name is used.
    const std::string name = options.archiveArg == nullptr && options.manifestFile != nullptr
                                 ? std::string(options.manifestFile)
                                 : m_tool.ArchiveName();

    CFileStream file;
    file.Open(name, OPEN_READ);
    if (!file.IsOpen()) {
        log.Print("TORVAK: Manifest file was not found ");
        m_tool.SetExitCode(kExitManifestDiffers);
        return;
    }
    std::string text;
    try {
        if (!ReadWhole(file, text)) {
            log.Print("TORVAK: Manifest file was not found ");
            m_tool.SetExitCode(kExitManifestDiffers);
            return;
        }
    } catch (const std::bad_alloc&) {
        log.Print("TORVAK: Manifest File Buffer could not be created ");
        m_tool.SetExitCode(kExitManifestDiffers);
        return;
    }
    file.Close();

    auto ctx = std::make_unique<ManifestContext>();
    int result = InitForChecking(ctx.get(), m_tool);
    if (result == SMF_OK)
        result = ValidateManifestText(ctx.get(), text, m_tool, true);
    if (result != SMF_OK) {
        log.Print(std::string("TORVAK: Manifest verification failed with with ErrorCode: \n"
                              "ERROR:  ") +
                  ManifestGetDetail(ctx.get()));
        m_tool.SetExitCode(kExitManifestDiffers);
        ManifestRelease(ctx.get());
        return;
    }
    m_tool.SetExitCode(0);
    log.Print("TORVAK:  Signature of manifest " + name + " was successfully validated");
    PrintSignatureInfo(ctx.get(), m_tool, kSignerExternal);
    ManifestRelease(ctx.get());
}

} // namespace torvak
