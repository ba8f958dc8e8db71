#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/work_pool.h"
#include "io/file_system.h"

namespace modfix {

// One folder as the walk visits it, with what its listing told of the
// entries, so that no second look is needed.
struct WalkedFolder {
    using Name = FolderListing::Name;

    std::filesystem::path path;  // the start folder joined with the relative names
    FolderListing listing;       // its entries, in the listing's order
    // Where in `listing` its subfolders (links to folders included) and all
    // its other entries stand, each in the listing's order.
    std::vector<std::uint32_t> folder_entries;
    std::vector<std::uint32_t> file_entries;
    bool has_links = false;  // an entry of either kind is a link

    // Subfolder `j`'s name; whether it is a link (never entered).
    [[nodiscard]] std::size_t folder_count() const { return folder_entries.size(); }
    [[nodiscard]] Name folder(std::size_t j) const { return listing.name(folder_entries[j]); }
    [[nodiscard]] bool folder_is_link(std::size_t j) const { return listing.is_link(folder_entries[j]); }

    // File `i`'s name (any entry but a folder); whether it is a regular file
    // itself, no link.
    [[nodiscard]] std::size_t file_count() const { return file_entries.size(); }
    [[nodiscard]] Name file(std::size_t i) const { return listing.name(file_entries[i]); }
    [[nodiscard]] bool file_is_plain(std::size_t i) const
    {
        const std::uint32_t k = file_entries[i];
        return listing.is_regular_file(k) && !listing.is_link(k);
    }
};

// Visits `start` and then each folder below it, depth first, each folder
// before anything below it; names come in the order in which the file system
// lists them. A folder that can't be listed is skipped silently with all
// below it. Links to folders are listed among the subfolders but not entered.
// Exceptions thrown by `visit` end the walk and pass through.
void walk_folders(FileSystem& files, const std::filesystem::path& start,
                  const std::function<void(const WalkedFolder&)>& visit);

// The same walk, with the same visits in the same order on the calling
// thread, with the threads of `pool` walking parts of the tree: the
// calling thread lists the tree level by level until one level holds enough
// folders to share out, and the threads then walk each of those with all
// below it, as walk_folders() does, ahead of the visits (on the work pool,
// work_in_order). A small tree is walked by the calling thread alone. For a
// `visit` that changes no folder's listing below `start`, and a FileSystem
// that may be called from several threads at once
// (FileSystem::works_concurrently()); otherwise, or with a pool of fewer
// than two threads, it is walk_folders().
void walk_folders_in_subtrees(FileSystem& files, const std::filesystem::path& start,
                              const std::function<void(const WalkedFolder&)>& visit, WorkPool& pool);

}  // namespace modfix
