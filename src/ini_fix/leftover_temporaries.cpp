/*
 * Deletes from one folder the temporary files whose names carry the id of a process that is no
 * longer running, and logs each one removed.
 */
#include "ini_fix/leftover_temporaries.h"

#include <optional>

#include "io/file_system.h"
#include "io/native_file.h"
#include "io/path_text.h"

namespace modfix {

void remove_leftover_temporaries(const WalkedFolder& folder, MessageList& messages)
{
    for (const std::filesystem::path& name : folder.files) {
        const std::optional<std::uint64_t> process = temporary_name_process(path_text(name));
        // The test for a missing id must come first, since the other two read it.
        if (!process || *process == current_process_id() || process_is_running(*process)) {
            continue;
        }
        const std::filesystem::path path = folder.path / name;
        if (is_plain_file(path) && remove_file_quietly(path)) {
            log_message(messages, "Removed a temporary file left by an interrupted run: " + path_text(path));
        }
    }
}

}  // namespace modfix
