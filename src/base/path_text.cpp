#include "base/path_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace modfix {

std::string path_text(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The system's own conversion: a name holding a lone surrogate, which
    // Windows file systems allow, shows with U+FFFD rather than throwing.
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int wide_length = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr, nullptr);
    return text;
#else
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
#endif
}

std::filesystem::path path_from_text(std::string_view text)
{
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
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace modfix
