#include "app/run_modfix.h"

#include <chrono>
#include <exception>
#include <optional>

#include "app/command_line.h"
#include "app/run_summary.h"
#include "blend/force_remap.h"
#include "ini_fix/ini_fix_pass.h"
#include "io/console.h"
#include "io/file_system.h"
#include "io/path_text.h"
#include "restore/restore_backups.h"

namespace modfix {

namespace {

// Ends the run with `status`, first waiting for Enter when `end` asks for it.
int end_run(RunEnd end, int status)
{
    if (waits_for_enter(end, has_own_console())) {
        wait_for_enter();
    }
    return status;
}

int usage_error(const std::string& program, const std::string& error)
{
    write_error(usage_line(program) + "\n" + program_name(program) + ": error: " + error + "\n");
    return end_run(RunEnd::usage_error, 2);
}

}  // namespace

ModeResult remap_lurenne(const std::filesystem::path& working_folder)
{
    return apply_hash_fix(working_folder);
}

int run_modfix(const std::vector<std::string>& arguments)
{
    const std::string program = arguments.empty() ? std::string("modfix") : arguments.front();
    const CommandLine command_line = parse_command_line(arguments);
    if (command_line.show_help) {
        write_output(help_text(program));
        return end_run(RunEnd::help, 0);
    }
    if (!command_line.error.empty()) {
        return usage_error(program, command_line.error);
    }

    std::filesystem::path working_folder;
    try {
        working_folder = command_line.folder ? absolute_path(path_from_text(*command_line.folder)) : current_folder();
    } catch (const std::exception& error) {
        write_error(std::string(error.what()) + "\n");
        return end_run(RunEnd::finished, 0);
    }
    if (command_line.folder && path_kind(working_folder) != PathKind::folder) {
        return usage_error(program, "argument FOLDER: not an existing folder: " + *command_line.folder);
    }

    const auto start = std::chrono::steady_clock::now();
    ModeResult result;
    if (command_line.force_remap) {
        result = force_remap(working_folder);
    } else if (command_line.restore) {
        result = restore_backups(working_folder);
    } else {
        result = remap_lurenne(working_folder);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const std::string_view processed_word = command_line.restore ? "Restored" : "Processed";
    write_output(run_summary(elapsed.count(), result.found, result.processed, processed_word));
    return end_run(RunEnd::finished, 0);
}

}  // namespace modfix
