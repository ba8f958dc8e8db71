/*
 * Turns the argument list into a CommandLine and builds the usage and help texts.
 * parse_command_line sorts each argument into operand, long option or short options and hands it
 * to a Parser, which fills one result. Long options are looked up by exact name or unique prefix,
 * and the table row found says which bool of the result to set. Nothing is thrown or printed here
 * for a bad argument: the message is left in the result's error field, and parsing goes on.
 */
#include "app/command_line.h"

#include <array>

#include "base/path_text.h"

namespace modfix {

namespace {

// A long option that takes no value, and the field it sets. A new switch is
// one more row here and one more line in the usage line and the help.
struct Switch {
    // Spelled without the leading "--", which is cut from the argument before matching and put
    // back in messages.
    std::string_view name;
    bool CommandLine::*field;
    bool chooses_mode;  // at most one switch that chooses a mode may be given
};

constexpr std::array<Switch, 4> switches{{
    {"help", &CommandLine::show_help, false},
    {"force_remap", &CommandLine::force_remap, true},
    {"restore", &CommandLine::restore, true},
    {"dry-run", &CommandLine::dry_run, false},
}};

// Copies the names in table order, so an index found among the names is also the index of the row
// in switches.
constexpr std::array<std::string_view, switches.size()> switch_names()
{
    std::array<std::string_view, switches.size()> names{};
    for (std::size_t i = 0; i < switches.size(); ++i) {
        names[i] = switches[i].name;
    }
    return names;
}

constexpr std::array<std::string_view, switches.size()> names = switch_names();

// The parse in progress: the first error wins.
class Parser {
public:
    CommandLine result;

    // Parsing continues after a failure, so later arguments still set fields and add folders; a
    // caller has to look at error before using the rest.
    void fail(const std::string& error)
    {
        if (result.error.empty()) {
            result.error = error;
        }
    }

    // Expects an argument that starts with "--" and has at least one more character, as
    // parse_command_line ensures.
    void long_option(const std::string& argument)
    {
        const std::string_view given = std::string_view(argument).substr(2);
        if (given.find('=') != std::string_view::npos) {
            fail("unrecognized argument: " + argument);  // no switch takes a value
            return;
        }
        const LongOptionMatch match = match_long_option(given, names);
        if (match.ambiguous) {
            std::string candidates;
            // The match reports only that several names fit, not which, so the prefix test is
            // repeated here to list them.
            for (const std::string_view name : names) {
                if (name.starts_with(given)) {
                    candidates += (candidates.empty() ? "--" : ", --") + std::string(name);
                }
            }
            fail("ambiguous option: " + argument + " could match " + candidates);
            return;
        }
        if (!match.index) {
            fail("unrecognized argument: " + argument);
            return;
        }
        const Switch& chosen = switches[*match.index];
        if (chosen.chooses_mode) {
            for (const Switch& other : switches) {
                // Comparing fields lets the same mode switch be repeated. With --restore already
                // set, --force_remap fails here and its own field stays false.
                if (other.chooses_mode && other.field != chosen.field && result.*(other.field)) {
                    fail("argument --" + std::string(chosen.name) + ": not allowed with argument --"
                         + std::string(other.name));
                    return;
                }
            }
        }
        result.*(chosen.field) = true;
    }

    // "-h", or several short options in one ("-hx").
    void short_options(const std::string& argument)
    {
        for (std::size_t i = 1; i < argument.size(); ++i) {
            if (argument[i] == 'h') {
                result.show_help = true;
            } else {
                // The loop goes on after an unknown letter: "-xh" records the error for -x and
                // still sets show_help.
                fail(std::string("unrecognized argument: -") + argument[i]);
            }
        }
    }

    void operand(const std::string& argument) { result.folders.push_back(argument); }
};

}  // namespace

// An exact name wins at once, even after several prefix matches. Otherwise the index is set only
// when one name starts with the given text: with the names above, "re" gives index 2 (restore),
// while "x" leaves it empty with ambiguous false. Empty text matches no prefix.
LongOptionMatch match_long_option(std::string_view given, std::span<const std::string_view> names)
{
    LongOptionMatch match;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == given) {
            match.index = i;
            match.ambiguous = false;
            return match;
        }
        if (!given.empty() && names[i].starts_with(given)) {
            // True from the second prefix match on, since index is then already filled; a third
            // match keeps it true.
            match.ambiguous = match.index.has_value();
            match.index = i;
        }
    }
    if (match.ambiguous) {
        // Drops the last candidate, so an ambiguous match never carries an index.
        match.index.reset();
    }
    return match;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    Parser parser;
    bool operands_only = false;
    // Starts at 1 because element 0 is the program's path; an empty list simply yields the
    // defaults.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as folders. This test must come first, so that
        // after "--" even "--restore" is taken as a folder.
        if (operands_only || argument.size() < 2 || argument[0] != '-') {
            parser.operand(argument);
        } else if (argument == "--") {
            operands_only = true;
        } else if (argument[1] == '-') {
            parser.long_option(argument);
        } else {
            parser.short_options(argument);
        }
    }
    return parser.result;
}

std::string program_name(const std::string& program_path)
{
    return file_name_text(path_from_text(program_path));
}

std::string usage_line(const std::string& program_path)
{
    return "usage: " + program_name(program_path) + " [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]";
}

std::string help_text(const std::string& program_path)
{
    return usage_line(program_path)
           + "\n"
             "\n"
             "Repairs the character mods in FOLDER (by default the current folder) and every\n"
             "folder below it after game updates: redirects two face lightmap textures,\n"
             "remaps vertex groups in blend buffers, rewrites old hashes to new ones and\n"
             "keeps a backup copy of every file it changes. Several folders are worked on\n"
             "one after another; a file stands for the folder that holds it. Each run\n"
             "writes its report to modfix-log.txt in its folder (not a dry run).\n"
             "\n"
             "positional arguments:\n"
             "  FOLDER         a mods folder to work on (default: the current folder)\n"
             "\n"
             "options:\n"
             "  -h, --help     show this help message and exit\n"
             "  --force_remap  remap every blend buffer below the folder with a table\n"
             "                 picked from a menu\n"
             "  --restore      put every file that has a backup copy back as it was before\n"
             "                 the first run, and remove the backup copies\n"
             "  --dry-run      print what the run would do without changing any file\n";
}

}  // namespace modfix
