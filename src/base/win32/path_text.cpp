#include "base/path_text.h"

#include <windows.h>

namespace modfix {

std::string path_text(const std::filesystem::path& path)
{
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
}

}  // namespace modfix
