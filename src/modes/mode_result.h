#pragma once

#include <cstddef>
#include <optional>

namespace modfix {

// How the INI files of a default-mode run ended: each file found in exactly
// one group, the first of these that applies.
struct IniFileGroups {
    std::size_t not_fixed = 0;  // an error was reported while it was handled, or it waits for its buffers
    std::size_t fixed = 0;      // written
    std::size_t skipped = 0;    // no Meshes folder
    std::size_t unchanged = 0;  // nothing to change
};

// What each mode hands back to the entry point; its messages went to the
// report as they arose.
struct ModeResult {
    std::size_t processed = 0;                // files written
    std::size_t found = 0;                    // files found
    std::optional<IniFileGroups> ini_groups;  // the default mode's INI files, once it found some
};

}  // namespace modfix
