// A dry run prints what the real run on the same tree prints, behind one line
// of its own, and leaves every file and folder as it was.

#include <gtest/gtest.h>

#include <functional>

#include "e2e/e2e_support.h"
#include "support/temp_folder.h"

namespace modfix::e2e {
namespace {

namespace fs = std::filesystem;
using modfix::testing::TempFolder;

const std::string dry_run_line = "Dry run: nothing is written.";

// Runs the program on `mods` with `arguments` and --dry-run, checks that
// nothing changed, then runs it for real and checks that the dry run printed
// the real run's transcript behind its own first line.
void expect_dry_run_as_real_run(const fs::path& mods, const std::vector<std::string>& arguments,
                                const std::string& input)
{
    const std::vector<std::string> before = tree_contents(mods);
    const fs::path report = mods / "modfix-log.txt";
    const std::string report_before = fs::exists(report) ? read_file(report) : "";
    std::vector<std::string> dry_arguments = {"--dry-run"};
    dry_arguments.insert(dry_arguments.end(), arguments.begin(), arguments.end());
    const ProgramRun dry = run_program(mods, input, dry_arguments);
    EXPECT_EQ(tree_contents(mods), before);
    EXPECT_EQ(fs::exists(report) ? read_file(report) : "", report_before) << "a dry run writes no report";

    const ProgramRun real = run_program(mods, input, arguments);
    EXPECT_NE(tree_contents(mods), before) << "the real run changes the tree";
    // The dry run's last line before the prompt says so, where the real run
    // names its report.
    std::vector<std::string> expected = {dry_run_line};
    expected.insert(expected.end(), real.output.begin(), real.output.end());
    ASSERT_GE(expected.size(), 2U);
    ASSERT_EQ(expected[expected.size() - 2], report_line);
    expected[expected.size() - 2] = "Dry run: nothing was written.";
    EXPECT_EQ(dry.output, expected);
    EXPECT_EQ(real.report_paths, std::vector<std::string>{shown(mods / "modfix-log.txt")});
    if (arguments.empty() || arguments.front() != "--force_remap") {  // no question: the report is the console's text
        EXPECT_EQ(report_file_lines(mods / "modfix-log.txt"),
                  std::vector<std::string>(real.output.begin(), real.output.end() - 1));
    }
    EXPECT_EQ(dry.error, real.error);
    EXPECT_EQ(dry.status, real.status);
}

// Each mode on a fresh tree made by `make_tree`, and --restore after a real
// run of the default mode.
void expect_every_mode_dry(const std::function<void(const fs::path&)>& make_tree)
{
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        bool after_real_run;
    } modes[] = {
        {"default mode", {}, "\n", false},
        {"forced mode", {"--force_remap"}, "1\nyes\n\n", false},
        {"restore", {"--restore"}, "\n", true},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        const TempFolder place;
        const fs::path mods = place.path() / "mods";
        make_tree(mods);
        if (mode.after_real_run) {
            ASSERT_EQ(run_program(mods, "\n").status, 0);
        }
        expect_dry_run_as_real_run(mods, mode.arguments, mode.input);
    }
}

TEST(DryRun, SampleTreeInEachModeAsTheRealRunAndUntouched)
{
    expect_every_mode_dry([](const fs::path& mods) {
        copy_tree(fs::path(MODFIX_SOURCE_DIR) / "tests" / "fixtures" / "sample_mods", mods);
    });
}

// Later steps of a run read what earlier ones wrote: the second table of one
// blend stage, the second INI file of one Meshes folder, the pass after the
// face lightmap stage saved the INI file, and (where links work) one buffer
// under two names and a Meshes folder shared through a link.
TEST(DryRun, LaterStepsSeeTheRunsOwnPendingWrites)
{
    expect_every_mode_dry([](const fs::path& mods) {
        write_file(mods / "Both" / "Both.ini", "hash = 83ced9f7\nhash = d8decbca\n");
        write_file(mods / "Both" / "Meshes" / "A.blend.buf", blend_buffer({{40, 241, 195, 255}}));
        write_file(mods / "Both" / ".modfix-999999999-17-0.tmp", "left by a run that was killed");

        write_file(mods / "Pair" / "First.ini", "hash = 83ced9f7\n");
        write_file(mods / "Pair" / "Second.ini", "hash = 83ced9f7\n");
        write_file(mods / "Pair" / "Meshes" / "P.blend.buf", blend_buffer({{40, 41, 77, 111}}));

        write_file(mods / "Face" / "Face.ini", "filename = Textures/Face t=435d999a.dds\nhash = 83ced9f7\n");
        write_file(mods / "Face" / "Meshes" / "F.blend.buf", blend_buffer({{0, 1, 2, 3}}));

        if (!windows_program()) {
            write_file(mods / "Linked" / "Linked.ini", "hash = 83ced9f7\n");
            write_file(mods / "Linked" / "Meshes" / "A.blend.buf", blend_buffer({{40, 41, 77, 111}}));
            fs::create_symlink("A.blend.buf", mods / "Linked" / "Meshes" / "L.blend.buf");
            write_file(mods / "Sharing" / "Sharing.ini", "hash = 83ced9f7\n");
            fs::create_directory_symlink(fs::path("..") / "Linked" / "Meshes", mods / "Sharing" / "Meshes");
        }
    });
}

TEST(DryRun, FailuresAreReportedAsTheRealRunReportsThem)
{
    expect_every_mode_dry([](const fs::path& mods) {
        // The texture can't be written: Textures is a file.
        write_file(mods / "Face" / "Face.ini", "filename = t=435d999a.dds\nhash = 83ced9f7\n");
        write_file(mods / "Face" / "Textures", "a file");
        write_file(mods / "Face" / "Meshes" / "F.blend.buf", blend_buffer({{40, 41, 77, 111}}));
        // A backup whose file's name is taken by a folder, and one whose
        // file is gone.
        write_file(mods / "Gone" / "DISABLED Gone.ini.bak", "hash = 83ced9f7\n");
        fs::create_directories(mods / "Gone" / "Gone.ini");
        write_file(mods / "Gone" / "Meshes" / "G.blend.buf.bak", blend_buffer({{1, 2, 3, 4}}));
    });
}

}  // namespace
}  // namespace modfix::e2e
