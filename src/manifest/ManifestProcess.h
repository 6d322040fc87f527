#pragma once
// The process-wide state of the manifest library: the default context that operations use
// when they are given none, the cryptographic library with its loaded flag, and the two
// locks (the critical section ManifestInit holds for its whole run, the recursive mutex held
// while the cryptographic library is loaded or unloaded).

#include "manifest/CryptoLibrary.h"
#include "manifest/ManifestContext.h"
#include "platform/Locks.h"

namespace torvak {

struct ManifestProcess {
    ManifestContext defaultContext;
    CryptoLibrary library;
    bool loaded = false;
    platform::CriticalSection initLock;
    platform::NamedRecursiveMutex libraryMutex;
};

// The one instance, created on first use.
ManifestProcess& TheManifestProcess();

// ctx, or the default context when ctx is null.
ManifestContext& ResolveContext(ManifestContext* ctx);

// The loaded cryptographic library (its entry points may be missing: calls then give 16).
CryptoLibrary& ManifestLibrary();

} // namespace torvak
