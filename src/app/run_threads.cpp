#include "app/run_threads.h"

#include <algorithm>

namespace modfix {

std::size_t run_threads(std::size_t cpus)
{
    // Measured on a tree of 2,000 mods with the CPUs limited by taskset
    // (bench/README.md): four threads take the second run on the fixed tree
    // from 150 ms on one to 120 ms, and eight or more make it slower again,
    // as the threads wait on each other for the disk's folders; the first
    // run gains about as much from four as from eight.
    constexpr std::size_t most_threads = 4;
    return std::clamp<std::size_t>(cpus, 1, most_threads);
}

}  // namespace modfix
