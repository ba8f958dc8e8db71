#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/report.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The name of the file whose backup copy is the file `backup_name`, when it
// is a backup that this program makes: "DISABLED {name}.bak" for an INI name
// that discovery keeps, "{name}.bak" for a blend buffer name. Nothing for
// any other name ("notes.bak", "DISABLED desktop.ini.bak").
std::optional<std::string> restored_name(std::string_view backup_name);

// The restore mode over `working_folder`: every backup copy below it that
// this program makes is renamed over the file it copies, in one step, so
// that the file is as it was before its first change and the backup is gone;
// a missing file is created. Temporary files of interrupted runs are
// removed first in each folder (remove_leftover_temporaries). Reports
// "Restored: {path}" per file, and a
// failure in the two-message form (the backup is kept). Returns the files
// restored and the backups found.
ModeResult restore_backups(FileSystem& files, const std::filesystem::path& working_folder, Report& report);

}  // namespace modfix
