/*
 * Carries out a file replacement by rename: the constructor opens a temporary file, writes go to
 * it, and a commit stamps it, closes it and renames it into place. The stamp is applied in two
 * steps, on the open handle and then on the closed file. Until a commit succeeds, the destructor
 * treats the temporary file as rubbish.
 */
#include "io/atomic_file.h"

#include <utility>

#include "io/io_error.h"
#include "io/native_file_system.h"

namespace modfix {

namespace fs = std::filesystem;

AtomicFile::AtomicFile(const fs::path& target)
    // Only a regular file is ever replaced, and only one that may be
    // written: one look tells both, and gives the stamp to carry over.
    : AtomicFile(target, look_before_replacing(target))
{
}

AtomicFile::AtomicFile(fs::path target, ReplacedFile replaced) : target_(std::move(target))
{
    replaced_ = std::move(replaced.path);
    if (replaced.stamp) {
        stamp_ = *replaced.stamp;
        has_stamp_ = true;
    }
    // The temporary file shares the folder of the real file because a rename can't replace
    // atomically across file systems.
    temporary_ = replaced_.parent_path() / temporary_name();
    file_ = create_new_file(temporary_, target_);
}

AtomicFile::~AtomicFile()
{
    if (!committed_) {
        // Lets go of the handle first, since Windows normally refuses to delete an open file.
        file_ = FileHandle();
        remove_file_quietly(temporary_);
    }
}

void AtomicFile::write(std::span<const std::uint8_t> data)
{
    write_all(file_, data, target_);
}

void AtomicFile::set_permissions(const FileStamp& stamp)
{
    stamp_ = stamp;
    has_stamp_ = true;
}

void AtomicFile::close_temporary()
{
    if (has_stamp_) {
        apply_stamp_to_open_file(file_, stamp_, target_);
    }
    close_file(file_, target_);
    if (has_stamp_) {
        apply_stamp_to_closed_file(temporary_, stamp_);
    }
}

void AtomicFile::commit()
{
    close_temporary();
    rename_replacing(temporary_, replaced_);
    // Set only after the rename, so that a throw before it still gets the temporary file removed.
    committed_ = true;
}

bool AtomicFile::commit_if_absent()
{
    close_temporary();
    if (!rename_if_absent(temporary_, replaced_)) {
        return false;  // the destructor drops the temporary file
    }
    committed_ = true;
    return true;
}

void write_file_atomically(const fs::path& target, std::span<const std::uint8_t> data)
{
    write_file_atomically(target, look_before_replacing(target), data);
}

void write_file_atomically(const fs::path& target, ReplacedFile replaced, std::span<const std::uint8_t> data)
{
    AtomicFile file(target, std::move(replaced));
    file.write(data);
    file.commit();
}

}  // namespace modfix
