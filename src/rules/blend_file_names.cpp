#include "rules/blend_file_names.h"

#include <string>

#include "base/path_text.h"

namespace modfix {

namespace {

// True when the lower-case ASCII `part` stands in `name` at `at`, in any case.
bool holds_at_in_any_case(std::string_view name, std::size_t at, std::string_view part)
{
    if (name.size() - at < part.size()) {
        return false;
    }
    for (std::size_t k = 0; k < part.size(); ++k) {
        if (ascii_lower(name[at + k]) != part[k]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_blend_file_name(std::string_view name)
{
    // Every name of a mod's Meshes folder comes here, and no lowered copy is
    // made. ".buf" is looked for at each dot (a name has few), "blend" only
    // in a name that holds it.
    bool buf = false;
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos && !buf; dot = name.find('.', dot + 1)) {
        buf = holds_at_in_any_case(name, dot, ".buf");
    }
    if (!buf) {
        return false;
    }
    bool blend = false;
    for (std::size_t at = 0; at < name.size() && !blend; ++at) {
        blend = (static_cast<unsigned char>(name[at]) | 0x20U) == 'b' && holds_at_in_any_case(name, at, "blend");
    }
    return blend && !may_be_backup_name(name);
}

bool may_be_backup_name(std::string_view name)
{
    constexpr std::string_view ending = ".bak";
    return name.size() >= ending.size() && holds_at_in_any_case(name, name.size() - ending.size(), ending);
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
