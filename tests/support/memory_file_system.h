#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "io/file_system.h"

namespace modfix::testing {

// The calls of MemoryFileSystem that a test can make fail.
enum class Operation {
    list,            // list_folder
    read,            // read_file
    write,           // write_file
    writable,        // check_replaceable for new content, and write_file: a file that may not be written
    copy,            // back_up_file_if_absent (either path), give_own_copy
    replace,         // replace_with (either path)
    remove,          // remove_file (returns false)
    create_folders,  // create_folders
    status,          // look: PathKind::error, something there, no identity
};

// The system's texts for the faults that tests provoke most.
inline constexpr std::string_view permission_denied = "Permission denied";
inline constexpr std::string_view no_space = "No space left on device";
inline constexpr std::string_view read_only = "Read-only file system";
inline constexpr std::string_view no_such_file = "No such file or directory";

// A tree of folders, files, symbolic links and other things (pipes, devices)
// held in memory, which behaves as the disk does for the stages: folders list
// their entries in the order in which they were made, links are followed
// relative to their own folder, each file has an identity that a rewrite
// renews, and any call can be made to fail on a chosen path. Paths are
// compared in their normal generic form, so "/mods" serves as a root on every
// platform; parents are made as needed by the setup calls.
class MemoryFileSystem final : public FileSystem {
public:
    MemoryFileSystem();

    // Setup. Each replaces whatever was at the path.
    void add_folder(const std::filesystem::path& folder);
    void add_file(const std::filesystem::path& path, std::string_view text);
    void add_file(const std::filesystem::path& path, const Bytes& content);
    void add_link(const std::filesystem::path& link, std::string_view target);
    // Something that is neither file nor folder: a named pipe.
    void add_other(const std::filesystem::path& path);

    // Makes `operation` on `path` throw Error(reason, path) (or fail as the
    // call fails, for those that never throw): every such call, or with `nth`
    // only the nth one (from 1).
    void fail(Operation operation, const std::filesystem::path& path, std::string_view reason, int nth = 0);
    // From now on, the identity of a file that goes (replaced or removed)
    // is given to the next new file, as a disk gives a freed inode number
    // to the next file it makes.
    void reuse_identities() { reuse_identities_ = true; }

    // Takes every fault away, as a player fixes the cause.
    void clear_faults() { faults_.clear(); }

    // Everything below `root`, one sorted line per entry, paths relative to
    // `root` with '/': "A/" for a folder, "A -> target" for a link,
    // "A: content" for a file (bytes outside printable ASCII as \xNN), "A |"
    // for something else.
    [[nodiscard]] std::vector<std::string> snapshot(const std::filesystem::path& root) const;

    Look look(const std::filesystem::path& path) override;
    FolderListing list_folder(const std::filesystem::path& folder) override;
    void create_folders(const std::filesystem::path& folder) override;
    Bytes read_file(const std::filesystem::path& path) override;
    void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) override;
    void check_replaceable(const std::filesystem::path& path, Replacement how) override;
    void give_own_copy(const std::filesystem::path& path) override;
    bool back_up_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void replace_with(const std::filesystem::path& from, const std::filesystem::path& path) override;
    bool remove_file(const std::filesystem::path& path) override;
    std::filesystem::path follow_links_as_text(const std::filesystem::path& path) override;

private:
    enum class Type { file, folder, link, other };
    struct Node {
        Type type = Type::file;
        Bytes content;                   // a file's
        std::string target;              // a link's
        std::vector<std::string> names;  // a folder's entries, in the order made
        std::uint64_t id = 0;
    };
    struct Fault {
        Operation operation;
        std::string key;
        std::string reason;
        int nth;
        int calls = 0;
    };

    // The fault that this call of `operation` on `path` meets, if any.
    const Fault* fault_for(Operation operation, const std::filesystem::path& path);
    void check(Operation operation, const std::filesystem::path& path);

    // The key of what `path` names with links followed (the last one only
    // with `follow_last`); the key may name nothing. Nothing when a folder on
    // the way is missing or no folder.
    [[nodiscard]] std::optional<std::string> resolve(const std::filesystem::path& path, bool follow_last,
                                                     int depth = 0) const;
    [[nodiscard]] const Node* find(const std::string& key) const;
    [[nodiscard]] const Node* find_followed(const std::filesystem::path& path) const;
    // Puts `node` at `key`, keeping the place of an entry it replaces; the
    // parent must be a folder.
    void put(const std::string& key, Node node);
    void put_with_parents(const std::filesystem::path& path, Node node);
    void erase(const std::string& key);
    // Keeps the identity of `node`, a node that goes, for the next new file
    // when identities are reused.
    void free_id(const Node& node);
    Node new_file(Bytes content);

    std::map<std::string, Node> nodes_;
    std::vector<Fault> faults_;
    std::uint64_t next_id_ = 1;
    bool reuse_identities_ = false;
    std::vector<std::uint64_t> freed_ids_;  // the last freed last
};

}  // namespace modfix::testing
