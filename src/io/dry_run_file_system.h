#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "io/file_system.h"

namespace modfix {

// A run that changes nothing: every write, copy, rename, removal and new
// folder is kept in memory instead of reaching the wrapped file system, and
// every look and read sees those changes first. So the stages take the
// decisions of a real run and report the same lines, and the files stay as
// they were.
//
// Changes are kept by the name of the file they change, with symbolic links
// followed as text (of the file and of the folders on its way), so that a
// write through a link is seen under every name of the file. A file written
// here gets a new identity, as a real rewrite gives a new file; untouched
// files keep their real one.
//
// Memory: the new content of every file that the run writes (INI files,
// blend buffers, extracted textures) is held until the run ends, so a dry
// run over a whole mods folder holds about as much as the run would rewrite.
// A copy or a rename of a file the run didn't write holds only its name:
// its content is read from the wrapped file system, where it stays as it
// was.
class DryRunFileSystem final : public FileSystem {
public:
    // Keeps every change away from `files`, which must outlive this one.
    explicit DryRunFileSystem(FileSystem& files) : files_(files) {}

    Look look(const std::filesystem::path& path) override;
    FolderListing list_folder(const std::filesystem::path& folder) override;
    void create_folders(const std::filesystem::path& folder) override;
    Bytes read_file(const std::filesystem::path& path) override;
    void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) override;
    bool back_up_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void replace_with(const std::filesystem::path& from, const std::filesystem::path& path) override;
    void check_replaceable(const std::filesystem::path& path, Replacement how) override;
    void give_own_copy(const std::filesystem::path& path) override;
    bool remove_file(const std::filesystem::path& path) override;
    std::filesystem::path follow_links_as_text(const std::filesystem::path& path) override;
    void note_walked_folder(const std::filesystem::path& folder) override;

private:
    using Key = std::filesystem::path::string_type;

    enum class State { file, folder, removed };

    // What the run did to one name.
    struct Change {
        State state = State::removed;
        std::shared_ptr<const Bytes> content;  // a file's new content; empty: it is `source`'s
        std::filesystem::path source;          // a file on the wrapped file system with the content
        FileIdentity identity;                 // a file's
    };

    Look look_at(const Change& change);
    std::filesystem::path resolved(const std::filesystem::path& path, int depth);
    std::filesystem::path resolved_folder(const std::filesystem::path& folder, int depth);
    std::filesystem::path entry_path(const std::filesystem::path& path);
    std::filesystem::path file_path(const std::filesystem::path& path);
    const Change* find(const std::filesystem::path& key) const;
    void record(const std::filesystem::path& key, Change change);
    FileIdentity new_identity();
    void require_folder(const std::filesystem::path& folder, const std::filesystem::path& shown);

    FileSystem& files_;
    std::unordered_map<Key, Change> changes_;
    // Per folder, the names changed in it, in the order of their first change.
    std::unordered_map<Key, std::vector<std::filesystem::path>> changed_names_;
    std::unordered_map<Key, std::filesystem::path> folders_;  // a folder's path with links followed
    std::uint64_t identities_ = 0;
};

}  // namespace modfix
