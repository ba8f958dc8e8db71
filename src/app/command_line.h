#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modfix {

// What the command line asks for.
struct CommandLine {
    bool force_remap = false;          // --force_remap, or an unambiguous prefix of it
    bool restore = false;              // --restore, or an unambiguous prefix of it
    bool dry_run = false;              // --dry-run, or an unambiguous prefix of it
    bool show_help = false;            // -h or --help
    std::vector<std::string> folders;  // the FOLDER operands, as given, in order
    std::string error;                 // not empty when the arguments aren't understood
};

// Parses `arguments` (the program's name first). Options may stand anywhere;
// after "--" every argument is an operand, and any number of operands may be
// given. Unambiguous prefixes of the long options count as the options. The
// first argument that isn't understood (an unknown or ambiguous option, two
// modes at once) sets
// `error` to a text that names it; -h anywhere still sets `show_help`. Does
// not look at the file system and prints nothing.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// What a long option name given on the command line (without its "--")
// stands for among `names`.
struct LongOptionMatch {
    std::optional<std::size_t> index;  // the option's index in `names`
    bool ambiguous = false;            // a prefix of more than one name
};

// Matches `given` against `names`: an exact name, or else a prefix of exactly
// one of them.
LongOptionMatch match_long_option(std::string_view given, std::span<const std::string_view> names);

// The program file's name without its folders ("modfix", "modfix.exe").
std::string program_name(const std::string& program_path);

// "usage: {program} [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]",
// with the program file's name.
std::string usage_line(const std::string& program_path);

// The full help text that -h prints, ending with a line break.
std::string help_text(const std::string& program_path);

}  // namespace modfix
