#pragma once
// The process-wide state of the manifest library: the default context that operations use
// when they are given none, the cryptographic library with its loaded flag, and the two
// locks (the critical section ManifestInit holds for its whole run, the recursive mutex held
// while the cryptographic library is loaded or unloaded).

#include "manifest/ManifestContext.h"
#include "manifest/VyrLibrary.h"
#include "platform/Locks.h"

namespace torvak {

struct ManifestProcess {
    ManifestContext defaultContext;
    VyrLibrary library;
    bool loaded = false;
    bool initialised = false; // qimcr_init succeeded
    void* handle = nullptr;   // the loaded library file
    platform::CriticalSection initLock;
    platform::NamedRecursiveMutex libraryMutex;
};

// The one instance, created on first use.
ManifestProcess& TheManifestProcess();

// ctx, or the default context when ctx is null.
ManifestContext& ResolveContext(ManifestContext* ctx);

// The loaded cryptographic library (its entry points may be missing: calls then give 16).
VyrLibrary& ManifestLibrary();

} // namespace torvak
