/*
 * Checks which redirect, as an index into the redirect table, a single INI line selects, or that
 * it selects none.
 */
#include "fixes/lightmap_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace modfix {
namespace {

TEST(LightmapFix, RedirectForLine)
{
    struct Case {
        std::string_view line;
        std::optional<std::size_t> redirect;
    };
    // Matching minds case and looks at the whole line, so a hash after ";" still counts in a
    // filename line, while a line that starts with ";" gives none. Blanks before the key are
    // skipped, also U+3000 and U+00A0, which the third case starts with.
    const std::vector<Case> cases = {
        {"filename = Textures/Face t=435d999a.dds\n", 0},
        {"\tfilename = Textures/Face t=435d999a.dds\n", 0},
        {"\xE3\x80\x80\xC2\xA0"
         "filename = Textures/Face t=435d999a.dds",
         0},
        {"filename = x ; 28708ab8", 1},
        {"filename = 435d999a 28708ab8", 0},
        {"filename = 28708ab8 435d999a", 0},  // tried in table order, not line order
        {"Filename = Textures/Face t=435d999a.dds", std::nullopt},
        {"filename = Textures/Face t=435D999A.dds", std::nullopt},
        {"hash = 435d999a", std::nullopt},
        {"; filename = 435d999a", std::nullopt},
        {"filename = Textures/Face t=aeb47e33.dds", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lightmap_redirect_for(c.line), c.redirect) << ::testing::PrintToString(c.line);
    }
}

}  // namespace
}  // namespace modfix
