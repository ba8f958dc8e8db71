/*
 * Reads one line through a function that yields bytes, so that the loop doesn't depend on standard
 * input.
 */
#include "app/console.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace modfix {

std::optional<std::string> read_line_from(const std::function<int()>& next_byte, const LineLimits& limits)
{
    std::string line;
    std::size_t length = 0;  // bytes of the line read so far, kept or not
    bool any = false;
    for (;;) {
        const int c = next_byte();
        if (c == EOF) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        // Dropped bytes count too, so the bound holds after `line` stops growing.
        if (++length >= limits.longest) {
            return std::nullopt;
        }
        if (line.size() < limits.kept) {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!any) {
        return std::nullopt;
    }
    // Only a line kept whole loses its CR: with 4096 kept of 5000 bytes, a CR at byte 4096 is
    // content.
    if (length <= limits.kept && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> read_input_line()
{
    return read_line_from([] { return std::getchar(); });
}

}  // namespace modfix
