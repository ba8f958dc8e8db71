/*
 * Replays the remap tables one after another on a copy of the backup and notes after which step
 * the copy equals the buffer.
 */
#include "fixes/remap_progress.h"

#include <algorithm>

#include "fixes/remap.h"

namespace modfix {

std::optional<std::size_t> remap_progress(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> backup,
                                          const std::vector<std::span<const std::uint16_t>>& tables)
{
    if (buffer.size() != backup.size()) {
        return std::nullopt;  // a remap keeps the length
    }
    std::optional<std::size_t> found;
    if (std::equal(buffer.begin(), buffer.end(), backup.begin())) {
        found = 0;
    }
    Bytes stage(backup.begin(), backup.end());
    for (std::size_t k = 0; k < tables.size(); ++k) {
        try {
            remap_in_place(stage, tables[k]);
        } catch (const Error&) {
            // The failed remap may have left `stage` half changed, so no later table can build on
            // it.
            break;
        }
        if (std::equal(buffer.begin(), buffer.end(), stage.begin())) {
            // Overwriting an earlier match makes the largest k win.
            found = k + 1;
        }
    }
    return found;
}

}  // namespace modfix
