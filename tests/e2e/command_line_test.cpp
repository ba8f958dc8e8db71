// The command line: help, refused arguments and the switch's prefixes.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

using modfix::testing::TempFolder;

std::string program_name()
{
    return program_path().filename().string();
}

TEST(CommandLine, HelpListsTheOptionsAndTouchesNothing)
{
    for (const char* option : {"-h", "--help", "--he"}) {
        const TempFolder mods;
        write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
        const ProgramRun run = run_program(mods.path(), std::nullopt, {option});
        EXPECT_EQ(run.status, 0) << option;
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output.front(), "usage: " + program_name() + " [-h] [--force_remap]") << option;
        EXPECT_NE(std::find(run.output.begin(), run.output.end(), "  -h, --help     show this help message and exit"),
                  run.output.end());
        EXPECT_EQ(read_file(mods.path() / "A" / "A.ini"), "hash = 83ced9f7\n");
        EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"A/", "A/A.ini"}));
    }
}

TEST(CommandLine, AnyOtherArgumentIsAUsageErrorBeforeAnyWork)
{
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"mods"}, "mods"},
        {{"--force_remap=1"}, "--force_remap=1"},
        {{"--force_remap", "extra"}, "extra"},
    };
    for (const auto& c : cases) {
        const TempFolder mods;
        write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
        const ProgramRun run = run_program(mods.path(), std::nullopt, c.arguments);
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_EQ(run.output, std::vector<std::string>{""}) << c.named;
        EXPECT_EQ(run.error, "usage: " + program_name() + " [-h] [--force_remap]\n" + program_name()
                                 + ": error: unrecognized argument: " + c.named + "\n");
        EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"A/", "A/A.ini"}));
    }
}

TEST(CommandLine, PrefixesOfTheSwitchChooseTheForcedRemapMode)
{
    for (const char* option : {"--force_remap", "--force", "--f"}) {
        const TempFolder mods;
        const ProgramRun run = run_program(mods.path(), std::nullopt, {option});
        EXPECT_EQ(run.status, 0);
        ASSERT_GE(run.output.size(), 3U);
        EXPECT_EQ(run.output[0], "Remap options:") << option;
    }
}

}  // namespace
}  // namespace modfix::e2e
