#include "base/path_text.h"

namespace modfix {

std::string path_text(const std::filesystem::path& path)
{
    return path.native();  // a POSIX name is its bytes, taken as UTF-8
}

PathTextView::PathTextView(const std::filesystem::path& path) : text_(path.native()) {}

bool is_entry_named(const std::filesystem::path& name, std::string_view wanted)
{
    return name.native() == wanted;
}

}  // namespace modfix
