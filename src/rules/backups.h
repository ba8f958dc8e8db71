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

// What stands at a backup path.
enum class BackupState {
    free,          // nothing: a backup can be made
    regular_file,  // a backup (a regular file, or a link to one): it is kept
    in_the_way,    // a folder, a dangling link, a pipe, a device...: no backup can be made there
};

// Where the backup copy of `file` lies: "DISABLED {name}.bak" beside it when
// `ini_file` is set; otherwise "{name}.bak" beside the file that `file` names
// once links are followed as text (FileSystem::follow_links_as_text), so that
// every name of a linked buffer shares the one backup of the file itself.
std::filesystem::path backup_path(FileSystem& files, const std::filesystem::path& file, bool ini_file = false);

// The backup path of the buffer `file` (not an INI file), which `look` has
// just found: a name that is no link isn't looked at again.
std::filesystem::path backup_path(FileSystem& files, const std::filesystem::path& file, const Look& look);

// What stands at `backup`, found without opening it. Never throws.
BackupState backup_state(FileSystem& files, const std::filesystem::path& backup);

// Puts right what an interrupted run may have left at `backup`, the backup
// path of `file`, before anything is judged by it or written: a backup that
// is one file with `file` (same identity: a run stopped between the link
// and the rewrite) is made a copy of its own, so that no change of one
// reaches the other (should the copy fail, the backup stays as it is: it
// holds the content all the same); an empty backup of a file that isn't empty (the claim
// on the name that a copy on a file system without links makes first, left
// by a run stopped before the copy took its place) is removed. Returns what
// stands at `backup` afterwards. Throws Error.
BackupState settle_backup(FileSystem& files, const std::filesystem::path& file, const std::filesystem::path& backup);

// The same, for a caller that has just looked at `file` (`file_look`, taken
// with nothing changed since): `file` isn't looked at again.
BackupState settle_backup(FileSystem& files, const std::filesystem::path& file, const Look& file_look,
                          const std::filesystem::path& backup);

// "{backup path} is in the way of the backup; the file was left unchanged"
std::string in_the_way_text(const std::filesystem::path& backup);

// Makes the backup copy of `file`, which is about to be rewritten, at
// backup_path(). First it throws the error with which the rewrite would be
// refused (FileSystem::check_replaceable: outside the working folder, not a
// regular file, a file that may not be written), so that no backup is made
// for a file that stays as it is. The copy carries the
// content, timestamps, permission bits and (where the system allows) owner
// and group. An existing backup is never overwritten: nothing is copied then,
// so the first backup keeps the file as it was before this program first
// changed it. Throws Error, and Error in_the_way_text() when something other
// than a regular file stands at the backup path: the caller must then not
// change the file.
BackupCopy create_backup(FileSystem& files, const std::filesystem::path& file, bool ini_file = false);

// The same with the backup path that backup_path() gave for `file`.
BackupCopy create_backup_at(FileSystem& files, const std::filesystem::path& file, const std::filesystem::path& backup);

// "Backup created: {path}", or "Backup already exists, keeping it: {path}".
std::string backup_message(const BackupCopy& backup);

}  // namespace modfix
