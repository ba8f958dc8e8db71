#pragma once

#include <filesystem>

#include <sys/stat.h>
#include <sys/types.h>

namespace modfix {

// A path as the *at system calls take it: a folder descriptor (AT_FDCWD or
// the anchor's) and a name, relative to that folder or absolute.
struct AtPath {
    int folder;
    const char* name;  // points into the path it was made from
};

// `path` for the *at calls: a path below the anchored folder
// (anchor_paths_below) as its descriptor and the rest of the path; any other
// path as it is. `path` must outlive the result.
AtPath at_path(const std::filesystem::path& path) noexcept;

// The system calls on paths, each through at_path(), with what the call
// itself returns and errno as it leaves it.
int open_at(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;    // openat
int stat_at(const std::filesystem::path& path, struct stat& info, int flags) noexcept;  // fstatat
int access_at(const std::filesystem::path& path, int mode, int flags) noexcept;         // faccessat
// renameat, or renameat2 with `flags`
int rename_at(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags = 0) noexcept;
int link_at(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;  // linkat, links not followed
int unlink_at(const std::filesystem::path& path) noexcept;                                 // unlinkat of a file

// A folder to list, opened with `flags` (openat): from the folder listed
// last on this thread that it lies below, where one is held
// (hold_listed_folder), by the names below that one; otherwise through
// at_path(). A walk lists a folder's subfolders right after the folder: the
// system then looks up one name, not every name below the working folder.
int open_folder_at(const std::filesystem::path& folder, int flags) noexcept;

// `fd`, the open `folder`, has been listed: while a run's anchor is in use,
// it is held for the folders below it (and the folders held that `folder`
// doesn't lie below are let go); otherwise it is closed. A thread's held
// folders are let go as it ends, and the calling thread's when the anchor
// changes (anchor_paths_below), so that as many are closed as are opened.
void hold_listed_folder(const std::filesystem::path& folder, int fd);

}  // namespace modfix
