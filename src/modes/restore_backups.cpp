#include "modes/restore_backups.h"

#include <exception>

#include "base/path_text.h"
#include "io/folder_walk.h"
#include "rules/backups.h"
#include "rules/blend_file_names.h"
#include "rules/collect_ini_files.h"
#include "rules/leftover_temporaries.h"

namespace modfix {

namespace fs = std::filesystem;

std::optional<std::string> restored_name(std::string_view backup_name)
{
    constexpr std::string_view backup_suffix = ".bak";
    constexpr std::string_view ini_prefix = "DISABLED ";
    if (!backup_name.ends_with(backup_suffix)) {
        return std::nullopt;
    }
    const std::string_view name = backup_name.substr(0, backup_name.size() - backup_suffix.size());
    if (name.starts_with(ini_prefix) && is_mod_ini_name(name.substr(ini_prefix.size()))) {
        return std::string(name.substr(ini_prefix.size()));
    }
    if (is_blend_file_name(name)) {
        return std::string(name);
    }
    return std::nullopt;
}

ModeResult restore_backups(FileSystem& files, const fs::path& working_folder, Report& report)
{
    ModeResult result;
    walk_folders(files, working_folder, [&](const WalkedFolder& folder) {
        // A run killed while it wrote here left its temporary files: they go
        // as in the modes, so that the folder ends as it was.
        remove_leftover_temporaries(files, folder, report);
        for (std::size_t i = 0; i < folder.file_count(); ++i) {
            const fs::path file(folder.file(i));
            const std::string backup_name = path_text(file);
            const std::optional<std::string> name = restored_name(backup_name);
            if (!name) {
                continue;
            }
            const fs::path original = folder.path / path_from_text(*name);
            try {
                // The backup becomes a file of its own first, and a claim
                // that an interrupted backup left is no backup.
                if (settle_backup(files, original, folder.path / file) == BackupState::free) {
                    continue;
                }
            } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the restore below meets it again
            }
            ++result.found;
            try {
                // One rename: at every moment either the changed file and its
                // backup or the restored file exist, and the restored file
                // keeps the timestamps and permission bits of the original.
                // A link is kept: the file it points at is restored.
                files.replace_with(folder.path / file, original);
                log_message(report, "Restored: " + path_text(original));
                ++result.processed;
            } catch (const std::exception& error) {
                report_failure(report, "Error processing file: " + backup_name, folder.path / file, error.what());
            }
        }
    });
    return result;
}

}  // namespace modfix
