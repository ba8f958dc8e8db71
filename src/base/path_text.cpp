/*
 * Converts between paths and UTF-8 text, and lowers ASCII letters byte by byte.
 */
#include "base/path_text.h"

namespace modfix {

std::filesystem::path path_from_text(std::string_view text)
{
    // char8_t makes the path constructor read UTF-8 whatever the platform's narrow encoding.
    return {std::u8string(text.begin(), text.end())};
}

std::string file_name_text(const std::filesystem::path& path)
{
    return path_text(path.filename());
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        c = ascii_lower(c);
    }
    return lowered;
}

}  // namespace modfix
