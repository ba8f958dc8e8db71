#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modfix {

// Sets the console up for UTF-8 text and untranslated line feeds. Call once
// at start, before anything is written.
void prepare_console();

// True when the console window belongs to this program alone, so that it
// closes when the program ends: Windows opened it for a double-click or a
// drop onto the program file. False in a terminal or command prompt (which
// stays open) and on systems other than Windows.
bool has_own_console();

// Writes the UTF-8 `text` to standard output at once, as it stands.
void write_output(std::string_view text);

// Writes the UTF-8 `text` to standard error at once, as it stands.
void write_error(std::string_view text);

// How much of a line of input is taken in.
struct LineLimits {
    std::size_t kept = 4096;          // bytes of a line kept as the answer; the rest is read and dropped
    std::size_t longest = 1U << 20U;  // a line that runs on beyond this is no answer: input counts as ended
};

// Reads one line, byte by byte from `next_byte` (which returns EOF at the end
// of input), without its line break (LF or CR LF). Only the first
// `limits.kept` bytes are kept. A line that reaches `limits.longest` bytes
// without a line break (an endless stream such as /dev/zero) is dropped as
// if input ended there. Returns nothing at the end of input when no
// character was read.
std::optional<std::string> read_line_from(const std::function<int()>& next_byte, const LineLimits& limits = {});

// Reads one line from standard input, as read_line_from() does.
std::optional<std::string> read_input_line();

// The program's arguments as UTF-8 texts, the program's own name first. On
// Windows they come from the wide command line, so any script survives, and
// a quote that ends an argument is read as the backslash that escaped it
// ("D:\My Mods\" arrives as D:\My Mods").
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace modfix
