/*
 * Moves INI text between files and memory, with the caller's FileSystem doing the reading and
 * writing.
 */
#include "io/ini_file.h"

#include "base/error.h"

namespace modfix {

IniText read_ini_text(FileSystem& files, const std::filesystem::path& path, bool listed)
{
    const Bytes content = listed ? files.read_listed_file(path) : files.read_file(path);
    // Only decoding is inside the try: the decoder gets no path, so it is added here.
    try {
        return decode_ini_text(content);
    } catch (const Error& error) {
        throw Error(error.reason(), path, error.advice());
    }
}

void write_ini_text(FileSystem& files, const std::filesystem::path& path, std::string_view text, TextEncoding encoding)
{
    files.write_file(path, encode_ini_text(text, encoding, platform_line_break()));
}

}  // namespace modfix
