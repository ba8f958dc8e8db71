#include "rules/blend_file_names.h"

#include <string>

#include "base/path_text.h"

namespace modfix {

namespace {

// True when the lower-case ASCII `part` stands in `name`, in any case.
bool holds_in_any_case(std::string_view name, std::string_view part)
{
    for (std::size_t at = 0; at + part.size() <= name.size(); ++at) {
        std::size_t k = 0;
        while (k < part.size() && ascii_lower(name[at + k]) == part[k]) {
            ++k;
        }
        if (k == part.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_blend_file_name(std::string_view name)
{
    // Every name of a mod's Meshes folder comes here: no lowered copy is made.
    return holds_in_any_case(name, "blend") && holds_in_any_case(name, ".buf") && !may_be_backup_name(name);
}

bool may_be_backup_name(std::string_view name)
{
    constexpr std::string_view ending = ".bak";
    return name.size() >= ending.size() && holds_in_any_case(name.substr(name.size() - ending.size()), ending);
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
