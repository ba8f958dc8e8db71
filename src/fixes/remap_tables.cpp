/*
 * Builds the two vertex-group tables at compile time and pairs each with its key. Each table
 * starts as the identity, so an index that no later line moves keeps its value.
 */
#include "fixes/remap_tables.h"

#include <array>

#include "base/text_search.h"

namespace modfix {

namespace {

template <std::size_t Size>
constexpr std::array<std::uint16_t, Size> identity()
{
    std::array<std::uint16_t, Size> table{};
    for (std::size_t p = 0; p < Size; ++p) {
        table[p] = static_cast<std::uint16_t>(p);
    }
    return table;
}

constexpr std::array<std::uint16_t, 195> make_lurenne()
{
    auto table = identity<195>();
    table[40] = 41;
    table[41] = 40;
    for (std::uint16_t p = 77; p <= 110; ++p) {
        // Old 77 to 110 move up by one, to 78 to 111, and old 111 takes the freed 77.
        table[p] = static_cast<std::uint16_t>(p + 1);
    }
    table[111] = 77;
    table[114] = 115;
    table[115] = 114;
    table[174] = 178;
    table[175] = 177;
    table[176] = 174;
    table[177] = 175;
    table[178] = 176;
    return table;
}

constexpr std::array<std::uint16_t, 281> make_tovrin()
{
    auto table = identity<281>();
    table[238] = 252;
    table[239] = 238;
    // 257 doesn't fit in an index byte, so remap() throws for a buffer that holds old index 240.
    table[240] = 257;
    for (std::uint16_t p = 241; p <= 258; ++p) {
        // Old 241 becomes 239 and old 258 becomes 256.
        table[p] = static_cast<std::uint16_t>(p - 2);
    }
    for (std::uint16_t p = 259; p <= 276; ++p) {
        table[p] = static_cast<std::uint16_t>(p - 1);
    }
    return table;
}

constexpr std::array<std::uint16_t, 195> lurenne_indices = make_lurenne();
constexpr std::array<std::uint16_t, 281> tovrin_indices = make_tovrin();

constexpr std::array<RemapEntry, 2> remap_entries{{
    {"83ced9f7", {"Lurenne", lurenne_indices}},
    {"d8decbca", {"TovRin", tovrin_indices}},
}};

}  // namespace

const std::span<const RemapEntry> remaps = remap_entries;

std::uint32_t held_remap_keys(std::string_view ini_text)
{
    // Keep the order of remap_entries: bit k must stand for remaps[k].
    static constexpr std::array<std::string_view, remap_entries.size()> keys{remap_entries[0].key,
                                                                             remap_entries[1].key};
    return held_texts(ini_text, keys);
}

}  // namespace modfix
