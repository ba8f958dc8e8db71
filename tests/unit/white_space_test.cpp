/*
 * Checks white_space_length and trim_white_space against a separately kept list of code points.
 * Two helpers tie that list to the byte strings under test: utf8 encodes a code point, and listed
 * tells whether it counts as white space. The tests go over each scalar value, then over cut-off
 * characters and positions at the end of a text, then over the trimming of whole texts.
 */
#include "base/white_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/white_space_list.h"

namespace modfix {
namespace {

using testing::white_space_code_points;

// Picks the shortest form by range; the lead byte holds the top bits and each later byte six more.
// U+00A0 gives 0xA0 >> 6 = 2, hence C2, then 0xA0 & 0x3F = 0x20, hence A0. Surrogates aren't
// refused here, so a caller has to skip them.
std::string utf8(char32_t code_point)
{
    const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    std::string out;
    if (code_point < 0x80) {
        out += byte(code_point);
    } else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6U));
        out += byte(0x80 | (code_point & 0x3FU));
    } else if (code_point < 0x10000) {
        out += byte(0xE0 | (code_point >> 12U));
        out += byte(0x80 | ((code_point >> 6U) & 0x3FU));
        out += byte(0x80 | (code_point & 0x3FU));
    } else {
        out += byte(0xF0 | (code_point >> 18U));
        out += byte(0x80 | ((code_point >> 12U) & 0x3FU));
        out += byte(0x80 | ((code_point >> 6U) & 0x3FU));
        out += byte(0x80 | (code_point & 0x3FU));
    }
    return out;
}

bool listed(char32_t code_point)
{
    return std::find(white_space_code_points.begin(), white_space_code_points.end(), code_point)
           != white_space_code_points.end();
}

TEST(WhiteSpace, LengthOfEveryCodePoint)
{
    // Every scalar value, alone and inside a text, so that both the end of
    // the text and the bytes after it are in play.
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        // Surrogates have no UTF-8 form, yet utf8 would still turn them into three bytes.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            continue;
        }
        const std::string character = utf8(code_point);
        const std::size_t expected = listed(code_point) ? character.size() : 0;
        ASSERT_EQ(white_space_length(character, 0), expected) << std::hex << "U+" << static_cast<unsigned>(code_point);
        // The U+00A0 that follows is white space itself, so a result that covered a whole run
        // instead of one character would come out too long.
        ASSERT_EQ(white_space_length("ab" + character + "\xC2\xA0", 2), expected)
            << std::hex << "U+" << static_cast<unsigned>(code_point);
    }
}

TEST(WhiteSpace, NoWhiteSpaceInTruncatedSequencesOrPastTheEnd)
{
    // Each is a white-space character with its last one or two bytes missing, such as E1 9A of E1
    // 9A 80.
    const std::vector<std::string_view> texts = {"\xC2", "\xE1\x9A", "\xE2\x80", "\xE3\x80", "\xE3", "\xE2"};
    for (const std::string_view text : texts) {
        EXPECT_EQ(white_space_length(text, 0), 0U) << ::testing::PrintToString(text);
        EXPECT_EQ(white_space_length("a" + std::string(text), 1), 0U) << ::testing::PrintToString(text);
    }
    EXPECT_EQ(white_space_length(" ", 1), 0U);
    EXPECT_EQ(white_space_length("", 0), 0U);
    EXPECT_EQ(white_space_length("\xE3\x80\x80", 3), 0U);
}

TEST(WhiteSpace, TrimRemovesWhiteSpaceAtBothEndsOnly)
{
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\n\r\x0B\x0C", ""},
        {"\xC2\x85\xC2\xA0\xE3\x80\x80", ""},
        {"\t a  b \n", "a  b"},
        {"\xE3\x80\x80key = 1\xC2\xA0", "key = 1"},
        {"\xE2\x80\xA8\xE2\x80\xA9 x \xE1\x9A\x80\xE2\x80\xAF\xE2\x81\x9F", "x"},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space
        {"\xEF\xBB\xBF x", "\xEF\xBB\xBF x"},                        // byte-order mark
        {"x \xC3\xA0", "x \xC3\xA0"},                                // ends in A0, yet no U+00A0
        {"x\xE2\x80\x80", "x"},                                      // ends in 80 80, U+2000
        {"x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
    }
    // The space between a and b must survive, so trimming has to stop at the first other character
    // from either end.
    for (const char32_t code_point : white_space_code_points) {
        const std::string space = utf8(code_point);
        EXPECT_EQ(trim_white_space(space + "a" + space + "b" + space), "a" + space + "b") << space.size();
    }
}

}  // namespace
}  // namespace modfix
