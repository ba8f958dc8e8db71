#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "io/file_system.h"
#include "modes/mode_result.h"

namespace modfix {

// The default mode: the INI fix pass over `working_folder`, on `threads`
// threads (apply_hash_fix).
ModeResult remap_lurenne(FileSystem& files, const std::filesystem::path& working_folder, Report& report,
                         std::size_t threads);

// A whole run: parses `arguments` (program name first), runs one mode on the
// FOLDER operand or else the current working directory, prints the summary
// and waits for Enter (after help and usage errors too when the program has
// a console window of its own). With --dry-run the mode runs over a
// DryRunFileSystem: the same lines, and no file changed. Only one run at a
// time works on a folder: a second one refuses to start. Returns the exit
// status: 0, 1 when another run holds the folder, or 2 for a command-line
// error.
int run_modfix(const std::vector<std::string>& arguments);

// Runs `run` and returns its status. No error escapes: one that escapes
// `run` is handed to `report` as the one line "Unexpected error: {what}",
// and the status is 1.
int run_guarded(const std::function<int()>& run, const std::function<void(std::string_view)>& report) noexcept;

// Prints `line` and then the final prompt, and waits for Enter; never throws.
void report_unexpected_error(std::string_view line) noexcept;

}  // namespace modfix
