#include "app/run_summary.h"

#include <gtest/gtest.h>

namespace modfix {
namespace {

TEST(RunSummary, AFinishedRunWaitsHelpAndUsageErrorsOnlyInAConsoleOfTheirOwn)
{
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

}  // namespace
}  // namespace modfix
