/*
 * Provides two pthread mutex wrappers behind pimpl types. CriticalSection is a plain mutex that
 * exists from construction on. NamedRecursiveMutex exists only between Create and Destroy; it can
 * be locked again by the thread that holds it, which must unlock it as many times. Its name is
 * only stored, and the mutex uses default, process-private attributes.
 */
#include "platform/Locks.h"

#include <pthread.h>

namespace torvak::platform {

struct CriticalSection::Impl {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&impl_->mutex);
}

void CriticalSection::Lock() {
    pthread_mutex_lock(&impl_->mutex);
}

void CriticalSection::Unlock() {
    pthread_mutex_unlock(&impl_->mutex);
}

struct NamedRecursiveMutex::Impl {
    pthread_mutex_t mutex;
};

NamedRecursiveMutex::NamedRecursiveMutex() = default;

NamedRecursiveMutex::~NamedRecursiveMutex() {
    Destroy();
}

bool NamedRecursiveMutex::Create(const std::string& name) {
    // A second Create keeps the first mutex and its name and reports success.
    if (impl_ != nullptr)
        return true;
    auto impl = std::make_unique<Impl>();
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    // The attributes are destroyed on both paths; impl_ is set only after a full success, so a
    // failure leaves IsCreated false.
    const bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                      pthread_mutex_init(&impl->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!made)
        return false;
    impl_ = std::move(impl);
    name_ = name;
    return true;
}

void NamedRecursiveMutex::Destroy() {
    if (impl_ == nullptr)
        return;
    pthread_mutex_destroy(&impl_->mutex);
    impl_.reset();
    name_.clear();
}

bool NamedRecursiveMutex::IsCreated() const {
    return impl_ != nullptr;
}

bool NamedRecursiveMutex::Lock() {
    // Lock returns false before Create or after Destroy, and also when pthread_mutex_lock fails.
    return impl_ != nullptr && pthread_mutex_lock(&impl_->mutex) == 0;
}

void NamedRecursiveMutex::Unlock() {
    if (impl_ != nullptr)
        pthread_mutex_unlock(&impl_->mutex);
}

} // namespace torvak::platform
