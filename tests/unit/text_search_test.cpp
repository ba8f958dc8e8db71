#include "base/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace modfix {
namespace {

TEST(TextSearch, FindsWhatTheStandardFindFindsAtEveryPlaceAndLength)
{
    // Texts of hex digits, as INI files are full of, with needles that share
    // their first and last letters with many places: every length around the
    // blocks of the search, every start, and needles at the very ends.
    std::mt19937 random(7);
    const std::string_view digits = "0123456789abcdef";
    for (std::size_t length = 0; length < 100; ++length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k) {
            text += digits[random() % 4];  // few letters: many near matches
        }
        for (const std::string_view needle : {"0a", "012", "0123", "01230", "0000000000000000000", "3210", "3"}) {
            for (std::size_t from = 0; from <= length + 1; ++from) {
                EXPECT_EQ(find_text(text, needle, from), std::string_view(text).find(needle, from))
                    << "text " << text << ", needle " << needle << ", from " << from;
            }
        }
    }
}

TEST(TextSearch, TellsWhetherAHashStandsInAText)
{
    std::string text(200, '8');
    EXPECT_FALSE(holds_text(text, "83ced9f7"));
    text.replace(192, 8, "83ced9f7");
    EXPECT_TRUE(holds_text(text, "83ced9f7"));
    EXPECT_EQ(find_text(text, "83ced9f7"), 192U);
    EXPECT_EQ(find_text(text, "83ced9f7", 193), std::string_view::npos);
    EXPECT_EQ(find_text(text, ""), 0U);
    EXPECT_EQ(find_text("", "83ced9f7"), std::string_view::npos);
}

}  // namespace
}  // namespace modfix
