#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace modfix {

// The path as UTF-8 text, as messages show it (platform separators kept).
std::string path_text(const std::filesystem::path& path);

// A name or path as the platform keeps it: UTF-8 bytes on POSIX, UTF-16 on
// Windows.
using NativeText = std::basic_string_view<std::filesystem::path::value_type>;

// The UTF-8 text of `path` (path_text) for a look at it, borrowed from the
// path where the platform keeps paths as UTF-8 (POSIX) and made otherwise:
// a walk looks at every name of the tree, and a copy of each would cost an
// allocation for most of them. Lives no longer than the path.
class PathTextView {
public:
    explicit PathTextView(const std::filesystem::path& path) : PathTextView(NativeText(path.native())) {}
    // The same for a name or path as the platform keeps it.
    explicit PathTextView(NativeText native);
    PathTextView(const PathTextView&) = delete;
    PathTextView& operator=(const PathTextView&) = delete;
    PathTextView(PathTextView&&) = delete;
    PathTextView& operator=(PathTextView&&) = delete;
    ~PathTextView() = default;

    [[nodiscard]] std::string_view text() const { return text_; }

private:
    std::string made_;  // the text, where the path isn't kept as UTF-8
    std::string_view text_;
};

// The path named by the UTF-8 text `text`.
std::filesystem::path path_from_text(std::string_view text);

// The last component of `path` as UTF-8 text ("A.ini" for ".../A/A.ini").
std::string file_name_text(const std::filesystem::path& path);

// `c` lowered where it is one of the ASCII letters A to Z; otherwise `c`.
constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with the ASCII letters A to Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when the entry name `name` names what the ASCII name `wanted` names in
// the same folder: the same on POSIX, the same but for the case of the
// letters on Windows, whose folders ignore it.
bool is_entry_named(NativeText name, std::string_view wanted);
inline bool is_entry_named(const std::filesystem::path& name, std::string_view wanted)
{
    return is_entry_named(NativeText(name.native()), wanted);
}

}  // namespace modfix
