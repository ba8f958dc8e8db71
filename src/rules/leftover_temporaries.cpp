#include "rules/leftover_temporaries.h"

#include <optional>

#include "base/path_text.h"
#include "io/native_file.h"

namespace modfix {

namespace {

// False only when the process that made a temporary file has surely ended.
// An id alone may have come back to another process: a file of the older
// form, which names only the id, is kept while a process of that id runs,
// unless it is this one, which names its own files with its start time.
bool owner_may_run(const TemporaryOwner& owner)
{
    if (!owner.start) {
        return owner.process != current_process_id() && process_is_running(owner.process);
    }
    if (owner.process == current_process_id() && *owner.start == current_process_start()) {
        return true;
    }
    return process_is_running(owner.process, owner.start);
}

}  // namespace

void remove_leftover_temporaries(FileSystem& files, const WalkedFolder& folder, Report& report)
{
    for (std::size_t i = 0; i < folder.file_count(); ++i) {
        // Every temporary name begins with a dot: any other costs no text.
        const WalkedFolder::Name name = folder.file(i);
        if (name.empty() || name.front() != '.') {
            continue;
        }
        const std::optional<TemporaryOwner> owner = temporary_name_owner(PathTextView(name).text());
        if (!owner || owner_may_run(*owner)) {
            continue;
        }
        const std::filesystem::path path = folder.path / name;
        if (files.look(path).is_plain_file() && files.remove_file(path)) {
            log_message(report, "Removed a temporary file left by an interrupted run: " + path_text(path));
        }
    }
}

}  // namespace modfix
