/*
 * Checks which file names is_blend_file_name accepts as blend buffers.
 */
#include "ini_fix/ini_fix_pass.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace modfix {
namespace {

TEST(IniFixPass, BlendFileName)
{
    struct Case {
        std::string_view name;
        bool taken;
    };
    // Letter case is ignored and text may follow ".buf", as in "blend_extra.buf.txt", but a name
    // ending in ".bak" is refused.
    const std::vector<Case> cases = {
        {"BodyBlend.buf", true},    {"Body.Blend.BUF", true}, {"blend_extra.buf.txt", true}, {"A.blend.buf.bak", false},
        {"A.blend.buf.BAK", false}, {"A.buf", false},         {"Blend.txt", false},          {"Bodyblendbuf", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_blend_file_name(c.name), c.taken) << c.name;
    }
}

}  // namespace
}  // namespace modfix
