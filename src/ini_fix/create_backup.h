#pragma once

#include <filesystem>
#include <string>

namespace modfix {

// A backup copy and whether this call made it.
struct BackupCopy {
    std::filesystem::path path;
    bool created = false;  // false: a file of that name was there already and was kept
};

// Makes the backup copy of `file` beside it: "DISABLED {name}.bak" when
// `ini_file` is set, "{name}.bak" otherwise. The copy carries the content,
// timestamps and permission bits. An existing backup is never overwritten:
// nothing is copied then, so the first backup keeps the file as it was before
// this program first changed it. Throws IoError.
BackupCopy create_backup(const std::filesystem::path& file, bool ini_file = false);

// "Backup created: {path}", or "Backup already exists, keeping it: {path}".
std::string backup_message(const BackupCopy& backup);

}  // namespace modfix
