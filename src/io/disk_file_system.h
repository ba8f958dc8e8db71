#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "io/file_system.h"
#include "io/native_file.h"

namespace modfix {

// The files on this computer's disks, through the platform's own calls.
// Given a working folder, it writes, creates, replaces and removes only
// where the real path (links resolved) lies inside that folder's real path;
// elsewhere the call throws Error "{path} links outside the working folder;
// not changed" (remove_file returns false), so that a link in a mod can't
// make the program change files elsewhere. Every call may be made from
// several threads at once. A backup is a hard link to the
// file where the file system allows it, a copy otherwise.
class DiskFileSystem final : public FileSystem {
public:
    // No limit on where it writes.
    DiskFileSystem() = default;
    explicit DiskFileSystem(const std::filesystem::path& working_folder);

    Look look(const std::filesystem::path& path) override;
    FolderListing list_folder(const std::filesystem::path& folder) override;
    void create_folders(const std::filesystem::path& folder) override;
    Bytes read_file(const std::filesystem::path& path) override;
    Bytes read_listed_file(const std::filesystem::path& path) override;
    Bytes read_listed_file_sized(const std::filesystem::path& path,
                                 const std::function<void(std::uint64_t)>& before_read) override;
    void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) override;
    bool back_up_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void replace_with(const std::filesystem::path& from, const std::filesystem::path& path) override;
    void check_replaceable(const std::filesystem::path& path, Replacement how) override;
    void give_own_copy(const std::filesystem::path& path) override;
    bool remove_file(const std::filesystem::path& path) override;
    std::filesystem::path follow_links_as_text(const std::filesystem::path& path) override;
    void note_walked_folder(const std::filesystem::path& folder) override;
    [[nodiscard]] bool works_concurrently() const override { return true; }

private:
    // Throws unless `path` (as named) lies inside the working folder.
    void check_inside(const std::filesystem::path& path);

    // The same for a name that is no link (or nothing): only its folder is
    // resolved.
    void check_name_inside(const std::filesystem::path& path);

    // The look before new content replaces `path` (look_before_replacing()),
    // with the check that it lies inside the working folder, which comes
    // first where both fail. A name that is no link costs one lstat and one
    // access check (look_before_replacing_plain_name()).
    ReplacedFile look_inside_before_replacing(const std::filesystem::path& path);

    // A backup made as a second name of a file whose rewrite is still to come.
    struct LinkedBackup {
        std::filesystem::path backup;
        // The look before the backup, where it found a file of one name that
        // is no link and may be written (POSIX): the link was the only call
        // after it, so it stands as the look right before the replace too.
        std::optional<ReplacedFile> looked;
    };

    // The real path of `folder`: its parent's real path and its name, where
    // the name is no link, so that a folder costs one look at its own name
    // once its parent is known; resolved whole where it may be a link.
    std::filesystem::path real_folder(const std::filesystem::path& folder);

    // The real path of `folder`, which the walk reached without a link: the
    // working folder's real path and the names below it; nothing for a
    // folder outside the working folder.
    [[nodiscard]] std::optional<std::filesystem::path> walked_real_path(const std::filesystem::path& folder) const;

    // Keeps `real` as the real path of `folder`, in a cache of a bounded size.
    void remember_real_folder(const std::filesystem::path& folder, std::filesystem::path real);

    std::filesystem::path working_;  // the working folder as named
    std::filesystem::path root_;     // the working folder's real path; empty: no limit

    // The disk file system's memory, in shards by the path's text, so that
    // threads working on different files seldom wait for one another.
    struct Shard {
        // Backups made as second names of files whose rewrite is still to
        // come, by the file as the caller named it.
        std::unordered_map<std::filesystem::path::string_type, LinkedBackup> linked_backups;
        // The real paths of the folders that writes went to, by their names.
        std::unordered_map<std::filesystem::path::string_type, std::filesystem::path> real_folders;
        // Folders that the walk reached without a link (note_walked_folder()).
        std::unordered_set<std::filesystem::path::string_type> walked_folders;
        std::mutex mutex;  // for all three: calls may come from several threads
    };
    static constexpr std::size_t shard_count = 16;

    // The shard that keeps what is known of `path`.
    Shard& shard_of(const std::filesystem::path& path);

    std::array<Shard, shard_count> shards_;
};

}  // namespace modfix
