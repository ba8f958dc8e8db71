#include "modes/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace modfix {

namespace {

// What the calling thread and the threads share.
class Workers {
public:
    Workers(const std::vector<WorkUnit>& units, std::size_t window, std::uint64_t most_bytes,
            const std::function<void(std::size_t, const HoldBytes&)>& work)
        : units_(units),
          window_(window),
          most_bytes_(most_bytes),
          work_(work),
          done_(units.size(), false),
          held_(units.size(), 0),
          failures_(units.empty() ? 0 : units.back().last)
    {
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { stop(); }

    void start(std::size_t threads)
    {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }

    // Stops the threads once their units are done.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        may_begin_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    // Waits until unit `u` (not alone) is done.
    void wait_for(std::size_t u)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = u;
        unit_done_.wait(lock, [&] { return done_[u]; });
    }

    // Works on the alone unit `u` on this thread: the threads have stopped
    // taking units at it, and the ones before it are done.
    void work_alone(std::size_t u)
    {
        work_unit(u);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            release(u);
            next_ = u + 1;
        }
        may_begin_.notify_all();
    }

    // Item `i` was handed over: the window moves on.
    void handed_over(std::size_t i)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            handed_over_ = i + 1;
        }
        may_begin_.notify_one();  // one more item fits in the window
    }

    // Throws what work(i) threw, if anything.
    void rethrow(std::size_t i)
    {
        if (failures_[i]) {
            stop();
            std::rethrow_exception(failures_[i]);
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            may_begin_.wait(lock, [&] {
                return stopping_ || next_ == units_.size()
                       || (!units_[next_].alone && units_[next_].first < handed_over_ + window_);
            });
            if (stopping_ || next_ == units_.size()) {
                return;
            }
            const std::size_t u = next_++;
            lock.unlock();
            work_unit(u);
            lock.lock();
            done_[u] = true;
            if (u == awaited_) {
                unit_done_.notify_one();
            }
            release(u);
        }
    }

    void work_unit(std::size_t u)
    {
        const HoldBytes hold = [this, u](std::uint64_t bytes) { this->hold(u, bytes); };
        for (std::size_t i = units_[u].first; i < units_[u].last; ++i) {
            try {
                work_(i, hold);
            } catch (...) {
                failures_[i] = std::current_exception();
            }
        }
    }

    // Unit `u` holds `bytes` from now on (HoldBytes). A unit that waits
    // holds nothing, and one that holds never waits, so the units that hold
    // finish and make room.
    void hold(std::size_t u, std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (bytes <= held_[u]) {
            return;
        }
        if (bytes_at_work_ != 0 && bytes_at_work_ - held_[u] + bytes > most_bytes_) {
            release(u);
            may_hold_.wait(lock, [&] { return bytes_at_work_ == 0 || bytes_at_work_ + bytes <= most_bytes_; });
        }
        bytes_at_work_ += bytes - held_[u];
        held_[u] = bytes;
    }

    // Unit `u` holds nothing any more; a unit that waits for room is told.
    void release(std::size_t u)
    {
        if (held_[u] == 0) {
            return;
        }
        bytes_at_work_ -= held_[u];
        held_[u] = 0;
        may_hold_.notify_all();
    }

    const std::vector<WorkUnit>& units_;
    const std::size_t window_;
    const std::uint64_t most_bytes_;
    const std::function<void(std::size_t, const HoldBytes&)>& work_;
    std::mutex mutex_;
    std::condition_variable unit_done_;         // the unit that the calling thread waits for is done
    std::condition_variable may_begin_;         // the window moved, or the threads stop
    std::condition_variable may_hold_;          // a unit that held bytes holds less
    std::vector<bool> done_;                    // per unit
    std::vector<std::uint64_t> held_;           // per unit: what it holds
    std::vector<std::exception_ptr> failures_;  // per item, each written by the one thread that works on it
    std::size_t next_ = 0;                      // the next unit to begin
    std::size_t awaited_ = 0;                   // the unit that the calling thread waits for
    std::size_t handed_over_ = 0;               // the items handed over
    std::uint64_t bytes_at_work_ = 0;           // what the units at work hold, in all
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

void work_in_order(const std::vector<WorkUnit>& units, std::size_t threads, std::size_t window,
                   std::uint64_t most_bytes, const std::function<void(std::size_t, const HoldBytes&)>& work,
                   const std::function<void(std::size_t)>& hand_over)
{
    threads = std::min(threads, units.size());  // no thread without a unit to work on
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
    workers.start(threads);
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (units[u].alone) {
            workers.work_alone(u);
        } else {
            workers.wait_for(u);
        }
        for (std::size_t i = units[u].first; i < units[u].last; ++i) {
            workers.rethrow(i);
            hand_over(i);
            workers.handed_over(i);
        }
    }
}

}  // namespace modfix
