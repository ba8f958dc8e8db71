#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "io/folder_listing.h"

namespace modfix {

// What a path names, with symbolic links followed.
enum class PathKind {
    missing,  // nothing, or a link that points nowhere
    file,     // a regular file
    folder,
    other,  // a device, pipe or socket
    error,  // it can't be told: the system refused to look (the text says why)
};

// What tells two names of one file apart from two files: the device and the
// inode on POSIX, the volume serial number and the file ID on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) = default;
    friend bool operator<(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device != b.device ? a.device < b.device : a.file < b.file;
    }
};

// What one look at a path found: what the name leads to, with links
// followed, and what the name itself is.
struct Look {
    PathKind kind = PathKind::missing;  // links followed
    std::string error;                  // the system's text when kind is PathKind::error
    bool exists_at_all = false;         // anything at the name, even a link that points nowhere
    bool is_link = false;               // the name itself is a symbolic link (or another reparse point)
    std::uint64_t size = 0;             // the size in bytes of a regular file; 0 for anything else
    // What tells the file apart from others (FileIdentity); nothing for a
    // folder, or when it can't be told.
    std::optional<FileIdentity> identity;

    // A regular file itself, not a link to one.
    [[nodiscard]] bool is_plain_file() const { return kind == PathKind::file && !is_link; }
};

// What replaces a file (FileSystem::check_replaceable).
enum class Replacement {
    new_content,  // write_file
    moved_file,   // replace_with
};

// Everything the stages do with files, so that they run on the disk, in
// memory for tests, or over a layer that keeps the writes to itself. Every
// call that fails throws Error with the system's text and the path.
class FileSystem {
public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    // What is at `path`: its kind, size and identity with links followed,
    // and whether the name itself is there and a link, all from one look.
    // What it found holds for that moment only: a change made after it
    // needs a new look. Never throws.
    virtual Look look(const std::filesystem::path& path) = 0;

    // The entries of `folder` in the order in which the file system lists
    // them, without "." and "..". Throws when it can't be listed.
    virtual FolderListing list_folder(const std::filesystem::path& folder) = 0;

    // Creates `folder` with any missing parents; throws also when something
    // that isn't a folder stands in the way.
    virtual void create_folders(const std::filesystem::path& folder) = 0;

    // The whole content of the file at `path`, untranslated.
    virtual Bytes read_file(const std::filesystem::path& path) = 0;

    // The same for a file that a folder listing showed as a regular file a
    // moment ago (FolderEntry::is_regular_file): that look may stand for the
    // one that comes before the file is opened.
    virtual Bytes read_listed_file(const std::filesystem::path& path) { return read_file(path); }

    // The same, with `before_read` called with the file's size before its
    // content is read (and held in memory), from the look at the open file
    // where there is one.
    virtual Bytes read_listed_file_sized(const std::filesystem::path& path,
                                         const std::function<void(std::uint64_t)>& before_read)
    {
        before_read(look(path).size);
        return read_listed_file(path);
    }

    // Replaces the file at `path` (where a link points, the link kept) with
    // `data`, or creates it, crash-safely: the old content or the whole new
    // one, never a part, and nothing else left behind on failure.
    virtual void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) = 0;

    // Keeps the file `from` as it is now at `to`, with its content,
    // timestamps and permission bits, unless something already exists at
    // `to`: then nothing is made and the result is false. The backup appears
    // whole or not at all, and no later write_file() or replace_with() of
    // `from` changes it. First throws what check_replaceable(from,
    // Replacement::new_content) throws: a backup is made only of a file that
    // may then be rewritten.
    virtual bool back_up_file_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Puts the file `from` in place of `path` in one step (where `path` is a
    // link, in place of the file it points at), so that at every moment
    // either both or the moved file exist; `from` is gone afterwards. What
    // isn't a regular file at `path` is refused as check_replaceable()
    // refuses it.
    virtual void replace_with(const std::filesystem::path& from, const std::filesystem::path& path) = 0;

    // Gives the name `path` a file of its own with the same content,
    // timestamps and permission bits, so that a change made through another
    // name of the file (a hard link) no longer reaches it; its identity is
    // then a new one. Throws Error; `path` is as it was then.
    virtual void give_own_copy(const std::filesystem::path& path) = 0;

    // Throws the error with which `how` would fail at `path` before it
    // changes anything: a path where this file system doesn't write (outside
    // the working folder), something other than a regular file at `path`
    // (links followed) and, for new content, a file there that may not be
    // written (read-only, no write permission).
    // Nothing at `path` is no failure. Changes nothing.
    virtual void check_replaceable(const std::filesystem::path& path, Replacement how) = 0;

    // Removes the file at `path`; false when it can't. Never throws.
    virtual bool remove_file(const std::filesystem::path& path) = 0;

    // The folder walk reached `folder` from the working folder a moment ago
    // without passing a link on the way: where this file system checks that
    // what it changes lies inside the working folder, `folder` needs no look
    // of its own. Nothing else changes.
    virtual void note_walked_folder(const std::filesystem::path& /*folder*/) {}

    // True when every call may be made from several threads at once.
    [[nodiscard]] virtual bool works_concurrently() const { return false; }

    // The path of the file that `path` names once symbolic links are
    // followed as text: each link's target joined to the link's own folder
    // and normalised, again while the result is a link; the folders on the
    // way not resolved. `path` unchanged when it is no link. Never throws.
    virtual std::filesystem::path follow_links_as_text(const std::filesystem::path& path) = 0;
};

// The kind of what is at `path` in `files`, links followed (PathKind::error
// when it can't be told): files.look(path).kind.
PathKind path_kind(FileSystem& files, const std::filesystem::path& path);

}  // namespace modfix
