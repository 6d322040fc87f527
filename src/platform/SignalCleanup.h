#pragma once
// Clean-up when the process is ended by SIGINT, SIGTERM or SIGHUP: a run that is interrupted
// must leave no temporary file and no partial archive behind, and must leave an archive it was
// appending to as long as it was. Work in progress registers what to undo; when one of those
// signals arrives, the handler undoes every registered item (with async-signal-safe calls
// only), restores the signal's default action and raises it again, so the process still ends
// the way the signal asks.
//
// There are a few slots (enough for one temporary file and one archive at a time, with room to
// spare); registering when none is free returns -1 and nothing is undone for that item.

#include "platform/DirectoryHandle.h"
#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

namespace torvak::platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (a signal the process ignores stays
// ignored). Called once at start-up.
void InstallSignalCleanup();

// On a signal: remove leaf from directory (the directory handle must stay open while
// registered).
int RegisterDeleteOnSignal(DirectoryHandle directory, const std::string& leaf);

// On a signal: remove the file at path (best made absolute: the working directory may change).
int RegisterDeletePathOnSignal(const std::string& path);

// On a signal: cut the open file back to length bytes.
int RegisterTruncateOnSignal(FileHandle file, uint64_t length);

// On a signal: write size bytes (which must stay valid while registered) back at offset of
// the open file, then cut it back to length bytes. Puts back the part of an archive a run has
// begun to overwrite.
int RegisterRestoreOnSignal(FileHandle file, uint64_t offset, const void* bytes, size_t size,
                            uint64_t length);

// Forgets a registration (slot -1 is ignored).
void UnregisterOnSignal(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread while it lives; one that arrives
// meanwhile is handled when the block ends. Used where a file comes into being and its
// registration must follow without a gap, and around the creation of helper threads, which
// inherit the block and so never run the handler while the main thread is in such a gap.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    unsigned char m_saved[128]; // the previous signal mask (a sigset_t)
};

// Holds one registration and forgets it when it goes (however the holder's scope is left).
class SignalRegistration {
public:
    SignalRegistration() = default;
    explicit SignalRegistration(int slot) : m_slot(slot) {}
    ~SignalRegistration() { UnregisterOnSignal(m_slot); }
    SignalRegistration(const SignalRegistration&) = delete;
    SignalRegistration& operator=(const SignalRegistration&) = delete;
    // Forgets the registration held and holds slot instead.
    void Reset(int slot = -1) {
        UnregisterOnSignal(m_slot);
        m_slot = slot;
    }

private:
    int m_slot = -1;
};

} // namespace torvak::platform
