/*
 * Checks the remap of blend buffers in its two forms, remap, which returns a new buffer, and
 * remap_in_place, which changes the one it is given. Small buffers with written-out results pin
 * the translation, and a large one checks that both forms agree. The rest covers refusals: an
 * index whose new value doesn't fit in a byte, and a length that isn't a multiple of the 8-byte
 * record.
 */
#include "fixes/remap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixes/remap_tables.h"
#include "support/advice_texts.h"

namespace modfix {
namespace {
using modfix::testing::invalid_length_text;

const RemapData& lurenne()
{
    return remaps[0].data;
}

const RemapData& tovrin()
{
    return remaps[1].data;
}

TEST(Remap, TranslatesIndexBytesAndKeepsWeights)
{
    struct Case {
        std::string name;
        const RemapData& table;
        Bytes buffer;
        Bytes remapped;
    };
    // Each record is four index bytes, then four weight bytes. Several cases repeat index values
    // among the weights, so a remap that touched the weights would show: 240 is fine as a weight,
    // though TovRin refuses it as an index.
    const std::vector<Case> cases = {
        {"empty buffer", lurenne(), {}, {}},
        {"indices that stay", lurenne(), {28, 29, 30, 200, 1, 2, 3, 4}, {28, 29, 30, 200, 1, 2, 3, 4}},
        {"indices that move, weights alike",
         lurenne(),
         {40, 41, 77, 111, 40, 41, 77, 111},
         {41, 40, 78, 77, 40, 41, 77, 111}},
        {"past the table's end", lurenne(), {195, 255, 0, 194, 255, 0, 0, 0}, {195, 255, 0, 194, 255, 0, 0, 0}},
        {"every record",
         lurenne(),
         {1, 2, 3, 4, 9, 9, 9, 9, 40, 40, 40, 40, 0, 0, 0, 0, 77, 0, 0, 0, 77, 0, 0, 0},
         {1, 2, 3, 4, 9, 9, 9, 9, 41, 41, 41, 41, 0, 0, 0, 0, 78, 0, 0, 0, 77, 0, 0, 0}},
        {"TovRin, weight 240 passes",
         tovrin(),
         {241, 238, 0, 3, 240, 240, 240, 240},
         {239, 252, 0, 3, 240, 240, 240, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remap(c.buffer, c.table.indices), c.remapped);
        Bytes in_place = c.buffer;
        remap_in_place(in_place, c.table.indices);
        EXPECT_EQ(in_place, c.remapped);
    }
}

TEST(Remap, InPlaceAgreesOnLargeBuffersAndNamesTheFirstBadIndex)
{
    // Several blocks of the in-place remap, with the bad index far in.
    Bytes buffer(200 * 1024);
    // Values stay within 0 to 237, which TovRin maps to themselves, so no index is refused.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<std::uint8_t>((i * 37) % 238);
    }
    Bytes in_place = buffer;
    remap_in_place(in_place, tovrin().indices);
    EXPECT_EQ(in_place, remap(buffer, tovrin().indices));

    // Both offsets fall on index bytes, as 150 * 1024 and 190 * 1024 are multiples of 8. The 240
    // is what gets refused; 241 maps to 239 and fits.
    buffer[150 * 1024 + 2] = 240;
    buffer[190 * 1024 + 1] = 241;
    try {
        remap_in_place(buffer, tovrin().indices);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Blend index 240 maps to 257, which is out of range (0 to 255)");
    }
}

TEST(Remap, RefusesIndicesThatMapPastAByte)
{
    // The bad index takes each of the four index places of the second record in turn, behind a
    // valid first record.
    for (std::size_t position = 0; position < 4; ++position) {
        Bytes buffer = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0};
        buffer[8 + position] = 240;
        try {
            remap(buffer, tovrin().indices);
            ADD_FAILURE() << "no error for index position " << position;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "Blend index 240 maps to 257, which is out of range (0 to 255)");
        }
    }
}

TEST(Remap, RefusesLengthsThatArentWholeRecords)
{
    // 12 is a multiple of 4 but not of 8, and 17 is two records and one byte. Zero is a valid
    // index, so only the length can be refused.
    for (const std::size_t length : {1U, 7U, 12U, 17U}) {
        const Bytes buffer(length, 0);
        try {
            remap(buffer, lurenne().indices);
            ADD_FAILURE() << "no error for length " << length;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), invalid_length_text);
        }
    }
}

}  // namespace
}  // namespace modfix
