#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "io/file_system.h"

namespace modfix {

// The platform's own file operations, which the disk's FileSystem and the
// crash-safe writer build on. Stages go through FileSystem instead.

// From here on, a path below `folder` (an absolute path) is resolved against
// `folder` as it is now, held open, rather than from the root, component by
// component: a run names each file by its whole path, and a deep working
// folder was walked again by every call. Other paths are resolved as before;
// an empty `folder` ends the anchoring, and a new one lets the one before go.
// For the start of a run: call it while no other thread uses these
// operations. On POSIX only; on Windows it does nothing.
void anchor_paths_below(const std::filesystem::path& folder);

// What is at `path` (FileSystem::look). Never throws: a path that the
// system refuses to look at is PathKind::error, with its text. On POSIX one
// lstat, and one stat more where the name is a link; on Windows one
// attribute query, and an open of what the name leads to where it is a link
// or no folder (for what it points at, and for the identity).
Look look(const std::filesystem::path& path);

// What is at `path`, links followed, PathKind::error when it can't be told.
// On Windows without the open that only the identity needs.
PathKind path_kind(const std::filesystem::path& path);

// False when nothing is at `path` or something that is no symbolic link (on
// Windows no reparse point); true otherwise, also when it can't be told.
// Never throws.
bool may_be_link(const std::filesystem::path& path);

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

// The path of `path` with every link resolved: for a name that doesn't
// exist yet, the real path of its nearest existing folder joined with the
// rest. `path` unchanged when nothing of it can be resolved. Never throws.
std::filesystem::path real_path(const std::filesystem::path& path);

// True when the real path `path` is `folder` or lies below it (on Windows
// without regard to case). Both must be real paths.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The identity of the file at `path`, links followed; nothing when it can't
// be found out (the file is missing or can't be looked at). Never throws.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The entries of `folder` in the order in which the file system lists them,
// without "." and "..". Throws Error when the folder can't be listed (it
// is missing, is a file, or may not be read).
FolderListing list_folder(const std::filesystem::path& folder);

// Creates `folder` with any missing parents. Throws Error, also when
// something that isn't a folder stands in the way.
void create_folders(const std::filesystem::path& folder);

// The absolute path of the current working directory, as the system reports
// it. Throws Error.
std::filesystem::path current_folder();

// `path` as an absolute path: a relative one is taken from the current
// working directory. "." and ".." are resolved by name and a trailing
// separator is dropped; links are not followed. Throws Error.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// The absolute path of the running program's own file, found from the system
// rather than from the command line; empty when the system can't tell.
std::filesystem::path executable_file();

}  // namespace modfix
