/*
 * Lets ordinary code register undo actions that run if SIGINT, SIGTERM or SIGHUP arrives. The
 * actions are deleting a file, truncating it, or rewriting saved bytes and then truncating.
 * Registration fills one of 16 fixed slots and returns its index, and UnregisterOnSignal frees it.
 * The handler runs every published slot, then restores the default action and raises the signal
 * again, so the process still ends by that signal. SignalBlock holds the three signals back for
 * the current thread while a scope runs.
 */
#include "platform/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

// kDeleteIn removes a leaf relative to a directory descriptor, while kDeletePath removes a full
// path.
enum Kind : int { kFree = 0, kDeleteIn = 1, kDeletePath = 2, kTruncate = 3, kRestore = 4 };

constexpr int kSlots = 16;
constexpr size_t kMaxPath = 4096;

struct Slot {
    std::atomic<int> kind{kFree};
    int descriptor = -1;
    off_t length = 0;
    off_t offset = 0;
    const void* bytes = nullptr;
    size_t size = 0;
    // A fixed array rather than a std::string, so the handler reads the path without allocating.
    char path[kMaxPath] = {};
};

Slot g_slots[kSlots];
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
    const int savedErrno = errno;
    // A slot still at -1 is mid-registration and falls to default, so a half-filled slot is never
    // acted on.
    for (Slot& slot : g_slots) {
        switch (slot.kind.load(std::memory_order_acquire)) {
        case kDeleteIn:
            unlinkat(slot.descriptor, slot.path, 0);
            break;
        case kDeletePath:
            unlink(slot.path);
            break;
        case kTruncate:
            ftruncate(slot.descriptor, slot.length);
            break;
        // The bytes are written at offset in a loop until all are written or a write fails; the
        // file is then cut to length either way.
        case kRestore: {
            size_t done = 0;
            while (done < slot.size) {
                const ssize_t n =
                    pwrite(slot.descriptor, static_cast<const char*>(slot.bytes) + done,
                           slot.size - done, slot.offset + static_cast<off_t>(done));
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ftruncate(slot.descriptor, slot.length);
            break;
        }
        default:
            break;
        }
    }
    errno = savedErrno;
    // With the default action restored, raising the signal again ends the process as the signal
    // would have.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int Register(Kind kind, int descriptor, off_t length, const std::string& path, off_t offset = 0,
             const void* bytes = nullptr, size_t size = 0) {
    // The path plus its terminating zero must fit kMaxPath, or -1 is returned without touching any
    // slot.
    if (path.size() >= kMaxPath)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        // Claimed with a value no handler acts on, filled, then published.
        if (!slot.kind.compare_exchange_strong(expected, -1))
            continue;
        slot.descriptor = descriptor;
        slot.length = length;
        slot.offset = offset;
        slot.bytes = bytes;
        slot.size = size;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // The release store pairs with the handler's acquire load, so the handler sees every field
        // written above.
        slot.kind.store(kind, std::memory_order_release);
        return i;
    }
    // -1 when all 16 slots are taken.
    return -1;
}

} // namespace

static_assert(sizeof(sigset_t) <= 128, "SignalBlock keeps a sigset_t");

SignalBlock::SignalBlock() {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal : kSignals)
        sigaddset(&block, signal);
    // The previous mask is saved into m_saved, whose size the static_assert checks, so the
    // destructor can put it back exactly.
    pthread_sigmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(m_saved));
}

SignalBlock::~SignalBlock() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(m_saved), nullptr);
}

void InstallSignalCleanup() {
    for (const int signal : kSignals) {
        struct sigaction current;
        // A signal the process ignores, for example under nohup, keeps being ignored.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        // While one handler runs, the other two signals are held off, so the cleanup is not
        // interrupted and run again halfway.
        for (const int other : kSignals)
            sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

int RegisterDeleteOnSignal(DirectoryHandle directory, const std::string& leaf) {
    return Register(kDeleteIn, directory, 0, leaf);
}

int RegisterDeletePathOnSignal(const std::string& path) {
    return Register(kDeletePath, -1, 0, path);
}

int RegisterTruncateOnSignal(FileHandle file, uint64_t length) {
    return Register(kTruncate, file, static_cast<off_t>(length), std::string());
}

// bytes is not copied: the buffer must stay valid until the slot is unregistered.
int RegisterRestoreOnSignal(FileHandle file, uint64_t offset, const void* bytes, size_t size,
                            uint64_t length) {
    return Register(kRestore, file, static_cast<off_t>(length), std::string(),
                    static_cast<off_t>(offset), bytes, size);
}

void UnregisterOnSignal(int slot) {
    // Indexes outside 0..15, such as the -1 from a failed registration, are ignored.
    if (slot >= 0 && slot < kSlots)
        g_slots[slot].kind.store(kFree, std::memory_order_release);
}

} // namespace torvak::platform
