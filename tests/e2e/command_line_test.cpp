// The command line: help, refused arguments, the switches' prefixes and the
// folder operand.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

using modfix::testing::TempFolder;

namespace fs = std::filesystem;

// Starts the program with different arguments and checks its exit status, both output streams and
// the files afterwards. Help and usage errors have to end before any file is changed, and both
// print the line that usage() builds from program_name(). The folder tests build a tree, pass its
// path in several spellings and compare the result with default_transcript, which expects absolute
// paths. With several folders, the expected output is put together from one transcript per folder
// and a single final prompt.
std::string program_name()
{
    return program_path().filename().string();
}

// The same line opens the help text on standard output and each usage error on standard error. The
// name is taken from the program's path, so it fits a file name with or without an extension.
std::string usage()
{
    return "usage: " + program_name() + " [-h] [--force_remap | --restore] [--dry-run] [FOLDER ...]";
}

TEST(CommandLine, HelpListsTheOptionsAndTouchesNothing)
{
    // "--he" shows that a prefix of a long option is accepted for help as well.
    for (const char* option : {"-h", "--help", "--he"}) {
        const TempFolder mods;
        // This file would be changed by a run in the default mode, so it gives away a help option
        // that does any work.
        write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
        const ProgramRun run = run_program(mods.path(), std::nullopt, {option});
        EXPECT_EQ(run.status, 0) << option;
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output.front(), usage()) << option;
        for (const std::string option_line :
             {"  -h, --help     show this help message and exit",
              "  --restore      put every file that has a backup copy back as it was "
              "before",
              "  --dry-run      print what the run would do without changing any file"}) {
            EXPECT_NE(std::find(run.output.begin(), run.output.end(), option_line), run.output.end()) << option_line;
        }
        // The output is split at line breaks, so text that ends with one leaves an empty last
        // entry. A prompt would stand there instead.
        EXPECT_EQ(run.output.back(), "") << "no prompt in a terminal";
        EXPECT_EQ(read_file(mods.path() / "A" / "A.ini"), "hash = 83ced9f7\n");
        EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"A/", "A/A.ini"}));
    }
}

// Usage errors give status 2, nothing on standard output, and the usage line followed by the error
// on standard error.
TEST(CommandLine, AnyOtherArgumentIsAUsageErrorBeforeAnyWork)
{
    // Only the errors about a FOLDER operand end with this advice; those about switches do not.
    const std::string drop_advice = ". Drop one or more mod folders onto modfix.exe, or start it in your mods folder.";
    // Some near misses are refused: "--force-remap" is no prefix of "--force_remap", and a switch
    // takes no "=1". For two modes that exclude each other, the message names the later one first.
    // In the last case "A" exists but the second operand does not, so checking only the first
    // would let work begin.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unrecognized argument: --bogus"},
        {{"--force-remap"}, "unrecognized argument: --force-remap"},
        {{"-x"}, "unrecognized argument: -x"},
        {{"--force_remap=1"}, "unrecognized argument: --force_remap=1"},
        {{"--force_remap", "--restore"}, "argument --restore: not allowed with argument --force_remap"},
        // Every operand must name an existing folder or file, checked before any work.
        {{"missing"}, "argument FOLDER: not an existing folder or file: missing" + drop_advice},
        {{"A", "--restore", "A/gone.ini"}, "argument FOLDER: not an existing folder or file: A/gone.ini" + drop_advice},
    };
    for (const auto& c : cases) {
        const TempFolder mods;
        write_file(mods.path() / "A" / "A.ini", "hash = 83ced9f7\n");
        const ProgramRun run = run_program(mods.path(), std::nullopt, c.arguments);
        EXPECT_EQ(run.status, 2) << c.error;
        // One empty entry is what empty output becomes once it is split into lines.
        EXPECT_EQ(run.output, std::vector<std::string>{""}) << c.error;
        EXPECT_EQ(run.error, usage() + "\n" + program_name() + ": error: " + c.error + "\n");
        // This matters most where "A" is a valid operand: its file must keep the old hash although
        // only the other operand is wrong.
        EXPECT_EQ(read_file(mods.path() / "A" / "A.ini"), "hash = 83ced9f7\n");
        EXPECT_EQ(tree_listing(mods.path()), (std::vector<std::string>{"A/", "A/A.ini"}));
    }
}

