/*
 * Holds the hash replacements as constant tables: an array of pairs for each character within an
 * update, gathered into one table per update, and both tables into hash_maps. The tables are spans
 * that point at these arrays and copy nothing, so the arrays need their static lifetime. Order
 * matters, because rewrite_hash_lines() runs the pairs in sequence over text that earlier pairs
 * may have changed.
 */
#include "fixes/hash_maps.h"

#include <array>

namespace modfix {

namespace {

// The earlier update.
constexpr std::array<HashPair, 1> lurenne_pairs{{{"83ced9f7", "82aa82e1"}}};
// The first old hash is also a key in remaps. The rewrite turns it into 1ccb8008 on hash lines, so
// plan_ini_edit() notes the held keys before it calls fix_hash_lines().
constexpr std::array<HashPair, 5> tovrin_pairs{{
    {"d8decbca", "1ccb8008"},
    {"fd9483ca", "060f5303"},
    {"8f067708", "f23483e3"},
    {"c79a4ccb", "225aad5a"},
    {"77975500", "5f8aac45"},
}};
constexpr std::array<HashPair, 1> nomadra_female_pairs{{{"be84b775", "e8b5a730"}}};
constexpr std::array<HashPair, 3> nomadra_male_pairs{{
    {"d53c2cc7", "c9db8418"},
    {"f8375eb4", "3ab7c4d1"},
    {"6e2f48ba", "a4be44e5"},
}};
constexpr std::array<HashPair, 8> quessa_pairs{{
    {"86b95122", "00120eee"},
    {"148a83c6", "33d00a20"},
    {"750390fa", "584b7755"},
    {"9ebf7cad", "5065eae3"},
    {"e56f82b1", "e50849e0"},
    {"76967821", "9ea4dc96"},
    {"1f0f6dc8", "58b06268"},
    {"30053482", "87bbb0c1"},
}};
constexpr std::array<HashPair, 2> dolvane_pairs{{
    {"37bed36b", "718456ac"},
    {"52c9b804", "d7756134"},
}};
constexpr std::array<HashPair, 3> varkesh_pairs{{
    {"8b43ad38", "f3e04a65"},
    {"cb23f0b5", "52197a16"},
    {"f657b0b8", "8a7d6de5"},
}};
constexpr std::array<HashPair, 2> korrin_pairs{{
    {"b05fac63", "9631335c"},
    {"1b3a68de", "7741698a"},
}};

constexpr std::array<CharacterHashes, 8> old_vs_new_table{{
    {"Lurenne", lurenne_pairs},
    {"TovRin", tovrin_pairs},
    {"Nomadra (Female)", nomadra_female_pairs},
    {"Nomadra (Male)", nomadra_male_pairs},
    {"Quessa", quessa_pairs},
    {"Dolvane", dolvane_pairs},
    {"Varkesh", varkesh_pairs},
    {"Korrin", korrin_pairs},
}};

// The later update.
constexpr std::array<HashPair, 12> arvolen13_pairs{{
    {"77fe24ce", "d25b9648"},
    {"edf438d9", "3bd37212"},
    {"95caeb9c", "250c59b6"},
    {"123bcc8e", "fba3de34"},
    {"bd8fff82", "c3b2a42e"},
    {"f42c4870", "8e27c9a2"},
    {"69c48be0", "1a9b9391"},
    {"92d4ad47", "49b790e0"},
    {"16f9802d", "ae886086"},
    {"fc40048f", "250c59b6"},
    {"b487d389", "6905a9bd"},
    {"1607589b", "02e9009d"},
}};
constexpr std::array<HashPair, 7> emberil13_pairs{{
    {"eee73787", "ab72381e"},
    {"435d999a", "aeb47e33", "Quessa, ArvoLen, Emberil, Quessa"},
    {"45e0cedb", "7988637b"},
    {"489b5f2a", "94afca13"},
    {"cb974015", "94d10f56"},
    {"ba246036", "873ca04e"},
    {"4a2657d7", "a7141c04"},
}};
constexpr std::array<HashPair, 3> tesmor13_pairs{{
    {"80f8caf9", "e9f8341f"},
    {"affc2fc3", "82d39ecb"},
    {"ead048c8", "068dd115"},
}};
constexpr std::array<HashPair, 1> nomadra_female13_pairs{{{"63d590db", "c0ca0958"}}};
constexpr std::array<HashPair, 2> lurenne13_pairs{{
    {"2d5b41f6", "372bd73a"},
    {"fd892e3c", "953daba7"},
}};
constexpr std::array<HashPair, 4> frisca13_pairs{{
    {"2584190a", "cef6494f"},
    {"28708ab8", "0bd3b5ab"},
    {"5efe7892", "89ba19a1"},
    {"11b9cadd", "f0713dc7"},
}};
constexpr std::array<HashPair, 1> nomadra_male13_pairs{{{"f16d5dae", "a1c0d97c"}}};
// Six of these pairs undo pairs of quessa_pairs: a line with 86b95122 becomes 00120eee under the
// first table and 86b95122 again here. With the tables swapped, that line would end as 00120eee.
constexpr std::array<HashPair, 8> quessa13_pairs{{
    {"00120eee", "86b95122"},
    {"584b7755", "750390fa"},
    {"87bbb0c1", "30053482"},
    {"9ea4dc96", "76967821"},
    {"58b06268", "1f0f6dc8"},
    {"71525c2a", "7d1b007a"},
    {"e50849e0", "e56f82b1"},
    {"3271530d", "5f0fbdb9"},
}};

// Two ArvoLen pairs share the new hash 250c59b6. In a text that holds only 95caeb9c, the first
// reports a Match, and the later pair for fc40048f then finds that new hash and reports Already
// remapped.
constexpr std::array<CharacterHashes, 8> old_vs_new13_table{{
    {"ArvoLen", arvolen13_pairs},
    {"Emberil", emberil13_pairs},
    {"Tesmor", tesmor13_pairs},
    {"Nomadra (Female)", nomadra_female13_pairs},
    {"Lurenne", lurenne13_pairs},
    {"Frisca", frisca13_pairs},
    {"Nomadra (Male)", nomadra_male13_pairs},
    {"Quessa", quessa13_pairs},
}};

}  // namespace

const HashMap hash_maps{old_vs_new_table, old_vs_new13_table};

}  // namespace modfix
