#pragma once

#include <cstddef>
#include <string_view>

namespace modfix {

// Where `needle` first stands in `text` at or after `from`, or npos: what
// std::string_view::find gives, found a block of bytes at a time, so that a
// text full of the needle's first letter (an INI file's hex hashes, for a
// hash) costs no call per occurrence of that letter.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);

// True when `needle` stands anywhere in `text`.
inline bool holds_text(std::string_view text, std::string_view needle)
{
    return find_text(text, needle) != std::string_view::npos;
}

}  // namespace modfix