TEST(CommandLine, PrefixesOfTheSwitchesChooseTheirModes)
{
    // One letter is enough for "--f", as for "--r" below, because no other switch in the usage
    // line starts with it.
    for (const char* option : {"--force_remap", "--force", "--f"}) {
        const TempFolder mods;
        // The folder is empty and the input ends at once, yet the first line of the menu is enough
        // to show which mode was chosen.
        const ProgramRun run = run_program(mods.path(), std::nullopt, {option});
        EXPECT_EQ(run.status, 0);
        ASSERT_GE(run.output.size(), 3U);
        EXPECT_EQ(run.output[0], "Remap options:") << option;
    }
    for (const char* option : {"--restore", "--rest", "--r"}) {
        const TempFolder mods;
        // Only the backup exists. Dropping "DISABLED " and ".bak" from its name gives A.ini, the
        // file that the message must name.
        write_file(mods.path() / "DISABLED A.ini.bak", "hash = 83ced9f7\n");
        const ProgramRun run = run_program(mods.path(), std::nullopt, {option});
        EXPECT_EQ(run.status, 0);
        ASSERT_GE(run.output.size(), 1U);
        EXPECT_EQ(run.output[0], "Restored: " + shown(mods.path() / "A.ini")) << option;
    }
}

// The folder operand is the working folder: the messages show it as an
// absolute path, whichever way it was given.
TEST(CommandLine, FolderOperandIsTheWorkingFolder)
{
    const TempFolder place;
    struct Case {
        std::string folder_name;  // below the place
        std::vector<std::string> arguments;
    };
    // Each case has a folder of its own, so a fix made in one can't hide the work of the next.
    std::vector<Case> cases = {
        {"relative", {"relative"}},
        {"dotted", {"./other/../dotted/"}},
        {"Моды ✨ ミ", {"Моды ✨ ミ"}},
        {"absolute", {shown(place.path() / "absolute")}},
        {"forced", {"--force_remap", "forced"}},
    };
    if (windows_program()) {
        // "My Mods\" as Windows PowerShell passes it: the backslash escapes
        // the closing quote.
        cases.push_back({"My Mods", {"My Mods\""}});
    }
    for (const auto& c : cases) {
        // Adds the operand to the message of a failed check, since the cases share the same lines
        // of code.
        SCOPED_TRACE(c.arguments.back());
        const fs::path mods = place.path() / c.folder_name;
        const fs::path mod = mods / "M";
        write_file(mod / "M.ini", "hash = be84b775\n");
        fs::create_directories(mod / "Meshes");
        // The operand "./other/../dotted/" passes through this folder; on POSIX systems the path
        // can't be resolved unless it exists.
        fs::create_directories(place.path() / "other");
        // This file lies in the folder where the program is started and has a hash that would be
        // replaced. If the operand were ignored, the search would begin here and change it.
        write_file(place.path() / "Outside.ini", "hash = be84b775\n");

        const bool forced = c.arguments.front() == "--force_remap";
        // The forced mode reads two lines, "1" for the menu and an empty one for the final prompt;
        // the default mode reads only the last.
        const ProgramRun run = run_program(place.path(), forced ? "1\n\n" : "\n", c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.error, "");
        if (forced) {
            ASSERT_GE(run.output.size(), 4U);
            // Input from a pipe is not echoed, so the next message continues on the line of the
            // menu's prompt. It names the folder as an absolute path although the operand was
            // "forced".
            EXPECT_EQ(run.output[3], "Select a character to remap: No blend files found in folder: " + shown(mods));
            // The checks below hold for the default mode only; the forced run found no blend file
            // and leaves M.ini out of its messages here.
            continue;
        }
        EXPECT_EQ(run.output,
                  default_transcript(1,
                                     {
                                         "Processing INI file: " + shown(mod / "M.ini"),
                                         "File: M.ini had no matches for lightmap fix. Skipping",
                                         "Found be84b775 (1 valid occurrences) ------> Match! to e8b5a730 for "
                                         "Nomadra (Female)!",
                                         "Backup created: " + shown(mod / "DISABLED M.ini.bak"),
                                         "File: M.ini has been modified!",
                                         separator(),
                                     },
                                     1));
        EXPECT_EQ(read_file(mod / "M.ini"), written_text("hash = e8b5a730\n"));
        EXPECT_EQ(read_file(place.path() / "Outside.ini"), "hash = be84b775\n");
    }

    // A folder without INI files is named as searched, as the absolute path.
    fs::create_directories(place.path() / "empty");
    const ProgramRun empty = run_program(place.path(), "\n", {"empty"});
    EXPECT_EQ(empty.output, default_transcript(0,
                                               {
                                                   "No .ini files found. Make sure you're in the correct directory.",
                                                   "Searched: " + shown(place.path() / "empty"),
                                               },
                                               0));
}

