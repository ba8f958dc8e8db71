#include "ini_fix/create_backup.h"

#include "base/path_text.h"

namespace modfix {

namespace fs = std::filesystem;

fs::path backup_path(FileSystem& files, const fs::path& file, bool ini_file)
{
    if (ini_file) {
        return file.parent_path() / path_from_text("DISABLED " + file_name_text(file) + ".bak");
    }
    const fs::path target = files.follow_links_as_text(file);
    return target.parent_path() / path_from_text(file_name_text(target) + ".bak");
}

BackupCopy create_backup(FileSystem& files, const fs::path& file, bool ini_file)
{
    BackupCopy backup;
    backup.path = backup_path(files, file, ini_file);
    backup.created = files.copy_file_if_absent(file, backup.path);
    return backup;
}

std::string backup_message(const BackupCopy& backup)
{
    return (backup.created ? "Backup created: " : "Backup already exists, keeping it: ") + path_text(backup.path);
}

}  // namespace modfix
