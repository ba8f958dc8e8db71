#include "rules/backups.h"

#include "base/error.h"
#include "base/path_text.h"

namespace modfix {

namespace fs = std::filesystem;

namespace {

// "{name}.bak" beside the buffer `target`, a name that is no link.
fs::path buffer_backup_beside(const fs::path& target)
{
    return target.parent_path() / path_from_text(file_name_text(target) + ".bak");
}

}  // namespace

fs::path backup_path(FileSystem& files, const fs::path& file, bool ini_file)
{
    if (ini_file) {
        return file.parent_path() / path_from_text("DISABLED " + file_name_text(file) + ".bak");
    }
    return buffer_backup_beside(files.follow_links_as_text(file));
}

fs::path backup_path(FileSystem& files, const fs::path& file, const Look& look)
{
    return buffer_backup_beside(look.is_link || !look.exists_at_all ? files.follow_links_as_text(file) : file);
}

namespace {

// What the look `backup` found at a backup's path means for the backup.
BackupState state_of(const Look& backup)
{
    switch (backup.kind) {
        case PathKind::file:
            return BackupState::regular_file;
        case PathKind::missing:
            // A link that points nowhere is still there.
            return backup.exists_at_all ? BackupState::in_the_way : BackupState::free;
        case PathKind::folder:
        case PathKind::other:
        case PathKind::error:
            break;
    }
    return BackupState::in_the_way;
}

// settle_backup(), with the look at `file` when the caller has one.
BackupState settle(FileSystem& files, const fs::path& file, const Look* file_look, const fs::path& backup)
{
    // One look at the backup and one at the file answer every question
    // below: nothing changes either of them in between.
    const Look found = files.look(backup);
    const BackupState state = state_of(found);
    if (state != BackupState::regular_file) {
        return state;
    }
    const Look own = file_look != nullptr ? *file_look : files.look(file);
    if (own.identity && own.identity == found.identity) {
        try {
            files.give_own_copy(backup);
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): it holds the content all the same
            // A full disk: the rewrite that follows gives the file a new
            // name of its own, and the next run tries again where none does.
        }
        return state;
    }
    // No complete backup of a file with content is empty. The size is
    // looked at first, so that a backup is read only when it may be empty.
    if (found.size == 0 && files.read_file(backup).empty() && own.kind == PathKind::file
        && !files.read_file(file).empty() && files.remove_file(backup)) {
        return BackupState::free;
    }
    return state;
}

}  // namespace

BackupState backup_state(FileSystem& files, const fs::path& backup)
{
    return state_of(files.look(backup));
}

BackupState settle_backup(FileSystem& files, const fs::path& file, const fs::path& backup)
{
    return settle(files, file, nullptr, backup);
}

BackupState settle_backup(FileSystem& files, const fs::path& file, const Look& file_look, const fs::path& backup)
{
    return settle(files, file, &file_look, backup);
}

std::string in_the_way_text(const fs::path& backup)
{
    return path_text(backup) + " is in the way of the backup; the file was left unchanged";
}

BackupCopy create_backup(FileSystem& files, const fs::path& file, bool ini_file)
{
    return create_backup_at(files, file, backup_path(files, file, ini_file));
}

BackupCopy create_backup_at(FileSystem& files, const fs::path& file, const fs::path& backup)
{
    BackupCopy copy;
    copy.path = backup;
    // The backup is made where nothing stands at its path, which the copy
    // finds out itself: what an earlier run left there is settled and
    // judged only when something is there. Whatever would refuse the
    // rewrite refuses the copy first, even where a backup stands: a file
    // that is then left unchanged gets no backup, which a restore would put
    // back over nothing that changed.
    copy.created = files.back_up_file_if_absent(file, backup);
    if (copy.created) {
        return copy;
    }
    const BackupState state = settle_backup(files, file, backup);
    if (state == BackupState::in_the_way) {
        throw Error(in_the_way_text(backup));
    }
    if (state == BackupState::free) {
        copy.created = files.back_up_file_if_absent(file, backup);
        // Something took the name between the look and the copy.
        if (!copy.created && backup_state(files, backup) != BackupState::regular_file) {
            throw Error(in_the_way_text(backup));
        }
    }
    return copy;
}

std::string backup_message(const BackupCopy& backup)
{
    return (backup.created ? "Backup created: " : "Backup already exists, keeping it: ") + path_text(backup.path);
}

}  // namespace modfix
