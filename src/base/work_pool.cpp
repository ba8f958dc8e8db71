#include "base/work_pool.h"

#include "base/lock_soon.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace modfix {

namespace {

// What the calling thread and the threads share. Each side sleeps as seldom
// as it can, and wakes the other only when it would find something to do:
// a thread wakes the calling thread once the items done after the last one
// handed over make a run of half the window, or nothing more is at work to
// lengthen the run, and the calling thread then hands over the whole run at
// once (the threads still have the other half to work on meanwhile); the
// calling thread, or a thread that began a unit, wakes one sleeping thread
// only when a unit may begin, and each thread woken that way wakes the next
// while more may begin. A unit that holds bytes (HoldBytes) waits, holding
// nothing, while the units at work hold too much with it.
class Workers {
public:
    Workers(const std::vector<WorkUnit>& units, std::size_t window, std::uint64_t most_bytes,
            const std::function<void(std::size_t, const HoldBytes&)>& work)
        : units_(units),
          window_(window),
          run_items_(std::max<std::size_t>(window / 2, 1)),
          most_bytes_(most_bytes),
          work_(work),
          done_(units.size(), false),
          failures_(items_in_flight(units, window))
    {
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Tells the threads to leave once their units are done: run() returns.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        may_begin_.notify_all();
    }

    // What each thread of the pool does for these units: it begins units
    // until none may begin any more.
    void run()
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        for (;;) {
            // The next unit begins first, so that the calling thread is not
            // woken for a run that this very unit is about to lengthen.
            const bool begins = !stopping_ && may_begin();
            const std::size_t u = next_;
            if (begins) {
                ++next_;
            }
            const bool wake_caller = caller_waits_ && may_hand_over();
            if (wake_caller) {
                caller_waits_ = false;
            }
            if (!begins) {
                if (stopping_ || next_ == units_.size()) {
                    lock.unlock();
                    if (wake_caller) {
                        unit_done_.notify_one();
                    }
                    return;
                }
                if (wake_caller) {
                    lock.unlock();
                    unit_done_.notify_one();
                    lock_soon(lock);
                    continue;
                }
                ++idle_;
                may_begin_.wait(lock);
                --idle_;
                continue;
            }
            const bool wake_thread = idle_ > 0 && may_begin();  // more may begin: the next thread
            lock.unlock();
            if (wake_caller) {
                unit_done_.notify_one();
            }
            if (wake_thread) {
                may_begin_.notify_one();
            }
            std::uint64_t held = 0;
            work_unit(u, held);
            lock_soon(lock);
            release(held);
            done_[u] = true;
        }
    }

    // Waits until unit `u` (not alone) is done, and returns the end of the
    // run of units done from it (none of them alone).
    std::size_t wait_for(std::size_t u)
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        awaited_ = u;
        if (!may_hand_over()) {
            caller_waits_ = true;
            unit_done_.wait(lock, [&] { return !caller_waits_; });
        }
        std::size_t end = u;
        while (end < units_.size() && done_[end]) {
            ++end;
        }
        return end;
    }

    // Works on the alone unit `u` on this thread: the threads have stopped
    // taking units at it, and the ones before it are done.
    void work_alone(std::size_t u)
    {
        std::uint64_t held = 0;
        work_unit(u, held);
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        release(held);
        next_ = u + 1;
        const bool wake = idle_ > 0 && may_begin();
        lock.unlock();
        if (wake) {
            may_begin_.notify_one();
        }
    }

    // The items before `end` were handed over: the window moves on.
    void handed_over(std::size_t end)
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        handed_over_ = end;
        const bool wake = idle_ > 0 && may_begin();
        lock.unlock();
        if (wake) {
            may_begin_.notify_one();
        }
    }

    // Throws what work(i) threw, if anything (before item i is handed
    // over: its place in failures_ is still its own).
    void rethrow(std::size_t i) const
    {
        if (const std::exception_ptr& failure = failures_[i % failures_.size()]) {
            std::rethrow_exception(failure);
        }
    }

