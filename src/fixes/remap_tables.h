#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace modfix {

// The vertex-group order change of one character model.
struct RemapData {
    std::string_view character;              // the model's label
    std::span<const std::uint16_t> indices;  // entry p: the new index for old index p
};

// One entry of `remaps`: the remap key (an old hash that marks a mod of the
// model) and its table.
struct RemapEntry {
    std::string_view key;
    RemapData data;
};

// The two remap tables in their fixed order: "83ced9f7" (Lurenne, 195
// entries), then "d8decbca" (TovRin, 281 entries). The order is the order in
// which the blend stage tries the keys and the numbers of the remap menu.
extern const std::span<const RemapEntry> remaps;

// Which remap keys stand in `ini_text` (exact lower case, anywhere): bit k is
// set when remaps[k].key does. One pass over the text.
std::uint32_t held_remap_keys(std::string_view ini_text);

}  // namespace modfix
