#include "io/byte_file.h"

#include <algorithm>
#include <cstdint>

#include "io/atomic_file.h"
#include "io/native_file.h"

namespace modfix {

Bytes read_byte_file(const std::filesystem::path& path, bool listed,
                     const std::function<void(std::uint64_t)>& before_read)
{
    std::uint64_t size = 0;
    FileHandle file = open_for_reading(path, &size, listed);
    if (before_read) {
        before_read(size);
    }
    // One byte more than the size that the open file has: a read that gives
    // the whole size and stops short of that byte has met the end, so the
    // usual file takes one read.
    Bytes content(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const std::size_t wanted = content.size() - filled;
        const std::size_t got = read_some(file, std::span(content).subspan(filled), path);
        filled += got;
        if (got == 0 || (got < wanted && filled >= size)) {
            content.resize(filled);
            return content;
        }
        if (filled == content.size()) {
            // The file has grown since its size was taken.
            content.resize(content.size() + std::max<std::size_t>(content.size() / 2, 4096));
        }
    }
}

void write_byte_file(const std::filesystem::path& path, std::span<const std::uint8_t> data)
{
    write_file_atomically(path, data);
}

}  // namespace modfix
