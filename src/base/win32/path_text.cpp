#include "base/path_text.h"

#include <windows.h>

namespace modfix {

namespace {

// The UTF-8 text of the wide `wide`, by the system's own conversion: a name
// holding a lone surrogate, which Windows file systems allow, shows with
// U+FFFD rather than throwing.
std::string utf8_of(std::wstring_view wide)
{
    if (wide.empty()) {
        return {};
    }
    const int wide_length = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace

std::string path_text(const std::filesystem::path& path)
{
    return utf8_of(path.native());
}

PathTextView::PathTextView(std::wstring_view native) : made_(utf8_of(native)), text_(made_) {}

bool is_entry_named(std::wstring_view wide, std::string_view wanted)
{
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
