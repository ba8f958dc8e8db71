#include "app/command_line.h"

#include <getopt.h>

#include "base/path_text.h"

namespace modfix {

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine result;
    std::vector<std::string> storage = arguments;
    if (storage.empty()) {
        storage.emplace_back("modfix");
    }
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    enum : int { option_force_remap = 1000 };
    const option long_options[] = {
        {"force_remap", no_argument, nullptr, option_force_remap},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 0;  // a fresh scan, also when called more than once
    const int argc = static_cast<int>(storage.size());
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), "+h", long_options, nullptr);
        if (code == -1) {
            // The scan stops at the first operand: note it and go on past it,
            // so that a -h after it still counts. After "--" all are operands.
            if (optind >= argc || (optind >= 2 && storage[static_cast<std::size_t>(optind - 1)] == "--")) {
                break;
            }
            if (result.error.empty()) {
                result.error = "unrecognized argument: " + storage[static_cast<std::size_t>(optind)];
            }
            ++optind;
            continue;
        }
        if (code == option_force_remap) {
            result.force_remap = true;
        } else if (code == 'h') {
            result.show_help = true;
        } else {
            // getopt_long has moved past the argument it refused.
            const int index = optind > previous ? optind - 1 : previous;
            std::string argument = index < argc ? storage[static_cast<std::size_t>(index)] : std::string();
            if (code == '?' && optopt != 0 && optopt < 256 && argument.rfind("--", 0) != 0) {
                argument = std::string("-") + static_cast<char>(optopt);
            }
            if (result.error.empty()) {
                result.error = "unrecognized argument: " + argument;
            }
        }
    }
    if (optind < argc && result.error.empty()) {
        result.error = "unrecognized argument: " + storage[static_cast<std::size_t>(optind)];
    }
    return result;
}

std::string program_name(const std::string& program_path)
{
    return file_name_text(path_from_text(program_path));
}

std::string usage_line(const std::string& program_path)
{
    return "usage: " + program_name(program_path) + " [-h] [--force_remap]";
}

std::string help_text(const std::string& program_path)
{
    return usage_line(program_path)
           + "\n"
             "\n"
             "Repairs the character mods in this folder and every folder below it after\n"
             "game updates: redirects two face lightmap textures, remaps vertex groups in\n"
             "blend buffers, rewrites old hashes to new ones and keeps a backup copy of\n"
             "every file it changes.\n"
             "\n"
             "options:\n"
             "  -h, --help     show this help message and exit\n"
             "  --force_remap  remap every blend buffer below this folder with a table\n"
             "                 picked from a menu\n";
}

}  // namespace modfix
