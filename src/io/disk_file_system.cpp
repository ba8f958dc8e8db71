#include "io/disk_file_system.h"

#include "base/error.h"
#include "base/path_text.h"
#include "io/atomic_file.h"
#include "io/byte_file.h"
#include "io/file_copy.h"
#include "io/native_file.h"
#include "io/native_file_system.h"

namespace modfix {

namespace fs = std::filesystem;

DiskFileSystem::DiskFileSystem(const fs::path& working_folder) : root_(real_path(working_folder)) {}

void DiskFileSystem::check_inside(const fs::path& path) const
{
    if (!root_.empty() && !path_is_inside(real_path(path), root_)) {
        throw Error(path_text(path) + " links outside the working folder; not changed");
    }
}

PathStatus DiskFileSystem::path_status(const fs::path& path)
{
    return modfix::path_status(path);
}

bool DiskFileSystem::exists_at_all(const fs::path& path)
{
    return path_exists_at_all(path);
}

bool DiskFileSystem::is_plain_file(const fs::path& path)
{
    return modfix::is_plain_file(path);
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
    write_byte_file(path, data);
}

bool DiskFileSystem::copy_file_if_absent(const fs::path& from, const fs::path& to)
{
    check_inside(to);
    return modfix::copy_file_if_absent(from, to);
}

void DiskFileSystem::replace_with(const fs::path& from, const fs::path& path)
{
    check_inside(path);
    // A rename would replace a pipe or a device too: only a file is replaced.
    check_replaceable(path, Replacement::moved_file);
    rename_replacing(from, link_target(path));
}

void DiskFileSystem::check_replaceable(const fs::path& path, Replacement how)
{
    check_replaceable_file(path, how == Replacement::new_content);
}

bool DiskFileSystem::remove_file(const fs::path& path)
{
    // The name goes, not what a link at it points at: its folder must be inside.
    if (!root_.empty() && !path_is_inside(real_path(path.parent_path()), root_)) {
        return false;
    }
    return remove_file_quietly(path);
}

std::optional<FileIdentity> DiskFileSystem::file_identity(const fs::path& path)
{
    return modfix::file_identity(path);
}

fs::path DiskFileSystem::follow_links_as_text(const fs::path& path)
{
    return modfix::follow_links_as_text(path);
}

}  // namespace modfix
