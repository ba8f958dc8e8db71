#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// Which of `needles` (at most 32) stand anywhere in `text`: bit i is set when
// needles[i] does. The text is gone through once for all of them, where a
// holds_text per needle would go through it once per needle.
std::uint32_t held_texts(std::string_view text, std::span<const std::string_view> needles);

}  // namespace modfix
