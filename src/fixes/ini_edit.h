#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fixes/lightmap_rule.h"

namespace modfix {

// What the default mode makes of one INI text, worked out before any file
// is touched: the face lightmap stage's redirection, and the hash rewrite of
// the redirected text (of the text itself when no line was redirected) with
// the lines it reports, kept for their place in the transcript.
struct IniEdit {
    LightmapRewrite lightmap;
    std::string final_text;               // after the hash lines and the checksum line
    std::vector<std::string> hash_lines;  // what the hash rewrite reports, in order
    // The remap keys that the text of the hash rewrite holds
    // (held_remap_keys): bit k is set when remaps[k].key stands in it.
    std::uint32_t remap_keys = 0;
};

// The edit of `text`. Pure: touches no file and reports nothing itself. The
// text is gone through once for the lightmap triggers and the remap keys.
IniEdit plan_ini_edit(std::string_view text);

}  // namespace modfix
