#pragma once

#include <string>
#include <vector>

namespace modfix {

// What the command line asks for.
struct CommandLine {
    bool force_remap = false;  // --force_remap, or an unambiguous prefix of it
    bool show_help = false;    // -h or --help
    std::string error;         // not empty when an argument isn't understood
};

// Parses `arguments` (the program's name first). Unambiguous prefixes of the
// long options count as the options. Any other argument sets `error` to a
// text that names the first such argument; -h anywhere still sets
// `show_help`. Prints nothing.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The program file's name without its folders ("modfix", "modfix.exe").
std::string program_name(const std::string& program_path);

// "usage: {program} [-h] [--force_remap]", with the program file's name.
std::string usage_line(const std::string& program_path);

// The full help text that -h prints, ending with a line break.
std::string help_text(const std::string& program_path);

}  // namespace modfix
