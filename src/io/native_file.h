#pragma once

// The small set of file operations that differ between Windows and POSIX.
// Everything else in the program builds on these and on std::filesystem.
//
// On Windows, another program often holds a file that was just written for
// a moment (a scanner, an indexer, cloud sync). The opens for reading and
// writing, the replacing and no-replace renames and the hard link below are
// tried again while they fail with a sharing violation, a lock violation or
// access denied to a file that isn't read-only: for up to 2 s, with waits of
// 10 ms more each time, up to 100 ms; then they fail as the last attempt
// did. Nothing else waits, and nothing waits on other systems.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "io/file_system.h"

namespace modfix {

// An open file. Closed on destruction; close_file() closes it with a check.
struct FileHandle {
    std::intptr_t value = -1;  // a file descriptor, or a Windows HANDLE
    FileHandle() = default;
    explicit FileHandle(std::intptr_t v) : value(v) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : value(other.value) { other.value = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    [[nodiscard]] bool is_open() const { return value != -1; }
};

// What a copy carries besides the content: timestamps and permission bits
// (on Windows the file attributes).
struct FileStamp {
    std::int64_t access_seconds = 0;
    std::int64_t access_nanoseconds = 0;
    std::int64_t write_seconds = 0;
    std::int64_t write_nanoseconds = 0;
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;  // POSIX only: the owning user and group
    std::uint32_t group = 0;
};

// The form of `path` to hand to the system: on Windows an absolute path gets
// the extended-length prefix, so that paths beyond 260 characters work.
std::filesystem::path native_path(const std::filesystem::path& path);

// Throws Error "Not a regular file ({kind}): {path}".
[[noreturn]] void throw_not_a_regular_file(const char* kind, const std::filesystem::path& path);

// Opens an existing regular file (links followed) for reading. Anything else
// (a folder, a pipe, a device, a socket) is refused before it is opened, and
// checked again once open, so that it can neither block the open nor feed an
// endless stream. Throws Error ("Not a regular file ({kind})"). With `size`,
// sets it to the file's size in bytes when it was opened (file_size()),
// which the look at the open file gives without another call on POSIX.
// With `listed`, the caller saw a regular file at `path` in a folder listing
// a moment ago, and that look stands for the one before the open.
FileHandle open_for_reading(const std::filesystem::path& path, std::uint64_t* size = nullptr, bool listed = false);

// Throws Error ("Not a regular file ({kind})") for `path`, such as "folder"
// or "device": the refusal of everything below that reads or replaces files.
[[noreturn]] void refuse_kind(std::string_view kind, const std::filesystem::path& path);

// Throws Error ("Not a regular file ({kind})", naming `shown`) when
// something other than a regular file is at `path`, links followed; nothing
// there is no failure. Looks without opening.
void refuse_unless_regular_or_missing(const std::filesystem::path& path, const std::filesystem::path& shown);

// Creates a new file that must not exist yet, for writing. Throws Error
// naming `shown`, the file that the caller is writing on the user's behalf.
FileHandle create_new_file(const std::filesystem::path& path, const std::filesystem::path& shown);

// Reads up to `buffer.size()` bytes; returns 0 at the end. Throws Error.
std::size_t read_some(const FileHandle& file, std::span<std::uint8_t> buffer, const std::filesystem::path& path);

// The size of the open file in bytes. Throws Error.
std::uint64_t file_size(const FileHandle& file, const std::filesystem::path& path);

// Writes all of `data`. Throws Error (disk full among others).
void write_all(const FileHandle& file, std::span<const std::uint8_t> data, const std::filesystem::path& path);

// Closes the file and reports a failed close. Throws Error.
void close_file(FileHandle& file, const std::filesystem::path& path);

// The timestamps and permission bits of the open file. Throws Error.
FileStamp read_stamp(const FileHandle& file, const std::filesystem::path& path);

// Gives the open file the timestamps of `stamp`. Throws Error.
void apply_times(const FileHandle& file, const FileStamp& stamp, const std::filesystem::path& path);

// Gives the open file the owner and group of `stamp` where the system allows
// it (a refusal, when not running as root, is no failure) and then its
// permission bits, each only where the file's differ. Nothing on Windows,
// where a new file's rights come from its folder. Throws Error.
void apply_stamp_to_open_file(const FileHandle& file, const FileStamp& stamp, const std::filesystem::path& path);

// Gives the closed file at `path` what an open file can't take of `stamp`:
// on Windows its attributes; nothing on POSIX. Throws Error.
void apply_stamp_to_closed_file(const std::filesystem::path& path, const FileStamp& stamp);

// The timestamps, permission bits and owner of the existing file at `path`,
// which is opened for writing (not truncated) to find them: a file that can't
// be written (read-only, locked, gone) fails with the system's own error, and
// one that isn't a regular file is refused as open_for_reading() refuses it.
// Nothing is changed. Throws Error.
FileStamp writable_file_stamp(const std::filesystem::path& path);

// What a look tells of whether this process may write a file: which file
// it is, its permission bits, its owner and its group.
struct AccessLook {
    FileIdentity identity;
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    friend bool operator==(const AccessLook& a, const AccessLook& b) = default;
};

// A file that is about to be replaced, as the look before it found it.
struct ReplacedFile {
    std::filesystem::path path;      // the file itself: the target with links followed
    std::optional<FileStamp> stamp;  // its stamp; nothing when no file is there yet
    // Where the look saw a file at the name itself, no link (POSIX): what
    // decides whether it may be written, and whether it has no other name
    // (a hard link elsewhere).
    std::optional<AccessLook> access;
    bool single_name = false;
};

// The one look at `target` before new content replaces it: follows links,
// refuses what isn't a regular file (as refuse_unless_regular_or_missing()
// does, naming `target`), and finds out whether an existing file may be
// written, failing with the system's error as an open for writing would,
// and its stamp. Changes nothing. Throws Error.
ReplacedFile look_before_replacing(const std::filesystem::path& target);

// The same look where `target` is no link: on POSIX one lstat and one
// access check, without opening the file. Nothing when the name is a link or
// the look can't tell (always on Windows): the caller then takes the whole
// look_before_replacing(). Throws Error as look_before_replacing() does.
std::optional<ReplacedFile> look_before_replacing_plain_name(const std::filesystem::path& target);

// The same look taken step by step: for a target that is a link, or that
// the quick look can't tell. Throws Error.
ReplacedFile look_before_replacing_by_steps(const std::filesystem::path& target);

// Renames `from` to `to`, replacing `to` in one step. Throws Error.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` unless something already exists at `to`; returns
// false then and leaves both alone. Where the file system can neither rename
// without replacing nor make a hard link, `to` is first created exclusively
// (O_EXCL; removed again if the rename fails) and `from` renamed over it.
// Throws Error on other failures.
bool rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

// What link_if_absent() did.
enum class LinkResult {
    linked,      // `to` is a new name of the file
    exists,      // something was at `to` already: nothing was made
    not_linked,  // no link could be made: no hard links on that file system,
                 // a file with other names already, a link count limit...
    from_link,   // `from` is a symbolic link (or another reparse point): nothing was made
};

// Makes `to` a second name (a hard link) of the regular file `from`, which
// must be no link and have no other name, unless something exists at `to`.
// Never throws: a caller that gets not_linked copies instead.
LinkResult link_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Makes `to` a second name of the file `from`, which a look has just found
// to be a regular file, no link, with no other name (ReplacedFile::
// single_name), unless something exists at `to`. Never throws.
LinkResult link_new_name(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Removes the file at `path` if it can; returns whether it did. Never throws.
bool remove_file_quietly(const std::filesystem::path& path) noexcept;

// A name for a temporary file, unique within this process and unlikely
// elsewhere: ".modfix-{process}.{start}-{count}.tmp", with the id and the
// start time of this process, so that a later process that gets the same id
// tells the file apart from its own. It never ends in ".ini" or ".bak" and
// holds neither "blend" nor ".buf", so no folder scan of this program picks
// it up.
std::filesystem::path temporary_name();

// The process that made a temporary file.
struct TemporaryOwner {
    std::uint64_t process = 0;
    // Its start time; nothing for the older form of the name
    // (".modfix-{process}-{stamp}-{count}.tmp"), which carried only the id.
    std::optional<std::uint64_t> start;
};

// The owner named by `name`, made by temporary_name() or in the older form;
// nothing for any other name.
std::optional<TemporaryOwner> temporary_name_owner(std::string_view name);

// False only when no process with the id `process` runs now or, given
// `start`, the one that runs started at another time; true when it runs or
// when that can't be told (so a file of a live run is never taken for a
// leftover).
bool process_is_running(std::uint64_t process, std::optional<std::uint64_t> start = std::nullopt) noexcept;

// The id of this process.
std::uint64_t current_process_id() noexcept;

// The start time of this process, in the system's own units (clock ticks
// since boot on Linux, the creation time on Windows); 0 where the system
// can't tell. The same value process_is_running() compares.
std::uint64_t current_process_start() noexcept;

}  // namespace modfix
