#pragma once

#include <filesystem>
#include <vector>

namespace modfix {

// What a path names, with symbolic links followed.
enum class PathKind {
    missing,  // nothing, or a link that points nowhere
    file,     // a regular file
    folder,
    other,  // a device, pipe or socket
};

// What is at `path`, links followed. Never throws; an unreadable path counts
// as missing.
PathKind path_kind(const std::filesystem::path& path);

// True when anything, even a dangling link, is at `path`. Never throws.
bool path_exists_at_all(const std::filesystem::path& path);

// The file that `path` names once symbolic links are followed, so that a
// rewrite replaces the file a link points at rather than the link itself.
// `path` unchanged when it is no link or the link can't be followed.
std::filesystem::path link_target(const std::filesystem::path& path);

// One entry of a folder listing.
struct FolderEntry {
    std::filesystem::path name;    // the entry's own name, no folders
    bool is_folder = false;        // a folder, or a link to one
    bool is_link = false;          // a symbolic link (or another reparse point)
    bool is_regular_file = false;  // a regular file, or a link to one
};

// The entries of `folder` in the order in which the file system lists them,
// without "." and "..". Throws IoError when the folder can't be listed (it
// is missing, is a file, or may not be read).
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

// Creates `folder` with any missing parents. Throws IoError, also when
// something that isn't a folder stands in the way.
void create_folders(const std::filesystem::path& folder);

// The absolute path of the current working directory, as the system reports
// it. Throws IoError.
std::filesystem::path current_folder();

// `path` as an absolute path: a relative one is taken from the current
// working directory. "." and ".." are resolved by name and a trailing
// separator is dropped; links are not followed. Throws IoError.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// The absolute path of the running program's own file, found from the system
// rather than from the command line; empty when the system can't tell.
std::filesystem::path executable_file();

}  // namespace modfix
