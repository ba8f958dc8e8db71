#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modfix {
namespace {

TEST(CommandLine, ParsesOptionsPrefixesAndErrors)
{
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        bool force_remap;
        bool show_help;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, false, false, ""},
        {{"--force_remap"}, true, false, ""},
        {{"--force"}, true, false, ""},
        {{"--f"}, true, false, ""},
        {{"--force_remap", "--force_remap"}, true, false, ""},
        {{"-h"}, false, true, ""},
        {{"--help"}, false, true, ""},
        {{"--he"}, false, true, ""},
        {{"--h"}, false, true, ""},
        {{"-h", "--force_remap"}, true, true, ""},
        {{"--bogus"}, false, false, "unrecognized argument: --bogus"},
        {{"-x"}, false, false, "unrecognized argument: -x"},
        {{"extra"}, false, false, "unrecognized argument: extra"},
        {{"-"}, false, false, "unrecognized argument: -"},
        {{"--force_remap=1"}, false, false, "unrecognized argument: --force_remap=1"},
        {{"--force_remap", "extra"}, true, false, "unrecognized argument: extra"},
        {{"--bogus", "extra"}, false, false, "unrecognized argument: --bogus"},
        {{"extra", "--bogus"}, false, false, "unrecognized argument: extra"},
        // -h still counts wherever it stands.
        {{"--bogus", "-h"}, false, true, "unrecognized argument: --bogus"},
        {{"-h", "-x"}, false, true, "unrecognized argument: -x"},
        {{"-xh"}, false, true, "unrecognized argument: -x"},
        {{"extra", "-h"}, false, true, "unrecognized argument: extra"},
        {{"extra", "--force_remap"}, true, false, "unrecognized argument: extra"},
        // After "--" every argument is an operand.
        {{"--", "-h"}, false, false, "unrecognized argument: -h"},
        {{"extra", "--", "--force_remap"}, false, false, "unrecognized argument: extra"},
    };
    // One process, many calls: each parse starts afresh.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = {"modfix"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            SCOPED_TRACE(::testing::PrintToString(arguments));
            const CommandLine parsed = parse_command_line(arguments);
            EXPECT_EQ(parsed.force_remap, c.force_remap);
            EXPECT_EQ(parsed.show_help, c.show_help);
            EXPECT_EQ(parsed.error, c.error);
        }
    }
}

TEST(CommandLine, UsageAndHelpNameTheProgramFile)
{
    EXPECT_EQ(program_name("/some/dir/modfix"), "modfix");
    EXPECT_EQ(usage_line("/some/dir/modfix"), "usage: modfix [-h] [--force_remap]");
    EXPECT_EQ(usage_line("modfix.exe"), "usage: modfix.exe [-h] [--force_remap]");

    const std::string help = help_text("/some/dir/modfix");
    EXPECT_TRUE(help.starts_with("usage: modfix [-h] [--force_remap]\n")) << help;
    EXPECT_NE(help.find("\n  -h, --help "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --force_remap "), std::string::npos) << help;
    EXPECT_TRUE(help.ends_with("\n")) << help;
}

}  // namespace
}  // namespace modfix
