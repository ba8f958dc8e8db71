#include "app/run_threads.h"

#include <algorithm>

namespace modfix {

std::size_t run_threads(std::size_t cpus)
{
    // Measured on a tree of 2,000 mods (bench/README.md), runs of builds
    // that differ in this bound alone, one after the other: eight threads
    // take the first run from 139 ms with four to 108 ms, and the second
    // run on the fixed tree from 53 ms to 46 ms; fifteen make the second
    // run slower again (80 ms), as the threads wait on each other.
    constexpr std::size_t most_threads = 8;
    return std::clamp<std::size_t>(cpus, 1, most_threads);
}

}  // namespace modfix
