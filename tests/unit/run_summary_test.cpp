/*
 * Checks the texts that close a run and the choice whether to wait for Enter before the program
 * ends. The summaries are compared as whole strings, line breaks included, so a change of wording
 * must be made here too.
 */
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include "base/path_text.h"

namespace modfix {
namespace {

TEST(RunSummary, AFinishedRunWaitsHelpAndUsageErrorsOnlyInAConsoleOfTheirOwn)
{
    // All six combinations: a finished run waits in either console, the other two ends exactly
    // when the console is their own.
    const struct {
        RunEnd end;
        bool own_console;
        bool waits;
    } cases[] = {
        {RunEnd::finished, false, true}, {RunEnd::finished, true, true},      {RunEnd::help, false, false},
        {RunEnd::help, true, true},      {RunEnd::usage_error, false, false}, {RunEnd::usage_error, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(waits_for_enter(c.end, c.own_console), c.waits)
            << static_cast<int>(c.end) << " own console: " << c.own_console;
    }
}

TEST(RunSummary, NamesWhatWasDoneToTheFiles)
{
    EXPECT_EQ(run_summary(1.234, 5, 3), "\nProcessing took 1.23 seconds\nTotal files found: 5\nProcessed 3 files\n");
    EXPECT_EQ(run_summary(0.001, 12, 10, "Restored"),
              "\nProcessing took 0.00 seconds\nTotal files found: 12\nRestored 10 files\n");
}

TEST(RunSummary, TheEndNamesTheGroupsAndEachFailedFileWithItsReason)
{
    // The fields aren't in the order of the printed line: the first, 3, is the count not fixed,
    // and the second, 4, the count fixed.
    EXPECT_EQ(ini_groups_line({3, 4, 2, 1}),
              "INI files: 4 fixed, 1 with nothing to change, 3 not fixed, 2 skipped for lack of a Meshes folder\n");
    EXPECT_EQ(failed_files_summary({}), "");
    // Separators take the platform's form, and the expected text goes through path_text as well,
    // so the comparison holds on Windows too.
    const std::filesystem::path ini = std::filesystem::path("/mods/A/A.ini").make_preferred();
    const std::filesystem::path buffer = std::filesystem::path("/mods/B/Meshes/B.blend.buf").make_preferred();
    EXPECT_EQ(failed_files_summary({{ini, "Permission denied: " + path_text(ini)}, {buffer, "Invalid blend file length"}}),
              "Files with errors: 2\n- " + path_text(ini) + "\n  Permission denied: " + path_text(ini) + "\n- "
                  + path_text(buffer)
                  + "\n  Invalid blend file length\nFix what is listed above, then run modfix again: what is fixed "
                    "already stays as it is.\n");
}

}  // namespace
}  // namespace modfix
