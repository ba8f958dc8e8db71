#pragma once

#include <cstddef>
#include <string_view>

namespace modfix {

// The byte length of the white-space character that starts at `pos` in the
// UTF-8 `text`, or 0 when none starts there. White space is the Unicode
// White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t white_space_length(std::string_view text, std::size_t pos);

// `text` without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace modfix
