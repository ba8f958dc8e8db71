#pragma once

#include <span>
#include <string_view>

namespace modfix {

// One replacement: an old hash (lower case) and the hash that takes its place.
struct HashPair {
    std::string_view old_hash;
    std::string_view new_hash;
    // The label shown in this pair's messages when it isn't the character's.
    std::string_view shown_label = {};
};

// The pairs of one character, in the order in which they apply.
struct CharacterHashes {
    std::string_view character;
    std::span<const HashPair> pairs;
};

// An ordered map from character label to that character's ordered pairs.
using HashTable = std::span<const CharacterHashes>;

// The two replacement tables, one per game update.
struct HashMap {
    HashTable old_vs_new;    // the earlier update, applied first
    HashTable old_vs_new13;  // the later update, applied second
};

// The one set of hash tables, constant for the whole run.
extern const HashMap hash_maps;

}  // namespace modfix
