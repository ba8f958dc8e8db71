#pragma once

#include <map>
#include <mutex>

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
    std::vector<FolderEntry> list_folder(const std::filesystem::path& folder) override;
    void create_folders(const std::filesystem::path& folder) override;
    Bytes read_file(const std::filesystem::path& path) override;
    Bytes read_listed_file(const std::filesystem::path& path) override;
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
    // access check, and no access check while it holds `checked`, what a
    // look found at it before (look_before_replacing_plain_name()).
    ReplacedFile look_inside_before_replacing(const std::filesystem::path& path,
                                              const std::optional<AccessLook>& checked = std::nullopt);

    // A backup made as a second name of a file whose rewrite is still to come.
    struct LinkedBackup {
        std::filesystem::path backup;
        std::optional<AccessLook> checked;  // the file as the look before the backup found it
    };

    // The real path of `folder`: its parent's real path and its name, where
    // the name is no link, so that a folder costs one look at its own name
    // once its parent is known; resolved whole where it may be a link.
    std::filesystem::path real_folder(const std::filesystem::path& folder);

    // Keeps `real` as the real path of `folder`, in a cache of a bounded size.
    void remember_real_folder(const std::filesystem::path& folder, std::filesystem::path real);

    std::filesystem::path working_;  // the working folder as named
    std::filesystem::path root_;     // the working folder's real path; empty: no limit
    // Backups made as second names of files whose rewrite is still to come:
    // the file as the caller named it, and its backup.
    std::map<std::filesystem::path, LinkedBackup> linked_backups_;
    // The real paths of the folders that writes went to, by their names.
    std::map<std::filesystem::path, std::filesystem::path> real_folders_;
    std::mutex mutex_;  // for the two maps: calls may come from several threads
};

}  // namespace modfix
