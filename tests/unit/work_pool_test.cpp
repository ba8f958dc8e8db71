// Work on many threads, handed over in order: every item once, its unit's
// items one after another, no unit begun beyond the window, alone units with
// nothing else at work, units within the byte budget, and a failure thrown
// when its turn comes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/work_pool.h"

namespace modfix {
namespace {

// Units of 1 to 4 items over 200 items; every seventh unit alone.
std::vector<WorkUnit> some_units()
{
    std::vector<WorkUnit> units;
    std::uint32_t first = 0;
    for (std::uint32_t u = 0; first < 200; ++u) {
        const std::uint32_t last = std::min<std::uint32_t>(first + 1 + u % 4, 200);
        units.push_back({first, last, u % 7 == 3});
        first = last;
    }
    return units;
}

// What the items of the unit `u` of some_units() hold, in turn: nothing, or
// up to 1,200 bytes, more than the bound of 1,000 for some, and for some a
// larger figure at a later item than at an earlier one.
std::uint64_t bytes_held(std::size_t u, std::size_t item_in_unit)
{
    return (u % 5) * 300 + (item_in_unit == 1 && u % 3 == 0 ? 200 : 0);
}

TEST(WorkPool, EveryItemIsHandedOverInOrderAfterItsWorkAndUnitsKeepTheirOrder)
{
    const std::vector<WorkUnit> units = some_units();
    for (const std::size_t threads : {1U, 2U, 8U}) {
        for (const std::size_t window : {1U, 5U, 64U}) {
            std::mutex mutex;
            std::vector<int> worked(200, 0);
            std::vector<std::size_t> handed;
            std::atomic<int> at_work{0};
            std::atomic<bool> alone_with_others{false};
            std::vector<char> is_alone(200, 0);
            std::vector<const WorkUnit*> unit_of(200);
            std::vector<std::size_t> unit_index(200);
            for (std::size_t u = 0; u < units.size(); ++u) {
                for (std::size_t i = units[u].first; i < units[u].last; ++i) {
                    is_alone[i] = units[u].alone ? 1 : 0;
                    unit_of[i] = &units[u];
                    unit_index[i] = u;
                }
            }
            std::vector<std::uint64_t> held(units.size(), 0);  // what each unit holds, by its own count
            std::atomic<std::uint64_t> bytes_at_work{0};
            std::atomic<bool> over_budget{false};
            std::atomic<std::size_t> handed_count{0};
            std::atomic<bool> beyond_window{false};
            work_in_order(
                units, threads, window, 1000,
                [&](std::size_t i, const HoldBytes& hold) {
                    const WorkUnit& unit = *unit_of[i];
                    const std::size_t u = unit_index[i];
                    // A unit begins while its first item lies within the
                    // window after the items handed over.
                    if (i == unit.first && unit.first >= handed_count.load() + window) {
                        beyond_window = true;
                    }
                    // Once `hold` returns, the units at work hold at most
                    // the bound with this one, unless it alone holds any.
                    const std::uint64_t wanted = bytes_held(u, i - unit.first);
                    if (wanted > held[u]) {
                        bytes_at_work -= held[u];
                        held[u] = 0;
                        hold(wanted);
                        const std::uint64_t before = bytes_at_work.fetch_add(wanted);
                        held[u] = wanted;
                        if (before > 0 && before + wanted > 1000) {
                            over_budget = true;
                        }
                        // Held for a moment, so that other units at work
                        // come to hold theirs meanwhile.
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                    }
                    const int others = at_work++;
                    if (is_alone[i] != 0 && others != 0) {
                        alone_with_others = true;
                    }
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        // The item before it in its unit is done already.
                        if (i > unit.first && worked[i - 1] != 1) {
                            ADD_FAILURE() << "item " << i << " before " << i - 1;
                        }
                        ++worked[i];
                    }
                    --at_work;
                    if (i + 1 == unit.last) {
                        bytes_at_work -= held[u];
                    }
                },
                [&](std::size_t i) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    EXPECT_EQ(worked[i], 1) << i;
                    handed.push_back(i);
                    ++handed_count;
                });
            std::vector<std::size_t> in_order(200);
            for (std::size_t i = 0; i < 200; ++i) {
                in_order[i] = i;
            }
            EXPECT_EQ(handed, in_order) << threads << " threads, window " << window;
            EXPECT_EQ(worked, std::vector<int>(200, 1));
            EXPECT_FALSE(alone_with_others) << threads << " threads, window " << window;
            EXPECT_FALSE(over_budget) << threads << " threads, window " << window;
            EXPECT_FALSE(beyond_window) << threads << " threads, window " << window;
        }
    }
}

TEST(WorkPool, AFailureIsThrownWhenItsTurnComesAndNothingAfterItIsHandedOver)
{
    // Items 57 and 59 fail, far past the first window: the first of them is
    // thrown, and what the items after it threw is never seen.
    const std::vector<WorkUnit> units = some_units();
    for (const std::size_t threads : {1U, 8U}) {
        std::vector<std::size_t> handed;
        std::string thrown;
        try {
            work_in_order(
                units, threads, 16, 1000,
                [](std::size_t i, const HoldBytes& /*hold*/) {
                    if (i == 57 || i == 59) {
                        throw std::runtime_error("item " + std::to_string(i));
                    }
                },
                [&](std::size_t i) { handed.push_back(i); });
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        EXPECT_EQ(thrown, "item 57") << threads;
        ASSERT_EQ(handed.size(), 57U) << threads;
        EXPECT_EQ(handed.back(), 56U);
    }
}

TEST(WorkPool, OnePoolServesRunAfterRunOnTheSameThreadsAfterAFailureToo)
{
    const std::vector<WorkUnit> units = some_units();
    WorkPool pool(4);
    std::mutex mutex;
    // The threads that worked on an item, the calling one included, each
    // known by a number that it takes on its first item: a thread started
    // later takes a new one, even where the system gives it an old id.
    std::set<int> workers;
    static std::atomic<int> numbers{0};
    for (int run = 0; run < 4; ++run) {
        std::vector<std::size_t> handed;
        const auto attempt = [&] {
            work_in_order(
                pool, units, 16, 1000,
                [&](std::size_t i, const HoldBytes& /*hold*/) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex);
                        thread_local const int number = numbers++;
                        workers.insert(number);
                    }
                    if (run == 1 && i == 120) {
                        throw std::runtime_error("item 120");
                    }
                },
                [&](std::size_t i) { handed.push_back(i); });
        };
        if (run == 1) {
            EXPECT_THROW(attempt(), std::runtime_error);
            EXPECT_EQ(handed.size(), 120U);
            continue;
        }
        attempt();
        ASSERT_EQ(handed.size(), 200U) << run;
        for (std::size_t i = 0; i < handed.size(); ++i) {
            ASSERT_EQ(handed[i], i) << run;
        }
    }
    EXPECT_LE(workers.size(), 5U);  // four of the pool's and the calling thread
}

}  // namespace
}  // namespace modfix
