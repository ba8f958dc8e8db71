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

}  // namespace modfix
