/*
 * Pins the contents of the two built-in remap tables, so that a changed, lost or shifted entry
 * fails here. An entry's position is the old index and its value the new one. Sizes and sample
 * moves are checked for both, and the structure of each as a whole: Lurenne reorders its indices,
 * while TovRin merges two of them.
 */
#include "fixes/remap_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace modfix {
namespace {

TEST(RemapTables, KeysLabelsAndSizesInOrder)
{
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(remaps.size(), 2U);
    EXPECT_EQ(remaps[0].key, "83ced9f7");
    EXPECT_EQ(remaps[0].data.character, "Lurenne");
    EXPECT_EQ(remaps[0].data.indices.size(), 195U);
    EXPECT_EQ(remaps[1].key, "d8decbca");
    EXPECT_EQ(remaps[1].data.character, "TovRin");
    EXPECT_EQ(remaps[1].data.indices.size(), 281U);
}

TEST(RemapTables, LurenneIsAPermutationWithTheListedMoves)
{
    const auto& table = remaps[0].data.indices;
    std::vector<int> sorted(table.begin(), table.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(195);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);

    // The moves from 174 to 178 close on themselves: 174 to 178 to 176 to 174, and 175 with 177.
    // The last three pairs are indices that stay.
    const std::vector<std::pair<int, int>> moves = {{40, 41},   {41, 40},   {77, 78},   {110, 111}, {111, 77},
                                                    {114, 115}, {115, 114}, {174, 178}, {175, 177}, {176, 174},
                                                    {177, 175}, {178, 176}, {39, 39},   {112, 112}, {194, 194}};
    for (const auto& [position, value] : moves) {
        EXPECT_EQ(table[static_cast<std::size_t>(position)], value) << "position " << position;
    }
}

TEST(RemapTables, TovRinHas252TwiceAnd276Nowhere)
{
    // Both 238 and 254 become 252, so a remapped buffer alone can't tell which of them it held.
    const auto& table = remaps[1].data.indices;
    EXPECT_EQ(std::count(table.begin(), table.end(), 252), 2);
    EXPECT_EQ(std::count(table.begin(), table.end(), 276), 0);
    const std::vector<std::pair<int, int>> moves = {{237, 237}, {238, 252}, {239, 238}, {240, 257},
                                                    {241, 239}, {254, 252}, {258, 256}, {259, 258},
                                                    {276, 275}, {277, 277}, {280, 280}};
    for (const auto& [position, value] : moves) {
        EXPECT_EQ(table[static_cast<std::size_t>(position)], value) << "position " << position;
    }
    for (std::size_t p = 0; p < 238; ++p) {
        EXPECT_EQ(table[p], p);
    }
}

}  // namespace
}  // namespace modfix
