#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "base/work_pool.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The default mode: the INI fix pass over `working_folder`, on the threads
// of `pool` (apply_hash_fix).
ModeResult remap_lurenne(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                         WorkPool& pool);

// A whole run: parses `arguments` (program name first) and runs one mode on
// each FOLDER operand in turn (a file stands for the folder that holds it),
// or else on the current working directory. Every operand is checked before
// any work: one that names nothing is a usage error. Each folder's run is a
// run of its own, after an empty line: its lock, its lines, its summary and
// its report file ("modfix-log.txt" in that folder, which holds the
// transcript; "The whole report is in: {path}" ends it). Then the program
// waits for Enter once (after help and usage errors too when it has a
// console window of its own). With --dry-run the mode runs over a
// DryRunFileSystem: the same lines, no file changed, no report file, and
// "Dry run: nothing was written." last. Only one run at a time works on a
// folder: a second one refuses it. Returns the exit status: 0, 1 when
// another run held a folder, or 2 for a command-line error.
int run_modfix(const std::vector<std::string>& arguments);

// Runs `run` and returns its status. No error escapes: one that escapes
// `run` is handed to `report` as the one line "Unexpected error: {what}",
// and the status is 1.
int run_guarded(const std::function<int()>& run, const std::function<void(std::string_view)>& report) noexcept;

// Prints `line` and then the final prompt, and waits for Enter; never throws.
void report_unexpected_error(std::string_view line) noexcept;

}  // namespace modfix
