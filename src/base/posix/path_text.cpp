#include "base/path_text.h"

namespace modfix {

std::string path_text(const std::filesystem::path& path)
{
    return path.native();  // a POSIX name is its bytes, taken as UTF-8
}

PathTextView::PathTextView(std::string_view native) : text_(native) {}

bool is_entry_named(std::string_view name, std::string_view wanted)
{
    return name == wanted;
}

}  // namespace modfix
