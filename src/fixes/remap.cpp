#include "fixes/remap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// The remap loop is fastest as plain scalar code: the vectorisers turn its
// table lookups into emulated gathers that run at half the speed.
#if defined(__clang__)
#define MODFIX_SCALAR_FUNCTION
#define MODFIX_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#elif defined(__GNUC__)
#define MODFIX_SCALAR_FUNCTION __attribute__((optimize("no-tree-vectorize")))
#define MODFIX_SCALAR_LOOP
#else
#define MODFIX_SCALAR_FUNCTION
#define MODFIX_SCALAR_LOOP
#endif

namespace modfix {

namespace {

// Per table: for each old byte, the new byte in the low eight bits, and
// `out_of_range_bit` when the new value doesn't fit in a byte.
constexpr unsigned out_of_range_bit = 0x100;
using RemapLookup = std::array<std::uint16_t, 256>;

RemapLookup make_lookup(std::span<const std::uint16_t> indices)
{
    RemapLookup lookup{};
    for (std::size_t old = 0; old < 256; ++old) {
        const std::size_t mapped = old < indices.size() ? indices[old] : old;
        lookup[old] = static_cast<std::uint16_t>((mapped & 0xFFU) | (mapped > 0xFF ? out_of_range_bit : 0U));
    }
    return lookup;
}

// Remaps the index bytes of the whole records in `data`, in place. Returns
// out_of_range_bit when an index doesn't fit. Two records a step, each with
// its own mark, keep more lookups in flight.
MODFIX_SCALAR_FUNCTION unsigned remap_records(std::uint8_t* data, std::size_t size, const RemapLookup& lookup)
{
    unsigned bad_even = 0;
    unsigned bad_odd = 0;
    std::size_t pos = 0;
    MODFIX_SCALAR_LOOP
    for (; size - pos >= 16; pos += 16) {
        const unsigned a = lookup[data[pos]];
        const unsigned b = lookup[data[pos + 1]];
        const unsigned c = lookup[data[pos + 2]];
        const unsigned d = lookup[data[pos + 3]];
        const unsigned e = lookup[data[pos + 8]];
        const unsigned f = lookup[data[pos + 9]];
        const unsigned g = lookup[data[pos + 10]];
        const unsigned h = lookup[data[pos + 11]];
        bad_even |= a | b | c | d;
        bad_odd |= e | f | g | h;
        data[pos] = static_cast<std::uint8_t>(a);
        data[pos + 1] = static_cast<std::uint8_t>(b);
        data[pos + 2] = static_cast<std::uint8_t>(c);
        data[pos + 3] = static_cast<std::uint8_t>(d);
        data[pos + 8] = static_cast<std::uint8_t>(e);
        data[pos + 9] = static_cast<std::uint8_t>(f);
        data[pos + 10] = static_cast<std::uint8_t>(g);
        data[pos + 11] = static_cast<std::uint8_t>(h);
    }
    if (pos < size) {  // one record left
        const unsigned a = lookup[data[pos]];
        const unsigned b = lookup[data[pos + 1]];
        const unsigned c = lookup[data[pos + 2]];
        const unsigned d = lookup[data[pos + 3]];
        bad_even |= a | b | c | d;
        data[pos] = static_cast<std::uint8_t>(a);
        data[pos + 1] = static_cast<std::uint8_t>(b);
        data[pos + 2] = static_cast<std::uint8_t>(c);
        data[pos + 3] = static_cast<std::uint8_t>(d);
    }
    return (bad_even | bad_odd) & out_of_range_bit;
}

// A buffer is remapped a block at a time, so that the copy of a block kept for
// the error text is made and read while it is still in the cache.
constexpr std::size_t block_bytes = std::size_t{32} * 1024;

[[noreturn]] void throw_out_of_range(std::span<const std::uint8_t> original, const RemapLookup& lookup,
                                     std::span<const std::uint16_t> indices)
{
    for (std::size_t pos = 0; pos < original.size(); pos += 8) {
        for (std::size_t i = 0; i < 4; ++i) {
            const std::uint8_t old = original[pos + i];
            if ((lookup[old] & out_of_range_bit) != 0) {
                throw Error("Blend index " + std::to_string(old) + " maps to " + std::to_string(indices[old])
                            + ", which is out of range (0 to 255)");
            }
        }
    }
    throw Error("Blend index out of range");
}

}  // namespace

void remap_in_place(std::span<std::uint8_t> buffer, std::span<const std::uint16_t> indices)
{
    if (buffer.size() % 8 != 0) {
        throw Error(
            "Invalid blend file length: the file is damaged or is not a blend buffer. Reinstall the mod, then "
            "run modfix again.");
    }
    const RemapLookup lookup = make_lookup(indices);
    const bool can_fail =
        std::any_of(lookup.begin(), lookup.end(), [](std::uint16_t entry) { return (entry & out_of_range_bit) != 0; });
    // With a table that can fail, each block is kept as it was while it is
    // remapped (a copy in the cache costs little), so that the error can name
    // the old index.
    std::array<std::uint8_t, block_bytes> saved;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    for (std::size_t pos = 0; pos < buffer.size(); pos += block_bytes) {
        const auto block = buffer.subspan(pos, std::min(block_bytes, buffer.size() - pos));
        if (can_fail) {
            std::memcpy(saved.data(), block.data(), block.size());
        }
        if (remap_records(block.data(), block.size(), lookup) != 0) {
            throw_out_of_range(std::span(saved).first(block.size()), lookup, indices);
        }
    }
}

Bytes remap(std::span<const std::uint8_t> buffer, std::span<const std::uint16_t> indices)
{
    Bytes output(buffer.begin(), buffer.end());
    remap_in_place(output, indices);
    return output;
}

}  // namespace modfix
