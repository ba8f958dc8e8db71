#pragma once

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

// Reads one line from standard input, without its line break (LF or CR LF).
// Returns nothing at the end of input when no character was read.
std::optional<std::string> read_input_line();

// The program's arguments as UTF-8 texts, the program's own name first. On
// Windows they come from the wide command line, so any script survives, and
// a quote that ends an argument is read as the backslash that escaped it
// ("D:\My Mods\" arrives as D:\My Mods").
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace modfix
