#include "rules/leftover_temporaries.h"

#include <optional>

#include "base/path_text.h"
#include "io/native_file.h"

namespace modfix {

void remove_leftover_temporaries(FileSystem& files, const WalkedFolder& folder, Report& report)
{
    for (const std::filesystem::path& name : folder.files) {
        const std::optional<std::uint64_t> process = temporary_name_process(path_text(name));
        if (!process || *process == current_process_id() || process_is_running(*process)) {
            continue;
        }
        const std::filesystem::path path = folder.path / name;
        if (files.is_plain_file(path) && files.remove_file(path)) {
            log_message(report, "Removed a temporary file left by an interrupted run: " + path_text(path));
        }
    }
}

}  // namespace modfix
