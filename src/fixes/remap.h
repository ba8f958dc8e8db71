#pragma once

#include <cstdint>
#include <span>
#include "base/error.h"

#include "base/bytes.h"

namespace modfix {

// The blend buffer `buffer` with every blend index translated through
// `indices`. The buffer is a sequence of 8-byte records: four index bytes,
// then four weight bytes that pass unchanged. An index at or past the end of
// `indices` keeps its value. Throws Error, and returns nothing, when the
// length isn't a multiple of 8 or a mapped value is 256 or more. Touches no
// file.
Bytes remap(std::span<const std::uint8_t> buffer, std::span<const std::uint16_t> indices);

// The same remap done on `buffer` itself, with no second buffer. Throws
// Error as remap() does; the buffer may then be partly remapped.
void remap_in_place(std::span<std::uint8_t> buffer, std::span<const std::uint16_t> indices);

}  // namespace modfix
