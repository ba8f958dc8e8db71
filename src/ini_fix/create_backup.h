#pragma once

#include <filesystem>
#include <string>

#include "io/file_system.h"

namespace modfix {

// A backup copy and whether this call made it.
struct BackupCopy {
    std::filesystem::path path;
    bool created = false;  // false: a file of that name was there already and was kept
};

// Where the backup copy of `file` lies: "DISABLED {name}.bak" beside it when
// `ini_file` is set; otherwise "{name}.bak" beside the file that `file` names
// once links are followed as text (FileSystem::follow_links_as_text), so that
// every name of a linked buffer shares the one backup of the file itself.
std::filesystem::path backup_path(FileSystem& files, const std::filesystem::path& file, bool ini_file = false);

// Makes the backup copy of `file` at backup_path(). The copy carries the
// content, timestamps and permission bits. An existing backup is never
// overwritten: nothing is copied then, so the first backup keeps the file as
// it was before this program first changed it. Throws Error.
BackupCopy create_backup(FileSystem& files, const std::filesystem::path& file, bool ini_file = false);

// "Backup created: {path}", or "Backup already exists, keeping it: {path}".
std::string backup_message(const BackupCopy& backup);

}  // namespace modfix
