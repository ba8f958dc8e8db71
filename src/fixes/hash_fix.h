#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"

namespace modfix {

// A hash line of an INI text: at a line start, "hash" in any case, white
// space, "=", white space, then eight hexadecimal digits.
struct HashLine {
    std::size_t begin = 0;    // offset of the "h"
    std::size_t end = 0;      // offset just past the eighth digit
    std::uint32_t value = 0;  // the eight digits read as a number
};

// Every hash line of `text`, in order. Only a line feed starts a line, and
// the white space may run over line breaks. Never fails.
std::vector<HashLine> find_hash_lines(std::string_view text);

// What hash line rewriting gives back.
struct HashRewrite {
    std::string text;
    bool checksum_trigger = false;  // a Tesmor hash that calls for the checksum line
};

// Runs every pair of both hash tables, in order, over the hash lines of
// `text`: a pair whose old hash has lines gets them replaced by
// "hash = {new}" and reports a Match; otherwise a pair whose new hash has
// lines reports Already remapped. Each pair sees what the pairs before it
// wrote. Reports through `report`. Never fails.
HashRewrite rewrite_hash_lines(std::string_view text, Report& report);

// Sets the first "$\DREXv1\shapekey_checksum" line (after trimming white
// space) to exactly "$\DREXv1\shapekey_checksum = 1876" and reports it; warns
// when there is none. Returns the new text. Never fails.
std::string update_shapekey_checksum(std::string_view text, Report& report);

// Hash line rewriting, then the checksum line when a Tesmor hash called for
// it. Returns the new text; the text counts as changed when it differs.
std::string fix_hash_lines(std::string_view text, Report& report);

}  // namespace modfix
