#include "io/ini_file.h"

#include "base/error.h"
#include "base/ini_text.h"

namespace modfix {

std::string read_ini_text(FileSystem& files, const std::filesystem::path& path)
{
    const Bytes content = files.read_file(path);
    try {
        return decode_ini_text(content);
    } catch (const Error& error) {
        throw Error(error.reason(), path, "Save the file as UTF-8 and run modfix again.");
    }
}

void write_ini_text(FileSystem& files, const std::filesystem::path& path, std::string_view text)
{
    files.write_file(path, encode_ini_text(text, platform_line_break()));
}

}  // namespace modfix
