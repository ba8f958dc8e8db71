#include "base/path_text.h"

namespace modfix {

std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

bool is_entry_named(const std::filesystem::path& name, std::string_view wanted)
{
    return name.native() == wanted;
}

}  // namespace modfix
