/*
 * Checks the two hash tables, old_vs_new and old_vs_new13, as data: a lost, added or reordered
 * character fails here. Small helpers flatten a table, which is a sequence of characters that each
 * hold old/new hash pairs, into labels, a total or one entry. The tests then look at order, hash
 * format, uniqueness within a table, and what the second table does to results of the first.
 */
#include "fixes/hash_maps.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modfix {
namespace {

std::vector<std::string_view> labels(HashTable table)
{
    std::vector<std::string_view> result;
    for (const CharacterHashes& character : table) {
        result.push_back(character.character);
    }
    return result;
}

std::size_t pair_count(HashTable table)
{
    std::size_t count = 0;
    for (const CharacterHashes& character : table) {
        count += character.pairs.size();
    }
    return count;
}

// Returns the first entry with this label and throws when there is none, so a missing character
// ends the test instead of giving a bad reference. The reference outlives the by-value parameter
// only because a copied HashTable still points at the same entries.
const CharacterHashes& character(HashTable table, std::string_view label)
{
    for (const CharacterHashes& entry : table) {
        if (entry.character == label) {
            return entry;
        }
    }
    throw std::out_of_range(std::string(label));
}

// The length test comes first because find_first_not_of also returns npos for an empty string.
// Upper-case digits are refused.
bool is_lower_hex8(std::string_view hash)
{
    return hash.size() == 8 && hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(HashMaps, LabelsAndSizesInOrder)
{
    EXPECT_EQ(labels(hash_maps.old_vs_new),
              (std::vector<std::string_view>{"Lurenne", "TovRin", "Nomadra (Female)", "Nomadra (Male)", "Quessa",
                                             "Dolvane", "Varkesh", "Korrin"}));
    EXPECT_EQ(pair_count(hash_maps.old_vs_new), 25U);
    EXPECT_EQ(labels(hash_maps.old_vs_new13),
              (std::vector<std::string_view>{"ArvoLen", "Emberil", "Tesmor", "Nomadra (Female)", "Lurenne", "Frisca",
                                             "Nomadra (Male)", "Quessa"}));
    EXPECT_EQ(pair_count(hash_maps.old_vs_new13), 38U);
}

TEST(HashMaps, HashesAreEightLowerCaseHexDigitsAndOnlyOnePairIsRelabelled)
{
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& entry : table) {
            for (const HashPair& pair : entry.pairs) {
                EXPECT_TRUE(is_lower_hex8(pair.old_hash)) << entry.character << ": " << pair.old_hash;
                EXPECT_TRUE(is_lower_hex8(pair.new_hash)) << entry.character << ": " << pair.new_hash;
                EXPECT_NE(pair.old_hash, pair.new_hash);
                if (pair.old_hash == "435d999a") {
                    EXPECT_EQ(entry.character, "Emberil");
                    EXPECT_EQ(pair.shown_label, "Quessa, ArvoLen, Emberil, Quessa");
                } else {
                    EXPECT_EQ(pair.shown_label, "") << pair.old_hash;
                }
            }
        }
    }
}

TEST(HashMaps, OnlyTwoOldHashesShareANewHash)
{
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        // Both maps start afresh for each table, so a hash may occur in both tables but not twice
        // as an old hash in one.
        std::map<std::string_view, std::vector<std::string_view>> olds_by_new;
        std::map<std::string_view, int> old_uses;
        for (const CharacterHashes& entry : table) {
            for (const HashPair& pair : entry.pairs) {
                olds_by_new[pair.new_hash].push_back(pair.old_hash);
                ++old_uses[pair.old_hash];
            }
        }
        for (const auto& [new_hash, olds] : olds_by_new) {
            // Comparing data() tells which table the loop is on; in the other table even this new
            // hash may have just one old hash. The expected vector follows table order, pairs 2
            // and 9 of ArvoLen.
            if (new_hash == "250c59b6" && table.data() == hash_maps.old_vs_new13.data()) {
                EXPECT_EQ(olds, (std::vector<std::string_view>{"95caeb9c", "fc40048f"}));
            } else {
                EXPECT_EQ(olds.size(), 1U) << new_hash;
            }
        }
        for (const auto& [old_hash, uses] : old_uses) {
            EXPECT_EQ(uses, 1) << old_hash;
        }
    }
    EXPECT_EQ(character(hash_maps.old_vs_new13, "ArvoLen").pairs[2].old_hash, "95caeb9c");
    EXPECT_EQ(character(hash_maps.old_vs_new13, "ArvoLen").pairs[9].old_hash, "fc40048f");
}

TEST(HashMaps, SixQuessaPairsAreUndoneByTheLaterUpdate)
{
    const CharacterHashes& earlier = character(hash_maps.old_vs_new, "Quessa");
    const CharacterHashes& later = character(hash_maps.old_vs_new13, "Quessa");
    std::vector<std::string_view> round_trips;
    // Follows each hash through both tables: where the first update's result is an old hash of the
    // second, the second must lead back to the start, so 86b95122 ends as 86b95122 again. The
    // outer loop gives round_trips the order of the earlier table.
    for (const HashPair& first : earlier.pairs) {
        for (const HashPair& second : later.pairs) {
            if (second.old_hash == first.new_hash) {
                EXPECT_EQ(second.new_hash, first.old_hash) << first.old_hash;
                round_trips.push_back(first.old_hash);
            }
        }
    }
    EXPECT_EQ(round_trips,
              (std::vector<std::string_view>{"86b95122", "750390fa", "e56f82b1", "76967821", "1f0f6dc8", "30053482"}));
}

}  // namespace
}  // namespace modfix
