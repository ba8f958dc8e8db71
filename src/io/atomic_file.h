#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "io/native_file.h"

namespace modfix {

// Writes a new version of a file so that readers see the old content or the
// whole new one, never a part. The content goes to a temporary file beside
// the target; commit() closes it with a check and renames it over the
// target. A temporary file that was not committed is removed on destruction,
// so a failed write leaves the target as it was and no stray file behind.
// The target is never deleted first.
class AtomicFile {
public:
    // Creates the temporary file beside `target` (beside the file it points
    // at, when it is a link, so that the link stays). When `target` exists it
    // must be a regular file (anything else is refused and never replaced)
    // and writable (a read-only file fails here, as a plain write would), and
    // its permission bits, owner and group carry over to the new version.
    // Throws Error.
    explicit AtomicFile(const std::filesystem::path& target);

    // The same for a target that the caller has just looked at
    // (look_before_replacing(), `replaced`): the look isn't made again.
    AtomicFile(std::filesystem::path target, ReplacedFile replaced);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // Appends `data` to the new content. Throws Error.
    void write(std::span<const std::uint8_t> data);

    // Puts the new content in place of the target. Throws Error.
    void commit();

    // Puts the new content at the target unless something exists there by
    // then; returns false in that case and leaves it alone. Throws Error.
    bool commit_if_absent();

    // The open temporary file, for setting its timestamps before commit.
    [[nodiscard]] const FileHandle& handle() const { return file_; }

    // Permission bits (or Windows attributes), owner and group for the new version.
    void set_permissions(const FileStamp& stamp);

private:
    void close_temporary();

    std::filesystem::path target_;    // the file as the caller named it, for messages
    std::filesystem::path replaced_;  // the file that is replaced: the target with links followed
    std::filesystem::path temporary_;
    FileHandle file_;
    FileStamp stamp_;
    bool has_stamp_ = false;
    bool committed_ = false;
};

// Replaces the content of the file at `target` (or creates it) with `data`,
// crash-safely. Throws Error.
void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> data);

// The same for a target that the caller has just looked at (`replaced`).
void write_file_atomically(const std::filesystem::path& target, ReplacedFile replaced,
                           std::span<const std::uint8_t> data);

}  // namespace modfix
