#include "ini_fix/create_backup.h"

#include "io/file_copy.h"
#include "io/path_text.h"

namespace modfix {

BackupCopy create_backup(const std::filesystem::path& file, bool ini_file)
{
    const std::string name = file_name_text(file);
    const std::string backup_name = ini_file ? "DISABLED " + name + ".bak" : name + ".bak";
    BackupCopy backup;
    backup.path = file.parent_path() / path_from_text(backup_name);
    backup.created = copy_file_if_absent(file, backup.path);
    return backup;
}

std::string backup_message(const BackupCopy& backup)
{
    return (backup.created ? "Backup created: " : "Backup already exists, keeping it: ") + path_text(backup.path);
}

}  // namespace modfix
