#include "rules/blend_file_names.h"

#include <string>

#include "base/path_text.h"

namespace modfix {

bool is_blend_file_name(std::string_view name)
{
    const std::string lower = ascii_lower(name);
    return lower.find("blend") != std::string::npos && lower.find(".buf") != std::string::npos
           && !std::string_view(lower).ends_with(".bak");
}

bool is_forced_blend_buffer_name(std::string_view name)
{
    const std::string lower = ascii_lower(name);
    return std::string_view(lower).ends_with(".blend.buf") || std::string_view(lower).ends_with(".blend.buf.bak");
}

bool has_backup_ending(std::string_view name)
{
    return name.ends_with(".bak");
}

}  // namespace modfix
