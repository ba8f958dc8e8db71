/*
 * Checks how an argument vector becomes a CommandLine, how long options are matched, and what the
 * usage and help texts contain. The first two tests run tables through parse_command_line and
 * compare fields of the result. The third calls match_long_option directly with names chosen to
 * overlap, and the last checks the texts for a given program path. Each table row builds its own
 * input, so rows don't affect each other.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace modfix {
namespace {

TEST(CommandLine, ParsesOptionsPrefixesFolderAndErrors)
{
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        bool force_remap;
        bool restore;
        bool show_help;
        std::vector<std::string> folders;
        std::string error;
    };
    const std::vector<std::string> none;
    // A refused argument doesn't end the parse: for {"--bogus", "extra"} the error names --bogus
    // and "extra" still lands in folders. When both modes are given, the first stays set and the
    // second causes the error, so {"--rest", "--f"} leaves restore true and force_remap false. The
    // conflict error spells both options in full even when prefixes were given.
    const std::vector<Case> cases = {
        {{}, false, false, false, none, ""},
        {{"--force_remap"}, true, false, false, none, ""},
        {{"--force"}, true, false, false, none, ""},
        {{"--f"}, true, false, false, none, ""},
        {{"--force_remap", "--force_remap"}, true, false, false, none, ""},
        {{"--restore"}, false, true, false, none, ""},
        {{"--rest"}, false, true, false, none, ""},
        {{"--r"}, false, true, false, none, ""},
        {{"-h"}, false, false, true, none, ""},
        {{"--help"}, false, false, true, none, ""},
        {{"--he"}, false, false, true, none, ""},
        {{"--h"}, false, false, true, none, ""},
        {{"-h", "--force_remap"}, true, false, true, none, ""},
        // Folder operands, before or after the options, as many as given.
        {{"mods"}, false, false, false, {"mods"}, ""},
        {{"C:\\Games\\Mods"}, false, false, false, {"C:\\Games\\Mods"}, ""},
        {{"--force_remap", "mods"}, true, false, false, {"mods"}, ""},
        {{"mods", "--restore"}, false, true, false, {"mods"}, ""},
        {{"-"}, false, false, false, {"-"}, ""},
        {{"--", "-h"}, false, false, false, {"-h"}, ""},
        {{"--", "--restore"}, false, false, false, {"--restore"}, ""},
        // Refused arguments: the first one is named.
        {{"--bogus"}, false, false, false, none, "unrecognized argument: --bogus"},
        {{"--force-remap"}, false, false, false, none, "unrecognized argument: --force-remap"},
        {{"-x"}, false, false, false, none, "unrecognized argument: -x"},
        {{"--force_remap=1"}, false, false, false, none, "unrecognized argument: --force_remap=1"},
        {{"--restore=yes"}, false, false, false, none, "unrecognized argument: --restore=yes"},
        {{"a", "b"}, false, false, false, {"a", "b"}, ""},
        {{"--force_remap", "a", "b", "c"}, true, false, false, {"a", "b", "c"}, ""},
        {{"--bogus", "extra"}, false, false, false, {"extra"}, "unrecognized argument: --bogus"},
        {{"a", "--", "b"}, false, false, false, {"a", "b"}, ""},
        {{"--force_remap", "--restore"},
         true,
         false,
         false,
         none,
         "argument --restore: not allowed with argument --force_remap"},
        {{"--rest", "--f"}, false, true, false, none, "argument --force_remap: not allowed with argument --restore"},
        // -h still counts wherever it stands.
        {{"--bogus", "-h"}, false, false, true, none, "unrecognized argument: --bogus"},
        {{"-h", "-x"}, false, false, true, none, "unrecognized argument: -x"},
        {{"-xh"}, false, false, true, none, "unrecognized argument: -x"},
        {{"a", "b", "-h"}, false, false, true, {"a", "b"}, ""},
    };
    for (const Case& c : cases) {
        // The parser expects the program's name in front, as in argv, so a row's own arguments
        // start at index 1.
        std::vector<std::string> arguments = {"modfix"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Rows carry no name, so a failure prints the whole vector to show which one it was.
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CommandLine parsed = parse_command_line(arguments);
        EXPECT_EQ(parsed.force_remap, c.force_remap);
        EXPECT_EQ(parsed.restore, c.restore);
        EXPECT_EQ(parsed.show_help, c.show_help);
        EXPECT_EQ(parsed.folders, c.folders);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The dry run flag combines with either mode, while the modes exclude each other. After "--" the
// same text is an operand, so the flag stays false without an error. The folders themselves are
// not compared here.
TEST(CommandLine, DryRunGoesWithEitherModeAndTheFolder)
{
    const struct {
        std::vector<std::string> arguments;  // after the program's name
        bool dry_run;
        bool force_remap;
        bool restore;
        std::string error;
    } cases[] = {
        {{}, false, false, false, ""},
        {{"--dry-run"}, true, false, false, ""},
        {{"--dry"}, true, false, false, ""},
        {{"--d"}, true, false, false, ""},
        {{"--force_remap", "--dry-run"}, true, true, false, ""},
        {{"--dry-run", "--restore", "mods"}, true, false, true, ""},
        {{"--dry-run", "--dry-run"}, true, false, false, ""},
        {{"--dry_run"}, false, false, false, "unrecognized argument: --dry_run"},
        {{"--dry-run=yes"}, false, false, false, "unrecognized argument: --dry-run=yes"},
        {{"--", "--dry-run"}, false, false, false, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"modfix"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CommandLine parsed = parse_command_line(arguments);
        EXPECT_EQ(parsed.dry_run, c.dry_run);
        EXPECT_EQ(parsed.force_remap, c.force_remap);
        EXPECT_EQ(parsed.restore, c.restore);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLine, LongOptionsMatchExactlyOrByAnUnambiguousPrefix)
{
    // The position in this list is the index a match returns. "forc" begins only force_remap and
    // gives 0. "form" also begins format, but it equals the third name and an exact match wins,
    // giving 2. "for" begins all three and is ambiguous.
    constexpr std::array<std::string_view, 3> names = {"force_remap", "format", "form"};
    const struct {
        std::string_view given;
        // Empty both when several names fit and when none does; `ambiguous` tells the two apart.
        // The empty string counts as no match, although it begins every name.
        std::optional<std::size_t> index;
        bool ambiguous;
    } cases[] = {
        {"force_remap", 0, false},   {"force", 0, false},  {"forc", 0, false}, {"format", 1, false},
        {"forma", 1, false},         {"form", 2, false},   {"for", {}, true},  {"f", {}, true},
        {"force_remapx", {}, false}, {"other", {}, false}, {"", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given));
        const LongOptionMatch match = match_long_option(c.given, names);
        EXPECT_EQ(match.index, c.index);
        EXPECT_EQ(match.ambiguous, c.ambiguous);
    }
}

TEST(CommandLine, UsageAndHelpNameTheProgramFileAndEveryOption)
{
    // The folders in front are dropped, but an ending such as .exe stays, as the usage line for
    // "modfix.exe" shows.
    EXPECT_EQ(program_name("/some/dir/modfix"), "modfix");
    EXPECT_EQ(usage_line("/some/dir/modfix"),
              "usage: modfix [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]");
    EXPECT_EQ(usage_line("modfix.exe"), "usage: modfix.exe [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]");

    const std::string help = help_text("/some/dir/modfix");
    EXPECT_TRUE(help.starts_with("usage: modfix [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]\n")) << help;
    // The line break and two spaces tie each entry to the start of a help line, and the space
    // after it rules out a longer option name.
    for (const char* entry :
         {"\n  FOLDER ", "\n  -h, --help ", "\n  --force_remap ", "\n  --restore ", "\n  --dry-run "}) {
        EXPECT_NE(help.find(entry), std::string::npos) << entry << help;
    }
    EXPECT_TRUE(help.ends_with("\n")) << help;
}

}  // namespace
}  // namespace modfix
