#pragma once

namespace modfix {

// Sets the memory allocator up for a run: a block as large as a blend
// buffer goes back to the system when it is freed. Blend buffers are held a
// few at a time (the pass's byte bound), but by threads one after another,
// and an allocator that keeps freed blocks per thread would hold up to a
// bound's worth for each. Call once at start, before any thread starts.
void prepare_allocator();

}  // namespace modfix
