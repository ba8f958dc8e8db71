#include "app/run_modfix.h"

#include <chrono>
#include <exception>

#include "app/command_line.h"
#include "app/run_summary.h"
#include "blend/force_remap.h"
#include "ini_fix/ini_fix_pass.h"
#include "io/console.h"
#include "io/file_system.h"

namespace modfix {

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
        return 0;
    }
    if (!command_line.error.empty()) {
        write_error(usage_line(program) + "\n" + program_name(program) + ": error: " + command_line.error + "\n");
        return 2;
    }

    std::filesystem::path working_folder;
    try {
        working_folder = current_folder();
    } catch (const std::exception& error) {
        write_error(std::string(error.what()) + "\n");
        wait_for_enter();
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const ModeResult result = command_line.force_remap ? force_remap(working_folder) : remap_lurenne(working_folder);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    write_output(run_summary(elapsed.count(), result.found, result.processed));
    wait_for_enter();
    return 0;
}

int run_guarded(const std::function<int()>& run, const std::function<void(std::string_view)>& report) noexcept
{
    try {
        try {
            return run();
        } catch (const std::exception& error) {
            report(std::string("Unexpected error: ") + error.what());
        } catch (...) {
            report("Unexpected error: unknown failure");
        }
    } catch (...) {
        // Reporting failed too (out of memory): the status still tells.
    }
    return 1;
}

void report_unexpected_error(std::string_view line) noexcept
{
    try {
        write_output(std::string(line) + "\n");
        wait_for_enter();
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

}  // namespace modfix
