// Reading one answer from the console: line breaks, the end of input, and
// the bounds that keep an endless stream from filling memory.

#include "app/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace modfix {
namespace {

// Bytes from `text`, then (when `endless`) NUL bytes without end, else EOF.
struct Source {
    std::string text;
    bool endless = false;
    std::size_t taken = 0;

    int operator()()
    {
        if (taken < text.size()) {
            return static_cast<unsigned char>(text[taken++]);
        }
        ++taken;
        return endless ? 0 : EOF;
    }
};

TEST(Console, ReadsOneLineAtATimeWithoutItsLineBreak)
{
    Source source{"2\r\n\nlast"};
    const auto next = [&source] { return source(); };
    EXPECT_EQ(read_line_from(next), std::optional<std::string>("2"));
    EXPECT_EQ(read_line_from(next), std::optional<std::string>(""));
    EXPECT_EQ(read_line_from(next), std::optional<std::string>("last"));
    EXPECT_EQ(read_line_from(next), std::nullopt);
}

TEST(Console, KeepsTheStartOfALongLineAndDropsTheRestOfIt)
{
    const LineLimits limits{4, 100};
    Source source{"123456789\r\n+1\n"};
    const auto next = [&source] { return source(); };
    EXPECT_EQ(read_line_from(next, limits), std::optional<std::string>("1234"));
    EXPECT_EQ(read_line_from(next, limits), std::optional<std::string>("+1"));
    EXPECT_EQ(read_line_from(next, limits), std::nullopt);
}

TEST(Console, AnEndlessLineCountsAsTheEndOfInput)
{
    const LineLimits limits{4, 100};
    Source source{"", true};
    const auto next = [&source] { return source(); };
    EXPECT_EQ(read_line_from(next, limits), std::nullopt);
    EXPECT_EQ(source.taken, 100U);  // it stopped reading there
    EXPECT_EQ(read_line_from(next, limits), std::nullopt);
}

TEST(Console, TheDefaultLimitsKeep4096BytesOfALine)
{
    Source source{std::string(5000, 'x') + "\nnext\n"};
    const auto next = [&source] { return source(); };
    EXPECT_EQ(read_line_from(next), std::optional<std::string>(std::string(4096, 'x')));
    EXPECT_EQ(read_line_from(next), std::optional<std::string>("next"));
}

}  // namespace
}  // namespace modfix