// A file dropped onto the program stands for its folder; several folders
// are worked on one after another, each as a run of its own with its own
// report file, and one final prompt ends them all.
TEST(CommandLine, ADroppedFileStandsForItsFolderAndSeveralFoldersRunInTurn)
{
    const TempFolder place;
    const std::vector<std::string> names = {"One", "Two", "Three"};
    std::vector<std::vector<std::string>> runs;  // each folder's transcript, without the final prompt
    for (const std::string& name : names) {
        const fs::path mod = place.path() / name;
        // Nothing in these files gets changed, so folder One can be run twice below and give the
        // same transcript each time.
        write_file(mod / (name + ".ini"), "; nothing to fix\n");
        fs::create_directories(mod / "Meshes");
        std::vector<std::string> lines =
            default_transcript(1,
                               {"Processing INI file: " + shown(mod / (name + ".ini")),
                                "File: " + name + ".ini had no matches for lightmap fix. Skipping",
                                "File: " + name + ".ini had no matches. Skipping", separator()},
                               0);
        // Removes the final prompt, which is printed once after the last folder and not once per
        // folder.
        lines.pop_back();
        runs.push_back(lines);
    }

    // The operand is the INI file, but the expected transcript and the report's place are those of
    // folder One.
    const ProgramRun dropped = run_program(place.path(), "\n", {shown(place.path() / "One" / "One.ini")});
    EXPECT_EQ(dropped.status, 0);
    std::vector<std::string> expected = runs[0];
    expected.emplace_back("Press Enter to exit...");
    EXPECT_EQ(dropped.output, expected);
    EXPECT_EQ(dropped.report_paths, std::vector<std::string>{shown(place.path() / "One" / "modfix-log.txt")});

    const ProgramRun three = run_program(place.path(), "\n", names);
    EXPECT_EQ(three.status, 0);
    expected.clear();
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An empty line separates two runs. It belongs to the console output only, not to a
        // folder's report.
        if (i > 0) {
            expected.emplace_back("");
        }
        expected.insert(expected.end(), runs[i].begin(), runs[i].end());
        const fs::path report = place.path() / names[i] / "modfix-log.txt";
        reports.push_back(shown(report));
        // One already has a report from the dropped file's run. An exact match shows that the new
        // report replaces it rather than being added to it.
        EXPECT_EQ(report_file_lines(report), runs[i]) << names[i];
    }
    expected.emplace_back("Press Enter to exit...");
    EXPECT_EQ(three.output, expected);
    EXPECT_EQ(three.report_paths, reports);
    // Reports go to the folders that were worked on, so none may appear in the folder where the
    // program was started.
    EXPECT_FALSE(fs::exists(place.path() / "modfix-log.txt"));
}

}  // namespace
}  // namespace modfix::e2e
