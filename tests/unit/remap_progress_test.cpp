/*
 * Checks how remap_progress tells, from a buffer and its backup, how many tables of a list the
 * buffer already carries. The stages are built by running remap on the backup, one table after the
 * other, and each case compares the returned count with the expected one. An empty result means
 * that the buffer matches no stage.
 */
#include "fixes/remap_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixes/remap.h"
#include "fixes/remap_tables.h"

namespace modfix {
namespace {

// One record: four indices, four weights.
Bytes record(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {a, b, c, d, 10, 20, 30, 40};
}

TEST(RemapProgress, CountsTheLeadingTablesThatTheBufferCarries)
{
    const std::span<const std::uint16_t> lurenne = remaps[0].data.indices;
    const std::span<const std::uint16_t> tovrin = remaps[1].data.indices;
    // Lurenne moves only the 40 and TovRin turns the 241 into 239, so each table leaves a mark of
    // its own and the three stages differ.
    const Bytes backup = record(40, 241, 195, 255);
    const Bytes after_lurenne = remap(backup, lurenne);  // 41, 241, 195, 255
    const Bytes after_both = remap(after_lurenne, tovrin);
    const Bytes untouched_by_lurenne = record(1, 2, 3, 4);  // Lurenne keeps 0 to 39

    // Where more than one stage matches, the largest count is expected: an empty buffer is the
    // same before and after Lurenne, and gives 1 rather than 0.
    const struct {
        std::string name;
        Bytes buffer;
        Bytes backup;
        std::vector<std::span<const std::uint16_t>> tables;
        std::optional<std::size_t> progress;
    } cases[] = {
        {"never written", backup, backup, {lurenne}, 0},
        {"remapped before", after_lurenne, backup, {lurenne}, 1},
        {"another version", record(9, 9, 9, 9), backup, {lurenne}, std::nullopt},
        {"another length", Bytes(16, 0), backup, {lurenne}, std::nullopt},
        {"both tables, stopped after the first", after_lurenne, backup, {lurenne, tovrin}, 1},
        {"both tables done", after_both, backup, {lurenne, tovrin}, 2},
        {"both tables, none done", backup, backup, {lurenne, tovrin}, 0},
        // A table that changes nothing: the buffer counts as done.
        {"table without effect", untouched_by_lurenne, untouched_by_lurenne, {lurenne}, 1},
        // A table that fails on the backup ends the chain: only "never written" can match.
        {"failing table", record(0, 0, 240, 0), record(0, 0, 240, 0), {tovrin}, 0},
        {"failing table, other bytes", record(0, 0, 238, 0), record(0, 0, 240, 0), {tovrin}, std::nullopt},
        {"empty buffer", Bytes{}, Bytes{}, {lurenne}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remap_progress(c.buffer, c.backup, c.tables), c.progress) << c.name;
    }
}

}  // namespace
}  // namespace modfix
