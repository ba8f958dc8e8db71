/*
 * Counts the processors open to the calling thread: one bound to 2 of 16 gets 2 on Linux.
 */
#include "app/run_threads.h"

#include <sched.h>

#include <thread>

namespace modfix {

std::size_t usable_cpus()
{
#ifdef __linux__
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
#endif
    // The library may return 0 for an unknown count.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace modfix
