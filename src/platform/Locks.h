#pragma once
// Process-level locks of the library layers: a plain critical section and a named recursive
// mutex. Both must be created before use and can fail to be created, as the layers report
// that case.

#include <memory>
#include <string>

namespace torvak::platform {

// A non-recursive lock.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock();
    void Unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A recursive mutex with a name (the name identifies it in traces; on POSIX it is local to the
// process).
class NamedRecursiveMutex {
public:
    NamedRecursiveMutex();
    ~NamedRecursiveMutex();
    NamedRecursiveMutex(const NamedRecursiveMutex&) = delete;
    NamedRecursiveMutex& operator=(const NamedRecursiveMutex&) = delete;

    // Creates the mutex; false when the system refuses. Creating twice keeps the first.
    bool Create(const std::string& name);
    // Destroys it (it must not be held). Lock fails afterwards until Create is called again.
    void Destroy();
    bool IsCreated() const;

    // False when the mutex is not created or cannot be taken.
    bool Lock();
    void Unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

} // namespace torvak::platform
