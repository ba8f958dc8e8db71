#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// True when a regular file itself, not a link to one, is at `path`. Never
// throws.
bool is_plain_file(const std::filesystem::path& path);

// True when anything, even a dangling link, is at `path`. Never throws.
bool path_exists_at_all(const std::filesystem::path& path);

// The file that `path` names once symbolic links are followed, so that a
// rewrite replaces the file a link points at rather than the link itself.
// `path` unchanged when it is no link or the link can't be followed.
std::filesystem::path link_target(const std::filesystem::path& path);

// The path of the file that `path` names once symbolic links are followed as
// text: each link's target is joined to the link's own folder and normalised,
// again while the result is a link; the folders on the way are not resolved.
// `path` unchanged when it is no link (always on Windows).
std::filesystem::path follow_links_as_text(const std::filesystem::path& path);

// What tells two names of one file apart from two files: the device and the
// inode on POSIX, the volume serial number and the file ID on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator<(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device != b.device ? a.device < b.device : a.file < b.file;
    }
};

// The identity of the file at `path`, links followed; nothing when it can't
// be found out (the file is missing or can't be looked at). Never throws.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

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

// The absolute path of the running program's own file, found from the system
// rather than from the command line; empty when the system can't tell.
std::filesystem::path executable_file();

}  // namespace modfix
