#include "io/byte_file.h"

#include <array>
#include <cstdint>

#include "io/atomic_file.h"
#include "io/native_file.h"

namespace modfix {

Bytes read_byte_file(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    FileHandle file = open_for_reading(path, &size);
    Bytes content(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const std::size_t got = read_some(file, std::span(content).subspan(filled), path);
        if (got == 0) {
            content.resize(filled);  // the file shrank since its size was taken
            return content;
        }
        filled += got;
    }
    // The file may have grown since its size was taken. A small buffer finds
    // out, so that the usual case doesn't grow and clear the whole content.
    std::array<std::uint8_t, 4096> more{};
    for (;;) {
        const std::size_t got = read_some(file, more, path);
        if (got == 0) {
            break;
        }
        content.insert(content.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return content;
}

void write_byte_file(const std::filesystem::path& path, std::span<const std::uint8_t> data)
{
    write_file_atomically(path, data);
}

}  // namespace modfix
