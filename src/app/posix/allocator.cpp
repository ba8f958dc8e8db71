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
#endif
}

}  // namespace modfix
