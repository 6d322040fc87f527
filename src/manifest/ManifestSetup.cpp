// Setting the manifest library up and down: the process-wide state, ManifestInit and
// ManifestShutdown.

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "manifest/ManifestTrace.h"
#include "platform/LibraryLoader.h"

#include <string>

namespace torvak {

namespace {

void* Resolve(void* handle, const char* name) {
    return platform::FindLibrarySymbol(handle, name);
}

// Loads the cryptographic library under the library mutex. 0 or 12.
int LoadLibrary(ManifestProcess& process, ManifestContext& ctx, const char* library) {
    const std::string name =
        library != nullptr && library[0] != '\0' ? library : kManifestDefaultLibrary;
    if (!process.libraryMutex.Lock()) {
        MANIFEST_TRACE(1, "Mutex lock could not be applied!");
        MANIFEST_RECORD(ctx, "QIM Crypto Library could not be loaded");
        return SMF_ELIBRARY;
    }
    int result = SMF_OK;
    if (!process.loaded) {
        std::string error;
        void* handle = platform::LoadSharedLibrary(name, error);
        if (handle == nullptr) {
            MANIFEST_TRACE(1, "SMF: Crypto Library >%s< could not be loaded: %s\n", name.c_str(),
                           error.c_str());
            MANIFEST_RECORD(ctx, "QIM Crypto Library could not be loaded");
            result = SMF_ELIBRARY;
        } else {
            std::string missing;
            if (process.library.Bind(Resolve, handle, missing) != 0) {
                MANIFEST_TRACE(1, "SMF: Crypto Library >%s< could not load all functions.\n",
                               name.c_str());
                MANIFEST_TRACE(2, "SMF: missing: %s\n", missing.c_str());
            }
            process.handle = handle;
            process.loaded = true;
            process.initialised = process.library.Init() == 0;
        }
    }
    process.libraryMutex.Unlock();
    return result;
}

// The acceptance check of the loaded library. 0 or 12.
int CheckLibrary(const VyrLibrary& library, ManifestContext& ctx) {
    const QIMCR_VERSION* version = library.Version();
    if (version == nullptr || version->record_size < 56 || version->product == nullptr) {
        MANIFEST_RECORD(ctx, "Manifest verification library must be QIMCRYPTOLIB");
        return SMF_ELIBRARY;
    }
    if (version->patch < static_cast<uint32_t>(kManifestMinimumPatchLevel)) {
        MANIFEST_RECORD(ctx,
                        "QIMCRYPTOLIB patch level for software signatures must be %d but it is "
                        "%d. Please update.",
                        kManifestMinimumPatchLevel, static_cast<int>(version->patch));
        return SMF_ELIBRARY;
    }
    return SMF_OK;
}

int Init(ManifestProcess& process, ManifestContext& ctx, const char* library, const char* fileHash,
         const char* format, const char* signatureHash) {
    process.defaultContext.smfCode = SMF_OK;
    ctx.Clear();

    int result = LoadLibrary(process, ctx, library);
    if (result != SMF_OK)
        return result;
    result = CheckLibrary(process.library, ctx);
    if (result != SMF_OK)
        return result;

    if (fileHash == nullptr) {
        MANIFEST_TRACE(2, "SMF: No file hash algorithm supplied, use default\n");
        fileHash = "SHA256";
    }
    ctx.fileHash = haParseName(fileHash);
    if (ctx.fileHash == HA_NONE) {
        MANIFEST_RECORD(ctx, "Invalid file hash algorithm supplied");
        return SMF_EDIGESTLIB;
    }
    HashState probe;
    if (probe.Init(ctx.fileHash))
        ctx.digestLength = probe.DigestLength();
    else
        MANIFEST_RECORD(ctx, "Initialization of HA failed");

    const HaAlgorithm signing = haParseName(signatureHash != nullptr ? signatureHash : "SHA256");
    if (signing == HA_NONE) {
        MANIFEST_RECORD(ctx, "Invalid signature hash algorithm supplied");
        return SMF_EDIGESTLIB;
    }
    ctx.signatureHash = haCanonicalName(signing);

    const std::string_view requested = format != nullptr ? format : kFormatTimestamped;
    if (requested.rfind(kFormatTimestamped, 0) == 0) {
        ctx.signatureFormat = kFormatTimestamped;
    } else if (requested.rfind(kFormatPlain, 0) == 0) {
        ctx.signatureFormat = kFormatPlain;
    } else {
        MANIFEST_TRACE(1, "SMF: Format must be %s ", kFormatTimestamped);
        MANIFEST_RECORD(ctx, "Invalid VYR format supplied (must be PKCS7-TSTAMP)");
        return SMF_EINVARG;
    }
    return SMF_OK;
}

} // namespace

ManifestProcess& TheManifestProcess() {
    static ManifestProcess process;
    return process;
}

ManifestContext& ResolveContext(ManifestContext* ctx) {
    return ctx != nullptr ? *ctx : TheManifestProcess().defaultContext;
}

VyrLibrary& ManifestLibrary() {
    return TheManifestProcess().library;
}

int ManifestInit(ManifestContext* context, const char* library, const char* fileHash,
                 const char* format, const char* signatureHash) {
    ManifestTraceOpenFromEnvironment();
    ManifestProcess& process = TheManifestProcess();
    if (!process.loaded && !process.libraryMutex.Create(kManifestLibraryMutexName)) {
        MANIFEST_TRACE(1, "Thread Mutex could not be initialized.\n");
        return SMF_ERROR;
    }
    ManifestContext& ctx = ResolveContext(context);
    process.initLock.Lock();
    const int result = Init(process, ctx, library, fileHash, format, signatureHash);
    process.initLock.Unlock();
    return ManifestStoreResult(ctx, result);
}

int ManifestShutdown() {
    ManifestProcess& process = TheManifestProcess();
    if (!process.loaded)
        return SMF_OK;
    process.defaultContext.ReleaseOwned();
    if (!process.libraryMutex.Lock()) {
        MANIFEST_TRACE(1, "Mutex lock could not be applied!");
        process.defaultContext.smfCode = SMF_ERROR;
        return SMF_ERROR;
    }
    process.initLock.Lock();
    const QIMCR_VERSION* version = process.library.Version();
    if (process.initialised && version != nullptr && version->major > 7)
        process.library.Done();
    process.library.Unbind();
    platform::UnloadSharedLibrary(process.handle);
    process.handle = nullptr;
    process.loaded = false;
    process.initialised = false;
    process.initLock.Unlock();
    process.libraryMutex.Unlock();
    process.libraryMutex.Destroy();
    return SMF_OK;
}

} // namespace torvak
