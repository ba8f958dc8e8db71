#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace modfix {

// How far a blend buffer got, judged against its backup (the buffer as it was
// before it was first remapped) when `tables` are the remap tables that
// apply to it, in the order in which they apply: the number k of leading
// tables that the buffer carries already, so that `buffer` equals `backup`
// remapped by the first k tables. The largest such k counts: a buffer that
// carries all of them was remapped before, 0 means the backup was made but
// the buffer never written. Nothing when the buffer matches none of these
// (the backup belongs to another version of the file). A table that fails on
// the backup ends the chain there. Touches no file.
std::optional<std::size_t> remap_progress(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> backup,
                                          const std::vector<std::span<const std::uint16_t>>& tables);

}  // namespace modfix
