#pragma once

#include <string>
#include <vector>

namespace modfix::testing {

// `lines` with every occurrence of `text` replaced by `by`, for comparing the
// transcripts of runs in two folders.
inline std::vector<std::string> lines_with_text_replaced(std::vector<std::string> lines, const std::string& text,
                                                         const std::string& by)
{
    for (std::string& line : lines) {
        for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + by.size())) {
            line.replace(at, text.size(), by);
        }
    }
    return lines;
}

}  // namespace modfix::testing
