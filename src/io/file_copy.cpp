/*
 * Copies a file by filling an AtomicFile and committing it only once content, times and
 * permissions are all in place. The in-place variant makes such a copy under a temporary name,
 * then renames it over the original.
 */
#include "io/file_copy.h"

#include <array>
#include <cstdint>

#include "io/atomic_file.h"
#include "io/io_error.h"
#include "io/native_file.h"
#include "io/native_file_system.h"

namespace modfix {

namespace fs = std::filesystem;

bool copy_file_if_absent(const fs::path& from, const fs::path& to)
{
    // Saves a needless copy; commit_if_absent() below still decides for a `to` that appears
    // meanwhile.
    if (path_exists_at_all(to)) {
        return false;
    }
    FileHandle source = open_for_reading(from);
    const FileStamp stamp = read_stamp(source, from);
    AtomicFile copy(to);
    std::array<std::uint8_t, 1U << 16U>
        buffer;  // filled by each read; clearing it first costs more than the copy of a small file
    for (;;) {
        const std::size_t got = read_some(source, buffer, from);
        if (got == 0) {
            break;
        }
        copy.write(std::span(buffer).first(got));
    }
    // After the last write, which would otherwise change the modification time again.
    apply_times(copy.handle(), stamp, to);
    copy.set_permissions(stamp);
    return copy.commit_if_absent();
}

void copy_in_place(const fs::path& path)
{
    // In the same folder, so the rename needn't cross volumes.
    const fs::path copy = path.parent_path() / temporary_name();
    if (!copy_file_if_absent(path, copy)) {
        throw_system_failure(SystemFailure::already_exists, copy);
    }
    try {
        rename_replacing(copy, path);
    } catch (...) {
        remove_file_quietly(copy);
        throw;
    }
}

}  // namespace modfix
