#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace modfix {

// The INI text held by `content`: strict UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF and truncated sequences are refused), with every
// CR LF, lone CR and lone LF turned into one LF. A byte-order mark stays as
// the first character. Throws Error with "Invalid UTF-8 at byte {offset}" for
// bad content.
std::string decode_ini_text(std::span<const std::uint8_t> content);

// The file content for the INI `text`: each LF written as `line_break`.
Bytes encode_ini_text(std::string_view text, std::string_view line_break);

}  // namespace modfix
