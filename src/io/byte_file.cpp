#include "io/byte_file.h"

#include "io/atomic_file.h"
#include "io/native_file.h"

namespace modfix {

Bytes read_byte_file(const std::filesystem::path& path)
{
    FileHandle file = open_for_reading(path);
    Bytes content(static_cast<std::size_t>(file_size(file, path)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // The file may have grown since its size was taken.
            content.resize(content.size() + 65536);
        }
        const std::size_t got = read_some(file, std::span(content).subspan(filled), path);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    content.resize(filled);
    return content;
}

void write_byte_file(const std::filesystem::path& path, std::span<const std::uint8_t> data)
{
    write_file_atomically(path, data);
}

}  // namespace modfix
