// Setting the manifest library up and down: the process-wide state, ManifestInit and
// ManifestShutdown.

#include "manifest/Manifest.h"
#include "manifest/ManifestProcess.h"
#include "manifest/ManifestRecord.h"
#include "manifest/ManifestText.h"
#include "manifest/ManifestTrace.h"
#include "platform/DynamicLibrary.h"

#include <string>

namespace torvak {

namespace {

// Loads the cryptographic library under the library mutex. 0 or 12.
int LoadLibrary(ManifestProcess& process, ManifestContext& ctx, const char* library) {
    // A null library name becomes the empty string. The trace then shows the default library name,
    // and Load receives the empty name together with the executable's directory.
    const std::string name = library != nullptr ? library : "";
    if (!process.libraryMutex.Lock()) {
        MANIFEST_TRACE(1, "Mutex lock could not be applied!");
        MANIFEST_RECORD(ctx, "QIM Crypto Library could not be loaded");
        return SMF_ELIBRARY;
    }
    int result = SMF_OK;
    // Loading happens at most once per process. A context that calls ManifestInit while the
    // library is already loaded skips straight to the acceptance check.
    if (!process.loaded) {
        switch (process.library.Load(name, platform::ExecutableDirectory())) {
        case CryptoLibrary::LoadResult::NotLoaded:
            MANIFEST_TRACE(1, "SMF: Crypto Library >%s< could not be loaded: %s\n",
                           name.empty() ? kDefaultCryptoLibraryName : name.c_str(),
                           process.library.LoadError().c_str());
            MANIFEST_RECORD(ctx, "QIM Crypto Library could not be loaded");
            result = SMF_ELIBRARY;
            break;
        // A partly loaded library still counts as loaded. The trace notes it, and the missing
        // entry points only fail later when called.
        case CryptoLibrary::LoadResult::LoadedPartly:
            MANIFEST_TRACE(1, "SMF: Crypto Library >%s< could not load all functions.\n",
                           process.library.LoadedPath().c_str());
            [[fallthrough]];
        case CryptoLibrary::LoadResult::Loaded:
            process.loaded = true;
            process.library.Init();
            break;
        }
    }
    process.libraryMutex.Unlock();
    return result;
}

// The acceptance check of the loaded library. 0 or 12.
int CheckLibrary(const CryptoLibrary& library, ManifestContext& ctx) {
    int patchLevel = 0;
    const CryptoLibrary::Acceptance acceptance = library.Check(patchLevel);
    if (acceptance == CryptoLibrary::Acceptance::Accepted)
        return SMF_OK;
    MANIFEST_RECORD(ctx, "%s", CryptoLibrary::AcceptanceMessage(acceptance, patchLevel).c_str());
    return SMF_ELIBRARY;
}

int Init(ManifestProcess& process, ManifestContext& ctx, const char* library, const char* fileHash,
         const char* format, const char* signatureHash) {
    // The default context's SMF code is cleared even when a caller passes its own context. The
    // given context is cleared completely, so a repeated ManifestInit starts from fresh codes and
    // detail text.
    process.defaultContext.smfCode = SMF_OK;
    ctx.Clear();

    int result = LoadLibrary(process, ctx, library);
    if (result != SMF_OK)
        return result;
    result = CheckLibrary(process.library, ctx);
    if (result != SMF_OK)
        return result;

    // A null file hash name means SHA256. Names go through haParseName, so "sha-256" is accepted
    // and stored as the algorithm value, not as text.
    if (fileHash == nullptr) {
        MANIFEST_TRACE(2, "SMF: No file hash algorithm supplied, use default\n");
        fileHash = "SHA256";
    }
    ctx.fileHash = haParseName(fileHash);
    if (ctx.fileHash == HA_NONE) {
        MANIFEST_RECORD(ctx, "Invalid file hash algorithm supplied");
        return SMF_EDIGESTLIB;
    }
    // A throwaway digest is started only to learn the digest length, 32 for SHA256. If the probe
    // fails, a message is recorded but setup continues.
    HashState probe;
    if (probe.Init(ctx.fileHash))
        ctx.digestLength = probe.DigestLength();
    else
        MANIFEST_RECORD(ctx, "Initialization of HA failed");

    // The signature hash is stored by its canonical name, so "sha-512" is kept as "SHA512". A null
    // name means SHA256.
    const HaAlgorithm signing = haParseName(signatureHash != nullptr ? signatureHash : "SHA256");
    if (signing == HA_NONE) {
        MANIFEST_RECORD(ctx, "Invalid signature hash algorithm supplied");
        return SMF_EDIGESTLIB;
    }
    ctx.signatureHash = haCanonicalName(signing);

    const std::string_view requested = format != nullptr ? format : kFormatTimestamped;
    // Both checks are prefix matches, and the timestamped one must come first because
    // "PKCS7-TSTAMP" also begins with "PKCS7". "PKCS7-TSTAMP-X" becomes PKCS7-TSTAMP, "PKCS7"
    // becomes PKCS7, and "CMS" is rejected. Sign later refuses any format that is not
    // PKCS7-TSTAMP.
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
    // Never destroyed: static destructors run after thread-local storage is gone, too late to
    // call into the cryptographic library. ManifestShutdown unloads it while it is safe.
    static ManifestProcess* const process = new ManifestProcess;
    return *process;
}

ManifestContext& ResolveContext(ManifestContext* ctx) {
    return ctx != nullptr ? *ctx : TheManifestProcess().defaultContext;
}

CryptoLibrary& ManifestLibrary() {
    return TheManifestProcess().library;
}

int ManifestInit(ManifestContext* context, const char* library, const char* fileHash,
                 const char* format, const char* signatureHash) {
    ManifestTraceOpenFromEnvironment();
    ManifestProcess& process = TheManifestProcess();
    // The library mutex is created only while the library is not loaded. A failure returns
    // SMF_ERROR before any context is touched, so nothing is stored in the context.
    if (!process.loaded && !process.libraryMutex.Create(kManifestLibraryMutexName)) {
        MANIFEST_TRACE(1, "Thread Mutex could not be initialized.\n");
        return SMF_ERROR;
    }
    ManifestContext& ctx = ResolveContext(context);
    // The init lock serializes whole ManifestInit runs. Inside it, LoadLibrary takes the library
    // mutex as well.
    process.initLock.Lock();
    const int result = Init(process, ctx, library, fileHash, format, signatureHash);
    process.initLock.Unlock();
    // The code Init returns is stored in the context only if the context has no SMF code yet, and
    // that code is also the return value.
    return ManifestStoreResult(ctx, result);
}

int ManifestShutdown() {
    ManifestProcess& process = TheManifestProcess();
    if (!process.loaded)
        return SMF_OK;
    // With nothing loaded, shutdown does nothing. Otherwise the default context's owned data is
    // released first, while the library is still loaded.
    process.defaultContext.ReleaseOwned();
    if (!process.libraryMutex.Lock()) {
        MANIFEST_TRACE(1, "Mutex lock could not be applied!");
        process.defaultContext.smfCode = SMF_ERROR;
        return SMF_ERROR;
    }
    // Both locks are held while the library is unloaded and the loaded flag drops. The mutex is
    // destroyed only after its unlock, and the next ManifestInit creates it again.
    process.initLock.Lock();
    process.library.Unload();
    process.loaded = false;
    process.initLock.Unlock();
    process.libraryMutex.Unlock();
    process.libraryMutex.Destroy();
    return SMF_OK;
}

} // namespace torvak