private:
    // Whether unit next_ may begin now (under the lock).
    [[nodiscard]] bool may_begin() const
    {
        if (next_ == units_.size()) {
            return false;
        }
        const WorkUnit& unit = units_[next_];
        return !unit.alone && unit.first < handed_over_ + window_;
    }

    // Whether the calling thread, waiting for unit awaited_, has enough to
    // hand over (under the lock): the run of units done from it holds
    // run_items_ items, or ends at a unit that is not at work, so that
    // nothing lengthens it before the calling thread moves the window or
    // works on an alone unit.
    [[nodiscard]] bool may_hand_over() const
    {
        std::size_t end = awaited_;
        while (end < units_.size() && done_[end]) {
            if (units_[end].last - units_[awaited_].first >= run_items_) {
                return true;
            }
            ++end;
        }
        return end > awaited_ && end == next_;  // every unit begun is done
    }

    // Works on the items of unit `u`; `held` is what the unit holds
    // (HoldBytes), kept by the one thread that works on it.
    void work_unit(std::size_t u, std::uint64_t& held)
    {
        const HoldBytes hold = [this, &held](std::uint64_t bytes) { this->hold(held, bytes); };
        for (std::size_t i = units_[u].first; i < units_[u].last; ++i) {
            // The item that had this place before was handed over before
            // this unit could begin.
            std::exception_ptr& failure = failures_[i % failures_.size()];
            failure = nullptr;
            try {
                work_(i, hold);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }

    // A unit that holds `held` holds `bytes` from now on (HoldBytes). A unit
    // that waits holds nothing, and one that holds never waits, so the units
    // that hold finish and make room.
    void hold(std::uint64_t& held, std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        if (bytes <= held) {
            return;
        }
        if (bytes_at_work_ != 0 && bytes_at_work_ - held + bytes > most_bytes_) {
            release(held);
            may_hold_.wait(lock, [&] { return bytes_at_work_ == 0 || bytes_at_work_ + bytes <= most_bytes_; });
        }
        bytes_at_work_ += bytes - held;
        held = bytes;
    }

    // A unit that held `held` holds nothing any more (under the lock); a
    // unit that waits for room is told.
    void release(std::uint64_t& held)
    {
        if (held == 0) {
            return;
        }
        bytes_at_work_ -= held;
        held = 0;
        may_hold_.notify_all();  // rare: only where buffers come near the bound is anyone waiting
    }

    const std::vector<WorkUnit>& units_;
    const std::size_t window_;
    const std::size_t run_items_;  // the run of items done that wakes the calling thread
    const std::uint64_t most_bytes_;
    const std::function<void(std::size_t, const HoldBytes&)>& work_;
    std::mutex mutex_;
    std::condition_variable unit_done_;  // the calling thread has a run to hand over
    std::condition_variable may_begin_;  // a unit may begin, or the threads stop
    std::condition_variable may_hold_;   // a unit that held bytes holds less
    std::vector<bool> done_;             // per unit
    // What each item at work or waiting to be handed over threw, item i's in
    // place i % size (items_in_flight), written by the one thread that
    // works on it: the places are few, whatever the number of items.
    std::vector<std::exception_ptr> failures_;
    std::size_t next_ = 0;             // the next unit to begin
    std::size_t awaited_ = 0;          // the unit that the calling thread waits for
    std::size_t handed_over_ = 0;      // the items handed over
    std::uint64_t bytes_at_work_ = 0;  // what the units at work hold, in all
    std::size_t idle_ = 0;             // threads waiting for a unit to begin
    bool caller_waits_ = false;        // the calling thread sleeps until a thread clears it
    bool stopping_ = false;
};

// The units given to the pool's threads, from here until the end of the
// scope: then the threads are told to leave, and have left.
class PostedWork {
public:
    PostedWork(WorkPool& pool, Workers& workers, std::size_t threads)
        : pool_(pool), workers_(workers), run_([&workers] { workers.run(); })
    {
        pool_.post(run_, threads);
    }
    PostedWork(const PostedWork&) = delete;
    PostedWork& operator=(const PostedWork&) = delete;
    ~PostedWork()
    {
        workers_.stop();
        pool_.withdraw();
    }

private:
    WorkPool& pool_;
    Workers& workers_;
    const std::function<void()> run_;  // what the pool's threads call
};

}  // namespace

