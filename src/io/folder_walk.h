#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "io/file_system.h"

namespace modfix {

// One folder as the walk visits it.
struct WalkedFolder {
    std::filesystem::path path;                  // the start folder joined with the relative names
    std::vector<std::filesystem::path> folders;  // names of subfolders, links to folders included
    std::vector<std::filesystem::path> files;    // names of all other entries
    // What the listing told of the entries, so that no second look is
    // needed: per name of `folders`, whether it is a link (never entered);
    // per name of `files`, whether it is a regular file itself (no link).
    std::vector<bool> folder_is_link;
    std::vector<bool> file_is_plain;
    bool has_links = false;  // an entry of either kind is a link
};

// Visits `start` and then each folder below it, depth first, each folder
// before anything below it; names come in the order in which the file system
// lists them. A folder that can't be listed is skipped silently with all
// below it. Links to folders are listed among the subfolders but not entered.
// Exceptions thrown by `visit` end the walk and pass through.
void walk_folders(FileSystem& files, const std::filesystem::path& start,
                  const std::function<void(const WalkedFolder&)>& visit);

// The same walk, with the same visits in the same order on the calling
// thread, while up to `threads` other threads list the folders ahead of it:
// the ones next in the walk's order first, at most a bounded number ahead of
// the visits. The threads start once the walk has found a few folders to
// enter per thread, so a small tree is walked by the calling thread alone.
// This is the one place besides the work pool of the modes that starts
// threads: a walk's work is found as it goes, where the pool's is known
// beforehand. For a `visit` that changes no folder's listing below `start`,
// and a FileSystem that may be called from several threads at once
// (FileSystem::works_concurrently()); otherwise, or with fewer than two
// threads, it is walk_folders().
void walk_folders_listing_ahead(FileSystem& files, const std::filesystem::path& start,
                                const std::function<void(const WalkedFolder&)>& visit, std::size_t threads);

}  // namespace modfix
