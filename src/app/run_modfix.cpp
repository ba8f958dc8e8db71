#include "app/run_modfix.h"

#include <chrono>
#include <exception>

#include "app/command_line.h"
#include "app/console_report.h"
#include "app/run_summary.h"
#include "base/path_text.h"
#include "blend/force_remap.h"
#include "ini_fix/ini_fix_pass.h"
#include "io/console.h"
#include "io/disk_file_system.h"
#include "io/native_file_system.h"
#include "io/run_lock.h"

namespace modfix {

ModeResult remap_lurenne(FileSystem& files, const std::filesystem::path& working_folder, Report& report)
{
    return apply_hash_fix(files, working_folder, report);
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
    RunLock lock;
    if (!lock_working_folder(working_folder, lock)) {
        write_output("Another modfix run is working on " + path_text(working_folder)
                     + ". Wait for it to finish, then run modfix again.\n");
        wait_for_enter();
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    DiskFileSystem files;
    ConsoleReport report;
    ConsolePrompt prompt;
    const ModeResult result = command_line.force_remap ? force_remap(files, working_folder, report, prompt)
                                                       : remap_lurenne(files, working_folder, report);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    lock.release();  // the work is done; another run may start while this one waits for Enter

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
