#include "app/allocator.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace modfix {

void prepare_allocator()
{
#if defined(__GLIBC__)
    // glibc maps a block of its own only from a size that it raises to that
    // of the largest such block freed, up to 32 MiB, and keeps a freed block
    // below that size in the arena of its thread. On the tree of 16 to
    // 64 MiB buffers (bench/README.md) a first run with eight threads peaked
    // at 305 MB with that, and at 135 MB with the size fixed at 4 MiB, in
    // the same time. INI texts and small buffers stay below it. The top of
    // an arena is given back from twice that size, as glibc's own rule would
    // have it: a smaller bound would give it back, and take it again, for
    // each buffer.
    constexpr int mapped_from = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, mapped_from);
    mallopt(M_TRIM_THRESHOLD, 2 * mapped_from);
    // The arena of each thread grows by what a request lacks plus this pad,
    // each time with a system call that holds every other thread's page
    // faults up. With glibc's 128 KiB a first run of the 2,000-mod tree with
    // eight threads made 730 such calls, with 1 MiB 20; the pad is address
    // space only until it is used.
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

}  // namespace modfix