struct WorkPool::Shared {
    std::mutex mutex;
    std::condition_variable posted;               // work was posted, or the pool stops
    std::condition_variable left;                 // the last thread at the posted work left it
    const std::function<void()>* work = nullptr;  // the posted work, until withdrawn
    std::size_t posts = 0;                        // works posted so far
    std::size_t may_join = 0;                     // threads that may still take up the posted work
    std::size_t at_work = 0;                      // threads in the posted work
    bool stopping = false;
    std::vector<std::thread> threads;
};

WorkPool::WorkPool(std::size_t threads) : most_threads_(threads < 2 ? 1 : threads), shared_(std::make_unique<Shared>())
{
}

WorkPool::~WorkPool()
{
    let_go();
    for (std::thread& thread : shared_->threads) {
        thread.join();
    }
}

void WorkPool::let_go()
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->posted.notify_all();
}

void WorkPool::post(const std::function<void()>& work, std::size_t threads)
{
    threads = std::min(threads, most_threads_);
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        while (shared_->threads.size() < threads) {
            shared_->threads.emplace_back([this] { serve(); });
        }
        shared_->work = &work;
        ++shared_->posts;
        shared_->may_join = threads;
    }
    shared_->posted.notify_all();
}

void WorkPool::withdraw()
{
    std::unique_lock<std::mutex> lock = lock_soon(shared_->mutex);
    shared_->work = nullptr;
    shared_->may_join = 0;
    shared_->left.wait(lock, [&] { return shared_->at_work == 0; });
}

// What a thread of the pool does: it takes up each work posted, once, while
// more threads may.
void WorkPool::serve()
{
    Shared& shared = *shared_;
    std::unique_lock<std::mutex> lock = lock_soon(shared.mutex);
    std::size_t taken_up = 0;  // the posts that this thread has seen
    for (;;) {
        shared.posted.wait(lock, [&] {
            return shared.stopping || (shared.work != nullptr && shared.posts != taken_up && shared.may_join > 0);
        });
        if (shared.stopping) {
            return;
        }
        taken_up = shared.posts;
        --shared.may_join;
        ++shared.at_work;
        const std::function<void()>& work = *shared.work;
        lock.unlock();
        work();
        lock_soon(lock);
        if (--shared.at_work == 0 && shared.work == nullptr) {
            shared.left.notify_all();
        }
    }
}

void work_in_order(WorkPool& pool, const std::vector<WorkUnit>& units, std::size_t window, std::uint64_t most_bytes,
                   const std::function<void(std::size_t, const HoldBytes&)>& work,
                   const std::function<void(std::size_t)>& hand_over)
{
    const std::size_t threads = std::min(pool.threads(), units.size());  // no thread without a unit
    if (threads < 2) {
        const HoldBytes hold = [](std::uint64_t /*bytes*/) {};
        for (const WorkUnit& unit : units) {
            for (std::size_t i = unit.first; i < unit.last; ++i) {
                work(i, hold);
                hand_over(i);
            }
        }
        return;
    }
    Workers workers(units, window, most_bytes, work);
    const PostedWork posted(pool, workers, threads);
    for (std::size_t u = 0; u < units.size();) {
        std::size_t end = u + 1;  // the units handed over together
        if (units[u].alone) {
            workers.work_alone(u);
        } else {
            end = workers.wait_for(u);
        }
        const std::size_t items_end = units[end - 1].last;
        for (std::size_t i = units[u].first; i < items_end; ++i) {
            workers.rethrow(i);
            hand_over(i);
        }
        workers.handed_over(items_end);
        u = end;
    }
}

std::size_t items_in_flight(const std::vector<WorkUnit>& units, std::size_t window)
{
    std::size_t longest = 0;
    for (const WorkUnit& unit : units) {
        longest = std::max<std::size_t>(longest, unit.last - unit.first);
    }
    return std::min<std::size_t>(window + longest, units.empty() ? 0 : units.back().last);
}

void work_in_order(const std::vector<WorkUnit>& units, std::size_t threads, std::size_t window,
                   std::uint64_t most_bytes, const std::function<void(std::size_t, const HoldBytes&)>& work,
                   const std::function<void(std::size_t)>& hand_over)
{
    WorkPool pool(threads);
    work_in_order(pool, units, window, most_bytes, work, hand_over);
}

}  // namespace modfix
