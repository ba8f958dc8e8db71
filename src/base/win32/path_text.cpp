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

PathTextView::PathTextView(const std::filesystem::path& path) : made_(path_text(path)), text_(made_) {}

bool is_entry_named(const std::filesystem::path& name, std::string_view wanted)
{
    const std::wstring& wide = name.native();
    if (wide.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t a = wide[i] >= L'A' && wide[i] <= L'Z' ? static_cast<wchar_t>(wide[i] - L'A' + L'a') : wide[i];
        const char b = wanted[i] >= 'A' && wanted[i] <= 'Z' ? static_cast<char>(wanted[i] - 'A' + 'a') : wanted[i];
        if (a != static_cast<wchar_t>(static_cast<unsigned char>(b))) {
            return false;
        }
    }
    return true;
}

}  // namespace modfix
