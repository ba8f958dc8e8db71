/*
 * Counts the set bits of the process affinity mask, falling back to the hardware's thread count,
 * and to 1 when that is unknown.
 */
#include "app/run_threads.h"

#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

namespace modfix {

std::size_t usable_cpus()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // The call can succeed with a zero mask, which counts as no answer.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0 && process_mask != 0) {
        return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process_mask)));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace modfix
