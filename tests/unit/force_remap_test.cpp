/*
 * Runs parse_menu_answer over a table of typed answers and checks which ones give choice 1 or 2
 * and which give no choice.
 */
#include "modes/force_remap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace modfix {
namespace {

TEST(ForceRemap, ParseMenuAnswer)
{
    struct Case {
        std::string_view answer;
        std::optional<std::size_t> choice;
    };
    // The last answer wraps around to 1 in 64-bit arithmetic, so a parser that ignores overflow
    // would return a valid choice for it.
    const std::vector<Case> cases = {
        {"1", 1},
        {" 2 ", 2},
        {"+1", 1},
        {"01", 1},
        {"0000000000000000000002", 2},
        {"\t1\xC2\xA0", 1},
        {"\xE3\x80\x80"
         "2\n",
         2},
        {"0", std::nullopt},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1.0", std::nullopt},
        {"1 2", std::nullopt},
        {"+ 1", std::nullopt},
        {"+", std::nullopt},
        {"1x", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"18446744073709551617", std::nullopt},  // 2^64 + 1
    };
    for (const Case& c : cases) {
        // PrintToString escapes the answer, so blanks and control characters show in a failure.
        EXPECT_EQ(parse_menu_answer(c.answer), c.choice) << ::testing::PrintToString(c.answer);
    }
}

}  // namespace
}  // namespace modfix
