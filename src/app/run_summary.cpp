/*
 * Builds the closing texts of a run as strings for the caller to print, and holds the rule and the
 * prompt for the final wait.
 */
#include "app/run_summary.h"

#include "base/path_text.h"

#include <array>
#include <cstdio>

#include "app/console.h"

namespace modfix {

std::string run_summary(double seconds, std::size_t found, std::size_t processed, std::string_view processed_word)
{
    std::array<char, 64> formatted{};
    // A negative time counts as 0.00, and snprintf() cuts the text to the array's size, its ending
    // zero included.
    std::snprintf(formatted.data(), formatted.size(), "%.2f", seconds < 0 ? 0.0 : seconds);
    return "\nProcessing took " + std::string(formatted.data()) + " seconds\n" + "Total files found: "
           + std::to_string(found) + "\n" + std::string(processed_word) + " " + std::to_string(processed) + " files\n";
}

std::string ini_groups_line(const IniFileGroups& groups)
{
    return "INI files: " + std::to_string(groups.fixed) + " fixed, " + std::to_string(groups.unchanged)
           + " with nothing to change, " + std::to_string(groups.not_fixed) + " not fixed, "
           + std::to_string(groups.skipped) + " skipped for lack of a Meshes folder\n";
}

std::string failed_files_summary(const std::vector<FailedFile>& files)
{
    if (files.empty()) {
        return {};
    }
    std::string text = "Files with errors: " + std::to_string(files.size()) + "\n";
    for (const FailedFile& file : files) {
        // Only the description's first line is indented: further lines in it would start at the
        // margin.
        text += "- " + path_text(file.path) + "\n  " + file.description + "\n";
    }
    return text + "Fix what is listed above, then run modfix again: what is fixed already stays as it is.\n";
}

bool waits_for_enter(RunEnd end, bool own_console)
{
    return end == RunEnd::finished || own_console;
}

void wait_for_enter()
{
    // Goes straight to the console, not through the report, so the prompt isn't in the report
    // file. What is typed before Enter is dropped.
    write_output("Press Enter to exit...");
    (void)read_input_line();
}

}  // namespace modfix
