#include "base/text_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

TEST(TextSearch, TellsWhichOfSeveralNeedlesStandInATextAsOneSearchEachWould)
{
    // Sets of needles of one length and of several, of every count around
    // the ones searched at once, with a one-letter and an empty needle among
    // them, over texts of every length around the blocks of the search.
    const std::vector<std::vector<std::string_view>> sets = {
        {"0a"},
        {"0123", "3210"},
        {"0123", "3210", "0000"},
        {"01", "0123", "01230", "0000000000000000000"},
        {"0123", "3210", "0000", "1111", "2323"},
        {"0123", "3"},
        {"", "0123"},
    };
    std::mt19937 random(11);
    const std::string_view digits = "0123456789abcdef";
    for (std::size_t length = 0; length < 100; ++length) {
        for (int draw = 0; draw < 4; ++draw) {
            std::string text;
            for (std::size_t k = 0; k < length; ++k) {
                text += digits[random() % 4];
            }
            for (const std::vector<std::string_view>& needles : sets) {
                std::uint32_t expected = 0;
                for (std::size_t i = 0; i < needles.size(); ++i) {
                    if (std::string_view(text).find(needles[i]) != std::string_view::npos) {
                        expected |= std::uint32_t{1} << i;
                    }
                }
                EXPECT_EQ(held_texts(text, needles), expected) << "text " << text << ", first needle " << needles[0];
            }
        }
    }
}

TEST(TextSearch, FindsANeedleThatStandsOnlyAtTheVeryEndOrIsHeldTwice)
{
    std::string text(300, '8');
    text.replace(292, 8, "d8decbca");
    const std::vector<std::string_view> keys = {"83ced9f7", "d8decbca"};
    EXPECT_EQ(held_texts(text, keys), 2U);
    text.replace(3, 8, "83ced9f7");
    text.replace(40, 8, "83ced9f7");
    EXPECT_EQ(held_texts(text, keys), 3U);
    EXPECT_EQ(held_texts("", keys), 0U);
    EXPECT_EQ(held_texts(text, {}), 0U);
}

}  // namespace
}  // namespace modfix
