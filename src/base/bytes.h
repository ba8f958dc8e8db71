#pragma once

#include <cstdint>
#include <vector>

namespace modfix {

// The content of a binary file. Kept apart from text (std::string, UTF-8) so
// that bytes are never mistaken for text or the other way round.
using Bytes = std::vector<std::uint8_t>;

}  // namespace modfix
