#pragma once

#include <mutex>

namespace modfix {

// Takes `lock` on a mutex that is held only for moments, trying it a few
// times before sleeping: a thread that finds such a mutex held most often
// finds it free again a moment later, where a sleep costs two system calls,
// one to sleep and one for the thread that lets the mutex go to wake it.
// Without other threads the first try takes it.
inline void lock_soon(std::unique_lock<std::mutex>& lock)
{
    constexpr int tries = 64;
    for (int i = 0; i < tries; ++i) {
        if (lock.try_lock()) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();  // lets the other thread of the core run, and the holder's write come
#endif
    }
    lock.lock();
}

// `mutex` taken as above.
inline std::unique_lock<std::mutex> lock_soon(std::mutex& mutex)
{
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    lock_soon(lock);
    return lock;
}

}  // namespace modfix
