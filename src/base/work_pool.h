#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The pool of worker threads: every thread of a run is one of its threads,
// in the folder walk (walk_folders_in_subtrees) and in the INI fix pass.

namespace modfix {

// A run of items that are worked on one after another, in order.
struct WorkUnit {
    // The items first..last-1: a run keeps one unit per folder with INI
    // files, so a unit is kept small.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool alone = false;  // worked on only while nothing else is
};

// What work(i) calls, on the thread that works on item i, to hold `bytes`
// in memory for its unit from then until the unit is done (a larger figure
// replaces a smaller one). It returns once the units at work hold at most
// the bound with it, or none holds any; until then the unit holds nothing.
using HoldBytes = std::function<void(std::uint64_t bytes)>;

// Threads for one run of work_in_order after another: each starts when a
// run first needs it and stays, asleep between runs, until the pool goes.
// Its threads are the only ones that a run starts.
class WorkPool {
public:
    // At most `threads` threads; none with fewer than two.
    explicit WorkPool(std::size_t threads);
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    // Stops and joins the threads (no run is at work then).
    ~WorkPool();

    // Tells the threads to leave (no run is at work then, and none is
    // posted after it), without waiting for them: the system takes a moment
    // to end each thread, for its stack, and they end while the calling
    // thread goes on. The destructor then only waits for them.
    void let_go();

    // The most threads that a run works on.
    [[nodiscard]] std::size_t threads() const { return most_threads_; }

    // Has up to `threads` threads (started here as needed) call `work`, each
    // once, until withdraw(); `work` returns once its thread finds nothing
    // more to do. One at a time.
    void post(const std::function<void()>& work, std::size_t threads);
    // Waits until every thread that called the posted work has returned from
    // it; what they work on must tell them to return first.
    void withdraw();

private:
    void serve();

    const std::size_t most_threads_;
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Works on every item of `units` (which cover 0..n-1 in order): `work(i,
// hold)` for the items of a unit one after another; units on up to all of
// `pool`'s threads, each begun in order, at most `window` items ahead of the
// last item handed over, and what they hold (`hold`) kept within
// `most_bytes` while more than one holds any; an alone unit on the calling
// thread, once everything before it is done and before anything after it
// begins. `hand_over(i)` is called on the calling thread for every item in
// order, after work(i) is done. An exception from work(i) is thrown from the
// calling thread when item i's turn comes, and one from hand_over(i) passes
// through; either way, and on return, the pool's threads have left the
// work. No more threads work on it than there are units; with fewer than two
// everything runs on the calling thread, in order, and `hold` returns at
// once.
void work_in_order(WorkPool& pool, const std::vector<WorkUnit>& units, std::size_t window, std::uint64_t most_bytes,
                   const std::function<void(std::size_t, const HoldBytes&)>& work,
                   const std::function<void(std::size_t)>& hand_over);

// The most items of `units` begun by work_in_order with `window` and not yet
// handed over, at any moment: a unit begins while its first item is less
// than the window past the items handed over, so the window and the longest
// unit, and never more than the items. A ring of that many places, item i's
// at i % the count, gives each item a place that no item at work or waiting
// to be handed over still uses.
std::size_t items_in_flight(const std::vector<WorkUnit>& units, std::size_t window);

// The same on a pool of its own, of `threads` threads.
void work_in_order(const std::vector<WorkUnit>& units, std::size_t threads, std::size_t window,
                   std::uint64_t most_bytes, const std::function<void(std::size_t, const HoldBytes&)>& work,
                   const std::function<void(std::size_t)>& hand_over);

}  // namespace modfix
