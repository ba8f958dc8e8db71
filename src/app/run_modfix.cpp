#include "app/run_modfix.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "app/command_line.h"
#include "app/console.h"
#include "app/console_report.h"
#include "app/report_file.h"
#include "app/run_summary.h"
#include "app/run_threads.h"
#include "base/path_text.h"
#include "io/disk_file_system.h"
#include "io/dry_run_file_system.h"
#include "io/native_file_system.h"
#include "io/run_lock.h"
#include "modes/force_remap.h"
#include "modes/ini_fix_pass.h"
#include "modes/restore_backups.h"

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

// One run of the mode that `command_line` chooses on `working_folder`, up to
// the final prompt: its lock, its transcript with the summary, its report
// file. Returns 0, or 1 when another run holds the folder.
int run_on_folder(const CommandLine& command_line, const std::filesystem::path& working_folder)
{
    if (command_line.dry_run) {
        write_output("Dry run: nothing is written.\n");
    }
    RunLock lock;
    if (!lock_working_folder(working_folder, lock)) {
        write_output("Another modfix run is working on " + path_text(working_folder)
                     + ". Wait for it to finish, then run modfix again.\n");
        return 1;
    }
    // Every file of the run lies below its folder: the system needn't walk
    // the folder's own path again for each of them.
    anchor_paths_below(working_folder);
    const auto start = std::chrono::steady_clock::now();
    // A dry run writes no report file either.
    std::optional<ReportFile> report_file;
    if (!command_line.dry_run) {
        report_file.emplace(working_folder);
    }
    DiskFileSystem disk(working_folder);
    DryRunFileSystem dry_run(disk);  // keeps every change of the run to itself
    FileSystem& files = command_line.dry_run ? static_cast<FileSystem&>(dry_run) : disk;
    ConsoleReport report(report_file ? &*report_file : nullptr);
    ConsolePrompt prompt(report);
    // The default mode's threads end while the summary and the report file
    // are written, and are waited for at the end of the run.
    const bool default_mode = !command_line.force_remap && !command_line.restore;
    WorkPool pool(default_mode ? run_threads(usable_cpus()) : 1);
    ModeResult result;
    if (command_line.force_remap) {
        result = force_remap(files, working_folder, report, prompt);
    } else if (command_line.restore) {
        result = restore_backups(files, working_folder, report);
    } else {
        result = remap_lurenne(files, working_folder, report, pool);
    }
    pool.let_go();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const std::string_view processed_word = command_line.restore ? "Restored" : "Processed";
    std::string end = run_summary(elapsed.count(), result.found, result.processed, processed_word);
    if (result.ini_groups) {
        end += ini_groups_line(*result.ini_groups);
    }
    end += failed_files_summary(report.failed_files());
    report.print(end);
    if (report_file) {
        write_output(report_file->finish());
    } else {
        write_output("Dry run: nothing was written.\n");
    }
    return 0;  // the lock ends here: another run may start while this one waits for Enter
}

}  // namespace

ModeResult remap_lurenne(FileSystem& files, const std::filesystem::path& working_folder, Report& report, WorkPool& pool)
{
    return apply_hash_fix(files, working_folder, report, pool);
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

    // Every operand is looked at before any work begins.
    std::vector<std::filesystem::path> folders;
    try {
        if (command_line.folders.empty()) {
            folders.push_back(current_folder());
        }
        for (const std::string& operand : command_line.folders) {
            std::filesystem::path folder = absolute_path(path_from_text(operand));
            const PathKind kind = path_kind(folder);
            if (kind == PathKind::file) {
                folder = folder.parent_path();  // a file dropped onto the program stands for its mod
            } else if (kind != PathKind::folder) {
                return usage_error(program, "argument FOLDER: not an existing folder or file: " + operand
                                                + ". Drop one or more mod folders onto modfix.exe, or start it in "
                                                  "your mods folder.");
            }
            folders.push_back(std::move(folder));
        }
    } catch (const std::exception& error) {
        write_error(std::string(error.what()) + "\n");
        return end_run(RunEnd::finished, 0);
    }

    int status = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) {
            write_output("\n");
        }
        status = std::max(status, run_on_folder(command_line, folders[i]));
    }
    return end_run(RunEnd::finished, status);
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
