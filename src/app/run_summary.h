#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/report.h"
#include "modes/mode_result.h"

namespace modfix {

// The summary printed after a mode: an empty line, "Processing took
// {seconds} seconds" with two decimals, "Total files found: {found}" and
// "Processed {processed} files", each followed by a line break.
// With `processed_word` "Restored", the last line is "Restored {processed} files".
std::string run_summary(double seconds, std::size_t found, std::size_t processed,
                        std::string_view processed_word = "Processed");

// The default mode's line after the summary: "INI files: {a} fixed, {b}
// with nothing to change, {c} not fixed, {d} skipped for lack of a Meshes
// folder", followed by a line break.
std::string ini_groups_line(const IniFileGroups& groups);

// The list of the files that error pairs named, printed after the summary:
// "Files with errors: {k}", then per file "- {path}" and, indented by two
// blanks, the description of its first error; then "Fix what is listed
// above, then run modfix again: what is fixed already stays as it is."; each
// followed by a line break. Empty when no file failed.
std::string failed_files_summary(const std::vector<FailedFile>& files);

// How a run ends.
enum class RunEnd {
    finished,     // a mode ran, or the working folder couldn't be found
    help,         // -h printed the help
    usage_error,  // the command line was refused
};

// Whether the run waits at "Press Enter to exit..." before it ends. A
// finished run always does. Help and usage errors do only when the program
// has a console window of its own, which would otherwise close before the
// text could be read.
bool waits_for_enter(RunEnd end, bool own_console);

// Prints "Press Enter to exit..." and waits for one line of input; the end of
// input counts as Enter.
void wait_for_enter();

}  // namespace modfix
