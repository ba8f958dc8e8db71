/*
 * Runs a table of file names through the two blend name predicates and checks the backup ending by
 * itself.
 */
#include "rules/blend_file_names.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace modfix {
namespace {

TEST(BlendFileNames, WhichNamesEachModeTakesForABuffer)
{
    struct Case {
        std::string_view name;
        bool blend_stage;
        bool forced_mode;
    };
    // Neither column implies the other: "BodyBlend.buf" is taken by the first only,
    // "A.blend.buf.bak" by the second only, and "Body.Blend.BUF" by both.
    const std::vector<Case> cases = {
        {"BodyBlend.buf", true, false},
        {"Body.Blend.BUF", true, true},
        {"blend_extra.buf.txt", true, false},
        {"A.blend.buf.bak", false, true},
        {"A.blend.buf.BAK", false, true},
        {"A.buf", false, false},
        {"Blend.txt", false, false},
        {"Bodyblendbuf", false, false},
        {"A.blend.buf.txt", true, false},
        {".bufblend", true, false},
        {"bblend.bu", false, false},
        {"BLEND.BUF.bak.x", true, false},
        {"blen.bufd", false, false},
        {"b", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_blend_file_name(c.name), c.blend_stage) << c.name;
        EXPECT_EQ(is_forced_blend_buffer_name(c.name), c.forced_mode) << c.name;
    }
    // This check depends on case, whereas both predicates above treat .bak and .BAK alike.
    EXPECT_TRUE(has_backup_ending("notes.bak"));
    EXPECT_FALSE(has_backup_ending("notes.BAK"));
}

}  // namespace
}  // namespace modfix
