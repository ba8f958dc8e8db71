/*
 * Replaces the first four bytes of every 8-byte record through an index table and keeps the other
 * four. The table is first expanded to cover all 256 byte values, so the main loop needs no bounds
 * checks; values that don't fit in a byte are reported by a second pass.
 */
#include "blend/remap.h"

#include <array>
#include <cstring>
#include <string>

namespace modfix {

namespace {

// Per table: the new byte for each old byte, and a mark for bytes whose new
// value doesn't fit in one.
struct RemapLookup {
    std::array<std::uint8_t, 256> new_index{};
    std::array<std::uint8_t, 256> out_of_range{};
};

RemapLookup make_lookup(std::span<const std::uint16_t> indices)
{
    RemapLookup lookup;
    for (std::size_t old = 0; old < 256; ++old) {
        // Indices past the table's end map to themselves. With the table {5, 300}, byte 0 becomes
        // 5, byte 1 becomes 44 and is marked, and byte 2 stays 2.
        const std::size_t mapped = old < indices.size() ? indices[old] : old;
        lookup.new_index[old] = static_cast<std::uint8_t>(mapped & 0xFFU);
        lookup.out_of_range[old] = mapped > 0xFF ? 1 : 0;
    }
    return lookup;
}

}  // namespace

Bytes remap(std::span<const std::uint8_t> buffer, std::span<const std::uint16_t> indices)
{
    // Whole records keep the fixed offsets below within the buffer; an empty buffer passes and
    // comes back empty.
    if (buffer.size() % 8 != 0) {
        throw RemapError("Invalid blend file length");
    }
    const RemapLookup lookup = make_lookup(indices);
    Bytes output(buffer.begin(), buffer.end());
    std::uint8_t* data = output.data();
    const std::size_t size = output.size();
    unsigned bad = 0;
    for (std::size_t pos = 0; pos < size; pos += 8) {
        const std::uint8_t a = data[pos];
        const std::uint8_t b = data[pos + 1];
        const std::uint8_t c = data[pos + 2];
        const std::uint8_t d = data[pos + 3];
        bad |= static_cast<unsigned>(lookup.out_of_range[a] | lookup.out_of_range[b] | lookup.out_of_range[c]
                                     | lookup.out_of_range[d]);
        data[pos] = lookup.new_index[a];
        data[pos + 1] = lookup.new_index[b];
        data[pos + 2] = lookup.new_index[c];
        data[pos + 3] = lookup.new_index[d];
    }
    if (bad != 0) {
        // The search reads the input because the output is already overwritten. Only bytes covered
        // by the table can be marked, so indices[old] is within its bounds.
        for (std::size_t pos = 0; pos < size; pos += 8) {
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint8_t old = buffer[pos + i];
                if (lookup.out_of_range[old] != 0) {
                    throw RemapError("Blend index " + std::to_string(old) + " maps to " + std::to_string(indices[old])
                                     + ", which is out of range (0 to 255)");
                }
            }
        }
    }
    return output;
}

}  // namespace modfix
