#include "io/disk_file_system.h"

#include "base/error.h"
#include "base/lock_soon.h"
#include "base/path_text.h"
#include "io/atomic_file.h"
#include "io/byte_file.h"
#include "io/file_copy.h"
#include "io/io_error.h"
#include "io/native_file.h"
#include "io/native_file_system.h"

#include <optional>

namespace modfix {

namespace fs = std::filesystem;

DiskFileSystem::DiskFileSystem(const fs::path& working_folder)
    : working_(working_folder.lexically_normal()), root_(real_path(working_folder))
{
}

namespace {

// The real paths of folders that a disk file system keeps, at most.
constexpr std::size_t most_real_folders = 256;

}  // namespace

void DiskFileSystem::check_inside(const fs::path& path)
{
    if (root_.empty()) {
        return;
    }
    // The real path of a name that is no link is its folder's real path and
    // the name.
    const fs::path real = path.has_parent_path() && !may_be_link(path)
                              ? real_folder(path.parent_path()) / path.filename()
                              : real_path(path);
    if (!path_is_inside(real, root_)) {
        throw Error(path_text(path) + " links outside the working folder; not changed");
    }
}

fs::path DiskFileSystem::real_folder(const fs::path& folder)
{
    if (folder == working_) {
        return root_;
    }
    std::shared_ptr<const fs::path> found;
    {
        const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        if (const auto known = real_folders_.find(folder.native()); known != real_folders_.end()) {
            found = known->second;
        }
    }
    if (found) {
        return *found;
    }
    const fs::path name = folder.filename();
    const bool plain_name =
        !name.empty() && name != "." && name != ".." && folder.has_parent_path() && folder.parent_path() != folder;
    fs::path real = plain_name && !may_be_link(folder) ? real_folder(folder.parent_path()) / name : real_path(folder);
    decltype(real_folders_) added;
    added.emplace(folder.native(), std::make_shared<const fs::path>(real));
    decltype(real_folders_) dropped;  // freed once the lock is let go
    {
        const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        // The pass works on a few folders at a time: a small cache serves
        // it, and memory stays the same however many there are.
        if (real_folders_.size() >= most_real_folders) {
            dropped.swap(real_folders_);
        }
        real_folders_.merge(added);
    }
    return real;
}

Look DiskFileSystem::look(const fs::path& path)
{
    return modfix::look(path);
}

std::vector<FolderEntry> DiskFileSystem::list_folder(const fs::path& folder)
{
    return modfix::list_folder(folder);
}

void DiskFileSystem::create_folders(const fs::path& folder)
{
    check_inside(folder);
    modfix::create_folders(folder);
}

Bytes DiskFileSystem::read_file(const fs::path& path)
{
    return read_byte_file(path);
}

void DiskFileSystem::write_file(const fs::path& path, std::span<const std::uint8_t> data)
{
    check_inside(path);
    fs::path backup;
    {
        decltype(linked_backups_)::node_type linked;
        {
            const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
            linked = linked_backups_.extract(path);
        }
        if (linked) {
            backup = std::move(linked.mapped());
        }
    }
    if (backup.empty()) {
        write_byte_file(path, data);
        return;
    }
    try {
        write_byte_file(path, data);
    } catch (...) {
        // The file stays as it was, and its backup would still be a second
        // name of it: a program that later changes the file in place would
        // change the backup too. The backup becomes a copy where it can.
        try {
            copy_in_place(backup);
        } catch (const Error&) {  // NOLINT(bugprone-empty-catch): it holds the content all the same
        }
        throw;
    }
}

bool DiskFileSystem::back_up_file_if_absent(const fs::path& from, const fs::path& to)
{
    check_inside(to);
    // The backup is made a second name of the file where it can: no content
    // is copied, and the rewrite that follows puts a new file in place of
    // the old name, so the backup keeps the old file with its own times,
    // bits and owner, and the replace frees nothing. Only a file with a name
    // of its own beside its backup is linked, which keeps the link inside
    // the working folder.
    const fs::path original = link_target(from);
    if (original.parent_path() == to.parent_path()) {
        switch (link_if_absent(original, to)) {
            case LinkResult::linked: {
                decltype(linked_backups_) made;
                made.emplace(from, to);
                auto linked = made.extract(made.begin());
                const std::unique_lock<std::mutex> lock = lock_soon(mutex_);
                auto placed = linked_backups_.insert(std::move(linked));
                if (!placed.inserted) {
                    placed.position->second.swap(placed.node.mapped());
                    linked = std::move(placed.node);  // the earlier backup's name, freed after the lock
                }
                return true;
            }
            case LinkResult::exists:
                return false;
            case LinkResult::not_linked:
                break;
        }
    }
    return modfix::copy_file_if_absent(from, to);
}

void DiskFileSystem::replace_with(const fs::path& from, const fs::path& path)
{
    // A rename would replace a pipe or a device too: only a file is replaced.
    check_replaceable(path, Replacement::moved_file);
    const fs::path target = link_target(path);
    // Two names of one file, such as a backup that a run stopped before its
    // rewrite left behind: a rename between them does nothing, and the
    // content is in place already, so the name `from` just goes.
    const std::optional<FileIdentity> moved = modfix::file_identity(from);
    const std::optional<FileIdentity> replaced = modfix::file_identity(target);
    if (moved && replaced && *moved == *replaced) {
        if (!remove_file_quietly(from)) {
            throw_last_system_error(from);
        }
        return;
    }
    rename_replacing(from, target);
}

void DiskFileSystem::give_own_copy(const fs::path& path)
{
    check_inside(path);
    copy_in_place(path);
}

void DiskFileSystem::check_replaceable(const fs::path& path, Replacement how)
{
    check_inside(path);
    check_replaceable_file(path, how == Replacement::new_content);
}

bool DiskFileSystem::remove_file(const fs::path& path)
{
    // The name goes, not what a link at it points at: its folder must be inside.
    if (!root_.empty()) {
        try {
            check_inside(path.parent_path());
        } catch (const Error&) {
            return false;
        }
    }
    return remove_file_quietly(path);
}

fs::path DiskFileSystem::follow_links_as_text(const fs::path& path)
{
    return modfix::follow_links_as_text(path);
}

}  // namespace modfix
