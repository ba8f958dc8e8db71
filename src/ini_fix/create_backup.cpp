/*
 * Copies a file to a backup name beside it, and keeps a regular file that already has that name.
 * The name is classified before the copy and once more when the copy reports that it made nothing,
 * because another process can act in between. A name held by something other than a regular file
 * ends in an IoError.
 */
#include "ini_fix/create_backup.h"

#include "io/file_copy.h"
#include "io/file_system.h"
#include "io/io_error.h"
#include "io/path_text.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_in_the_way(const fs::path& backup)
{
    throw IoError(path_text(backup) + " is in the way of the backup; the file was left unchanged");
}

}  // namespace

fs::path backup_path(const fs::path& file, bool ini_file)
{
    const std::string name = file_name_text(file);
    const std::string backup_name = ini_file ? "DISABLED " + name + ".bak" : name + ".bak";
    return file.parent_path() / path_from_text(backup_name);
}

BackupState backup_state(const fs::path& backup)
{
    switch (path_kind(backup)) {
        case PathKind::file:
            return BackupState::regular_file;
        case PathKind::missing:
            // A link that points nowhere is still there.
            return path_exists_at_all(backup) ? BackupState::in_the_way : BackupState::free;
        case PathKind::folder:
        case PathKind::other:
            break;
    }
    return BackupState::in_the_way;
}

BackupCopy create_backup(const fs::path& file, bool ini_file)
{
    BackupCopy backup;
    backup.path = backup_path(file, ini_file);
    const BackupState state = backup_state(backup.path);
    if (state == BackupState::in_the_way) {
        throw_in_the_way(backup.path);
    }
    if (state == BackupState::free) {
        // A false result means the name was taken after the look above. If a regular file is there
        // now, it counts as the existing backup and `created` stays false.
        backup.created = copy_file_if_absent(file, backup.path);
        // Something took the name between the look and the copy.
        if (!backup.created && backup_state(backup.path) != BackupState::regular_file) {
            throw_in_the_way(backup.path);
        }
    }
    return backup;
}

std::string backup_message(const BackupCopy& backup)
{
    return (backup.created ? "Backup created: " : "Backup already exists, keeping it: ") + path_text(backup.path);
}

}  // namespace modfix
