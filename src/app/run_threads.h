#pragma once

#include <cstddef>

namespace modfix {

// The CPUs that this process may run on: those of its affinity mask (as
// `taskset` or the Task Manager's "Set affinity" leave it), at least one.
std::size_t usable_cpus();

// The threads that a run works on when `cpus` CPUs are usable: none of its
// own (1, the calling thread alone) on one CPU, otherwise one per CPU up to
// a bound that the benchmarks found best.
std::size_t run_threads(std::size_t cpus);

}  // namespace modfix
